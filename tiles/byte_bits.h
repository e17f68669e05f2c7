// A bit for each place of one byte among 64 bytes, for readers that find
// every line end of a window at once. One file per instruction set, chosen
// by the build (QUARNEL_SIMD): byte_bits_sse.h with SSE2's byte mask on
// x86-64, byte_bits_portable.h with the compiler's vector types elsewhere.
#pragma once

#include QUARNEL_BYTE_BITS_HEADER
