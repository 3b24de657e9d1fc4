// Packed-decimal arithmetic with the extend bit: ABCD, SBCD and NBCD.
#pragma once

#include <cstdint>

#include "cpu68k/core.h"

// dst - src - X as two decimal digits. Digits above 9 get the same adjustment
// steps as valid ones, so every input byte gives a defined result.
// Sets X = C, N = bit 7, V = 0; Z is only ever cleared (multi-byte chains).
inline uint32_t bcd_subtract(uint32_t dst, uint32_t src) {
    dst &= 0xFF;
    src &= 0xFF;
    const uint32_t x = g_xFlag & 1;
    const uint32_t r0 = (dst - src - x) & 0xFF;
    const bool borrow = dst < src + x;
    const bool halfBorrow = (dst & 0xF) < (src & 0xF) + x;
    uint32_t r = r0;
    bool carry = false;
    if ((r & 0xF) > 9 || halfBorrow) {
        carry = borrow || r < 6;
        r = (r - 6) & 0xFF;
    }
    if (r0 > 0x99 || borrow) {
        r = (r - 0x60) & 0xFF;
        carry = true;
    }
    g_xFlag = carry;
    g_cFlag = carry;
    g_nFlag = (r >> 7) & 1;
    g_vFlag = 0;
    if (r) g_zFlag = 0;
    return r;
}

// Packed-decimal addition of two bytes and X. N is bit 7 of the result and V is
// always 0 (both undefined in the manual); Z is only ever cleared.
inline uint32_t bcd_add(uint32_t dst, uint32_t src) {
    const uint32_t x = g_xFlag;
    const uint32_t s = dst + src + x;
    const bool halfCarry = (dst & 0x0F) + (src & 0x0F) + x > 0x0F;
    const uint32_t t = s & 0xFF;
    const bool carry = t > 0x99 || s > 0xFF;
    // Both adjustments modulo 256, in one sum.
    const uint32_t r = (t + ((t & 0x0F) > 9 || halfCarry ? 0x06 : 0) + (carry ? 0x60 : 0)) & 0xFF;
    g_cFlag = carry;
    g_xFlag = carry;
    g_nFlag = (r & 0x80) != 0;
    g_vFlag = 0;
    if (r) g_zFlag = 0;
    return r;
}
