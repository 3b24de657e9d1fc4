// STE blitter: a transfer runs inside the register write that starts it, as far
// as the frame's bus budget goes.
//
// Source words are read as the CPU would read them through its direct regions
// (RAM, ROM, cartridge; all ones elsewhere); destination words are written only
// into RAM. Addresses wrap at 24 bits. A transfer moves at most BLIT_MAX_WORDS
// words, and all transfers of a frame together at most FRAME_WORDS, what the
// bus carries in a frame. A transfer that meets that budget keeps its busy
// bit set and goes on when the next frame starts, so a program that polls the
// bit waits for its words, and a guest that starts huge transfers, or restarts
// one in a loop, costs the host no more than a frame of bus traffic.
#include <algorithm>
#include <iterator>

#include "cpu68k/cpu.h"
#include "machine/io_bus.h"
#include "machine/scheduler.h"
#include "machine/snapshot.h"
#include "video/video.h"

namespace {

constexpr uint32_t FRAME_WORDS = uint32_t(CYCLES_PER_FRAME) / BLIT_CYCLES_PER_WORD;
constexpr int BUSY_REG = 0x3C;
constexpr uint8_t BUSY = 0x80;

uint32_t g_blitFrameBudget = FRAME_WORDS;
bool g_blitActive = false;
BlitTransfer g_blit;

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

// Moves up to `words` words from the transfer's position on; returns how many.
template <int Op> uint32_t run(BlitTransfer& t, uint32_t words) {
    uint32_t moved = 0;
    while (moved < words && t.y < t.yCount) {
        const uint16_t s = read_source(t.src);
        const uint16_t d = read_source(t.dst);
        if (writable(t.dst)) host_write_u16(g_ramHost + t.dst, combine<Op>(s, d));
        ++moved;
        const bool last = ++t.x == t.xCount;
        t.src = (t.src + uint32_t(last ? t.srcYInc : t.srcXInc)) & 0xFFFFFE;
        t.dst = (t.dst + uint32_t(last ? t.dstYInc : t.dstXInc)) & 0xFFFFFE;
        if (last) {
            t.x = 0;
            ++t.y;
        }
    }
    return moved;
}

using RunFunction = uint32_t (*)(BlitTransfer&, uint32_t);
constexpr RunFunction OPERATIONS[16] = {run<0>, run<1>, run<2>,  run<3>,  run<4>,  run<5>,  run<6>,  run<7>,
                                        run<8>, run<9>, run<10>, run<11>, run<12>, run<13>, run<14>, run<15>};

BlitTransfer latch_registers() {
    BlitTransfer t{};
    t.srcXInc = increment(0x20);
    t.srcYInc = increment(0x22);
    t.src = address(0x25);
    t.dstXInc = increment(0x2E);
    t.dstYInc = increment(0x30);
    t.dst = address(0x33);
    t.xCount = reg16(0x36) ? reg16(0x36) : 65536;
    t.yCount = reg16(0x38) ? reg16(0x38) : 65536;
    t.wordsLeft = BLIT_MAX_WORDS;
    t.op = g_blitterRegs[0x3B] & 15u;
    return t;
}

void finish() {
    g_blitActive = false;
    g_blitterRegs[BUSY_REG] &= uint8_t(~BUSY);
}

// Moves what the frame's budget allows; the busy bit clears only at the end.
void go_on() {
    if (!g_ramHost) return finish();
    const uint32_t moved = OPERATIONS[g_blit.op & 15](g_blit, std::min(g_blitFrameBudget, g_blit.wordsLeft));
    g_blitFrameBudget -= moved;
    g_blit.wordsLeft -= moved;
    if (g_blit.y >= g_blit.yCount || g_blit.wordsLeft == 0) finish();
}

bool even_address(uint32_t a) { return a <= 0xFFFFFE && !(a & 1); }
bool even_increment(int32_t i) { return i >= -32768 && i <= 32766 && !(i & 1); }

}  // namespace

