// The simulated macOS's floating-point type of CoreGraphics (64-bit), under the header name that
// declares it on the platform, so that a file needing only this type includes the same name on both.
#pragma once

typedef double CGFloat;
