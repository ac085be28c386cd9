// The codec of each instruction set, one file each; the vectorised ones only where the
// processor's architecture has them.
#pragma once

#include "line_codec.h"

extern const line_codec portable_codec;
#if defined(__x86_64__)
extern const line_codec ssse3_codec;
extern const line_codec avx512_codec;
#endif
