// STE blitter: one whole transfer inside the register write that starts it.
//
// Source words are read as the CPU would read them through its direct regions
// (RAM, ROM, cartridge; all ones elsewhere); destination words are written only
// into RAM. Addresses wrap at 24 bits. The words moved are capped per transfer
// and per frame: the real chip moves far fewer than the cap in a frame, and a
// guest that starts 65536 x 65536 words, or restarts a long transfer in a loop,
// must not stall the host.
#include <algorithm>

#include "cpu68k/cpu.h"
#include "machine/io_bus.h"
#include "video/video.h"

namespace {

uint32_t g_blitFrameBudget = BLIT_MAX_WORDS;

inline uint32_t reg16(int i) { return uint32_t(g_blitterRegs[i]) << 8 | g_blitterRegs[i + 1]; }
inline int32_t increment(int i) { return int32_t(int16_t(reg16(i))) & ~1; }
inline uint32_t address(int i) {
    return (uint32_t(g_blitterRegs[i]) << 16 | uint32_t(g_blitterRegs[i + 1]) << 8 | g_blitterRegs[i + 2]) & 0xFFFFFE;
}

uint16_t read_mapped_word(uint32_t a) {
    const MemRegion* r = g_cpu.supervisorMap.readWord;
    if (!r) return 0xFFFF;
    for (; r->low != REGION_END; ++r) {
        if (a < r->low || a + 1 > r->high) continue;
        if (r->handler.any || !r->host) return 0xFFFF;  // chip registers are not read
        return host_read_u16(r->host + (a - r->low));
    }
    return 0xFFFF;
}

inline uint16_t read_source(uint32_t a) {
    return a < g_ramSize ? host_read_u16(g_ramHost + a) : read_mapped_word(a);
}

// Addresses 0-7 are not writable RAM on the bus either.
inline bool writable(uint32_t a) { return a >= 8 && a < g_ramSize; }

template <int Op> inline uint16_t combine(uint16_t s, uint16_t d) {
    if constexpr (Op == 0) return 0;
    if constexpr (Op == 1) return s & d;
    if constexpr (Op == 2) return s & ~d;
    if constexpr (Op == 3) return s;
    if constexpr (Op == 4) return ~s & d;
    if constexpr (Op == 5) return d;
    if constexpr (Op == 6) return s ^ d;
    if constexpr (Op == 7) return s | d;
    if constexpr (Op == 8) return ~s & ~d;
    if constexpr (Op == 9) return ~s ^ d;
    if constexpr (Op == 10) return ~d;
    if constexpr (Op == 11) return s | ~d;
    if constexpr (Op == 12) return ~s;
    if constexpr (Op == 13) return ~s | d;
    if constexpr (Op == 14) return ~s | ~d;
    if constexpr (Op == 15) return 0xFFFF;
}

struct Transfer {
    uint32_t src, dst;
    int32_t srcXInc, srcYInc, dstXInc, dstYInc;
    uint32_t xCount, yCount;
    uint32_t words;  // cap of words still allowed
};

template <int Op> uint32_t run(Transfer t) {
    uint32_t moved = 0;
    for (uint32_t y = 0; y < t.yCount; ++y) {
        for (uint32_t x = 0; x < t.xCount; ++x) {
            if (moved == t.words) return moved;
            const uint16_t s = read_source(t.src);
            const uint16_t d = read_source(t.dst);
            if (writable(t.dst)) host_write_u16(g_ramHost + t.dst, combine<Op>(s, d));
            ++moved;
            const bool last = x + 1 == t.xCount;
            t.src = (t.src + uint32_t(last ? t.srcYInc : t.srcXInc)) & 0xFFFFFE;
            t.dst = (t.dst + uint32_t(last ? t.dstYInc : t.dstXInc)) & 0xFFFFFE;
        }
    }
    return moved;
}

using RunFunction = uint32_t (*)(Transfer);
constexpr RunFunction OPERATIONS[16] = {run<0>, run<1>, run<2>,  run<3>,  run<4>,  run<5>,  run<6>,  run<7>,
                                        run<8>, run<9>, run<10>, run<11>, run<12>, run<13>, run<14>, run<15>};

}  // namespace

void blit_new_frame() { g_blitFrameBudget = BLIT_MAX_WORDS; }

void blit_run() {
    Transfer t;
    t.srcXInc = increment(0x20);
    t.srcYInc = increment(0x22);
    t.src = address(0x25);
    t.dstXInc = increment(0x2E);
    t.dstYInc = increment(0x30);
    t.dst = address(0x33);
    t.xCount = reg16(0x36) ? reg16(0x36) : 65536;
    t.yCount = reg16(0x38) ? reg16(0x38) : 65536;
    t.words = g_blitFrameBudget;
    if (g_ramHost && t.words > 0) g_blitFrameBudget -= OPERATIONS[g_blitterRegs[0x3B] & 15](t);
    g_blitterRegs[0x3C] &= 0x7F;
}

uint32_t blit_read_byte(uint32_t address, const MemRegion*, int32_t) { return g_blitterRegs[address & 0xFF]; }
uint32_t blit_read_word(uint32_t address, const MemRegion*, int32_t) { return reg16(int(address & 0xFE)); }
