// Stand-in for the syntax-only compile of the macOS code: CoreGraphics' floating-point type (64-bit).
#pragma once

typedef double CGFloat;
