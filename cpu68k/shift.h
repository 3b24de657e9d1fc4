// Shifts and rotates: the result and condition codes of n steps (1 to 63) of
// one kind in one direction, computed in closed form. Counts beyond the operand
// size give exactly what n single steps give (rotates through X have a period of
// size + 1, plain rotates of size).
#pragma once

#include "cpu68k/ops.h"

enum ShiftKind { SHIFT_AS, SHIFT_LS, SHIFT_ROX, SHIFT_RO };

// v is the operand masked to Size; n is 1..63. Sets N Z V C (and X except for
// ROL/ROR) and returns the result masked to Size.
template <int Kind, bool Left, int Size> inline uint32_t shift_steps(uint32_t v, int n) {
    constexpr int s = Size * 8;
    constexpr uint64_t mask = size_mask<Size>();
    uint64_t r;
    uint32_t c;
    uint8_t v_flag = 0;
    if constexpr (Kind == SHIFT_AS || Kind == SHIFT_LS) {
        if constexpr (Left) {
            r = (uint64_t(v) << n) & mask;
            c = n <= s ? (v >> (s - n)) & 1 : 0;
            if constexpr (Kind == SHIFT_AS) {
                // V: the sign bit took another value at some step, i.e. the top n + 1
                // bits (zeros from below once they run out) were not all equal.
                if (n >= s) {
                    v_flag = v != 0;
                } else {
                    const uint32_t top = uint32_t(uint64_t(v) >> (s - 1 - n));
                    v_flag = top != 0 && top != uint32_t((uint64_t(1) << (n + 1)) - 1);
                }
            }
        } else if constexpr (Kind == SHIFT_LS) {
            r = uint64_t(v) >> n;
            c = n <= s ? (v >> (n - 1)) & 1 : 0;
        } else {
            const int64_t sv = int64_t(int32_t(sign_extend<Size>(v)));
            r = uint64_t(sv >> n) & mask;
            c = uint32_t(sv >> (n - 1)) & 1;
        }
        g_xFlag = uint8_t(c);
    } else if constexpr (Kind == SHIFT_RO) {
        const int k = n % s;
        r = k ? (Left ? ((uint64_t(v) << k) | (uint64_t(v) >> (s - k))) : ((uint64_t(v) >> k) | (uint64_t(v) << (s - k)))) & mask
              : v;
        c = Left ? uint32_t(r & 1) : uint32_t(r >> (s - 1)) & 1;
    } else {
        // X joins the operand as bit s of an (s + 1)-bit value that is rotated.
        constexpr uint64_t wide = (uint64_t(1) << (s + 1)) - 1;
        const uint64_t w = uint64_t(g_xFlag) << s | v;
        const int k = n % (s + 1);
        const uint64_t rw = k ? (Left ? ((w << k) | (w >> (s + 1 - k))) : ((w >> k) | (w << (s + 1 - k)))) & wide : w;
        r = rw & mask;
        c = uint32_t(rw >> s) & 1;
        g_xFlag = uint8_t(c);
    }
    set_nz<Size>(uint32_t(r));
    g_vFlag = v_flag;
    g_cFlag = uint8_t(c);
    return uint32_t(r);
}