void blit_run() {
    // A write while a transfer goes on (a restart of the busy bit, or any
    // register) lets it go on; the registers are latched only at its start.
    if (!g_blitActive) {
        g_blit = latch_registers();
        g_blitActive = true;
    }
    go_on();
}

void blit_new_frame() {
    g_blitFrameBudget = FRAME_WORDS;
    if (!g_blitActive) return;
    if (!(g_blitterRegs[BUSY_REG] & BUSY)) {
        g_blitActive = false;  // the program cleared the busy bit: the transfer stops
        return;
    }
    go_on();
}

void blit_reset() {
    g_blitActive = false;
    g_blitterRegs[BUSY_REG] &= uint8_t(~BUSY);
}

uint32_t blit_read_byte(uint32_t address, const MemRegion*, int32_t) { return g_blitterRegs[address & 0xFF]; }
uint32_t blit_read_word(uint32_t address, const MemRegion*, int32_t) { return reg16(int(address & 0xFE)); }

// ---- snapshot ---------------------------------------------------------------------

BlitterState blit_state_without_transfer() {
    BlitterState s{};
    std::copy(std::begin(g_blitterRegs), std::end(g_blitterRegs), s.regs);
    s.regs[BUSY_REG] &= uint8_t(~BUSY);
    s.frameBudget = FRAME_WORDS;
    return s;
}

void blit_write_state(SnapshotFile& file) {
    snap_write_bytes(file, g_blitterRegs, sizeof g_blitterRegs);
    snap_write_u32(file, g_blitFrameBudget);
    snap_write_u32(file, g_blitActive ? 1 : 0);
    const BlitTransfer t = g_blitActive ? g_blit : BlitTransfer{};
    const uint32_t cells[] = {t.src, t.dst, uint32_t(t.srcXInc), uint32_t(t.srcYInc), uint32_t(t.dstXInc),
                              uint32_t(t.dstYInc), t.xCount, t.yCount, t.x, t.y, t.wordsLeft, t.op};
    for (uint32_t v : cells) snap_write_u32(file, v);
}

bool blit_read_state(SnapshotFile& file, BlitterState& out) {
    BlitterState s{};
    if (!snap_read_bytes(file, s.regs, sizeof s.regs)) return false;
    s.frameBudget = snap_read_u32(file);
    s.active = snap_read_u32(file);
    BlitTransfer& t = s.transfer;
    t.src = snap_read_u32(file);
    t.dst = snap_read_u32(file);
    t.srcXInc = int32_t(snap_read_u32(file));
    t.srcYInc = int32_t(snap_read_u32(file));
    t.dstXInc = int32_t(snap_read_u32(file));
    t.dstYInc = int32_t(snap_read_u32(file));
    t.xCount = snap_read_u32(file);
    t.yCount = snap_read_u32(file);
    t.x = snap_read_u32(file);
    t.y = snap_read_u32(file);
    t.wordsLeft = snap_read_u32(file);
    t.op = snap_read_u32(file);
    if (file.error) return false;
    if (s.frameBudget > FRAME_WORDS || s.active > 1) return false;
    // A transfer in progress must be one that the registers can start, part done.
    if (s.active) {
        const bool shape = t.xCount >= 1 && t.xCount <= 65536 && t.yCount >= 1 && t.yCount <= 65536 &&
                           t.x < t.xCount && t.y < t.yCount;
        const bool walk = even_address(t.src) && even_address(t.dst) && even_increment(t.srcXInc) &&
                          even_increment(t.srcYInc) && even_increment(t.dstXInc) && even_increment(t.dstYInc);
        if (!shape || !walk || t.wordsLeft < 1 || t.wordsLeft > BLIT_MAX_WORDS || t.op > 15) return false;
    } else {
        t = BlitTransfer{};
        s.regs[BUSY_REG] &= uint8_t(~BUSY);
    }
    out = s;
    return true;
}

void blit_set_state(const BlitterState& s) {
    std::copy(std::begin(s.regs), std::end(s.regs), g_blitterRegs);
    g_blitFrameBudget = s.frameBudget;
    g_blitActive = s.active != 0;
    g_blit = s.transfer;
}
