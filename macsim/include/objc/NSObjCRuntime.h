// The simulated macOS's integer types of Foundation (64-bit), under the header name that declares
// them on the platform, so that a file needing only these types includes the same name on both.
#pragma once

typedef long NSInteger;
typedef unsigned long NSUInteger;
