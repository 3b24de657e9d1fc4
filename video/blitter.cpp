// STE blitter: the bit-block transfer processor. A transfer runs inside the
// register write that starts it, as far as the frame's bus budget goes.
//
// The register image is the chip's live state: the address registers, the
// Y count, the X count of the line in progress and the line number move as the
// transfer goes, so a transfer that stops (its busy bit cleared, or the
// frame's budget spent) is described by the registers, and a start runs what
// they describe. What the chip keeps beyond them is in `BlitTransfer`: the
// X count it reloads each line with, and the 32-bit source buffer.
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
#include <array>
#include <iterator>
#include <utility>

#include "cpu68k/cpu.h"
#include "machine/io_bus.h"
#include "machine/scheduler.h"
#include "machine/snapshot.h"
#include "video/video.h"

namespace {

constexpr uint32_t FRAME_WORDS = uint32_t(CYCLES_PER_FRAME) / BLIT_CYCLES_PER_WORD;

// Register image offsets.
constexpr int HALFTONE = 0x00;
constexpr int SRC_X_INC = 0x20, SRC_Y_INC = 0x22, SRC_ADDRESS = 0x25;
constexpr int END_MASK_1 = 0x28, END_MASK_2 = 0x2A, END_MASK_3 = 0x2C;
constexpr int DST_X_INC = 0x2E, DST_Y_INC = 0x30, DST_ADDRESS = 0x33;
constexpr int X_COUNT = 0x36, Y_COUNT = 0x38;
constexpr int HOP_REG = 0x3A, OP_REG = 0x3B, LINE_REG = 0x3C, SKEW_REG = 0x3D;
constexpr uint8_t BUSY = 0x80, SMUDGE = 0x20, LINE_NUMBER = 0x0F;
constexpr uint8_t FXSR = 0x80, NFSR = 0x40, SKEW = 0x0F;

uint32_t g_blitFrameBudget = FRAME_WORDS;
bool g_blitActive = false;
BlitTransfer g_blit{65536, 0, BLIT_MAX_WORDS, 0};

inline uint32_t reg16(int i) { return uint32_t(g_blitterRegs[i]) << 8 | g_blitterRegs[i + 1]; }
inline int32_t increment(int i) { return int32_t(int16_t(reg16(i))) & ~1; }
inline uint32_t address(int i) {
    return (uint32_t(g_blitterRegs[i]) << 16 | uint32_t(g_blitterRegs[i + 1]) << 8 | g_blitterRegs[i + 2]) & 0xFFFFFE;
}
inline void put16(uint8_t* regs, int i, uint32_t v) {
    regs[i] = uint8_t(v >> 8);
    regs[i + 1] = uint8_t(v);
}
inline void put_address(uint8_t* regs, int i, uint32_t a) {
    regs[i] = uint8_t(a >> 16);
    regs[i + 1] = uint8_t(a >> 8);
    regs[i + 2] = uint8_t(a);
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

inline uint16_t read_word(uint32_t a) { return a < g_ramSize ? host_read_u16(g_ramHost + a) : read_mapped_word(a); }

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

// A transfer as it goes: taken from the image and stored back into it.
struct Walk {
    uint32_t src, dst;
    int32_t srcXInc, srcYInc, dstXInc, dstYInc;
    uint32_t xLeft, xReload, yLeft;  // words left in the line (1-65536), per line, lines left
    uint32_t line, lineStep;         // line number, and +1 or -1 modulo 16
    uint32_t buffer, skew;
    bool fxsr, nfsr, smudge;
    uint16_t mask1, mask2, mask3;
    uint16_t halftone[16];
};

// One source read: the word enters the buffer from the side the walk comes
// from; the address moves on along the line, or to the next line after the
// line's last read.
inline void fetch(Walk& w, bool lastOfLine) {
    const uint32_t word = read_word(w.src);
    w.buffer = w.srcXInc >= 0 ? w.buffer << 16 | word : w.buffer >> 16 | word << 16;
    w.src = (w.src + uint32_t(lastOfLine ? w.srcYInc : w.srcXInc)) & 0xFFFFFE;
}
// No final source read: the buffer moves on by a word all the same.
inline void skip_fetch(Walk& w) { w.buffer = w.srcXInc >= 0 ? w.buffer << 16 : w.buffer >> 16; }

// Moves up to `words` destination words from where the walk stands; returns how
// many. Hop: 0 all ones, 1 halftone, 2 source, 3 source AND halftone.
template <int Op, int Hop> uint32_t run(Walk& w, uint32_t words) {
    uint32_t moved = 0;
    while (moved < words && w.yLeft) {
        const bool first = w.xLeft == w.xReload;
        if constexpr (Hop >= 2) {
            if (first && w.fxsr) fetch(w, w.nfsr && w.xReload == 1);
            if (w.nfsr && w.xLeft == 1)
                skip_fetch(w);
            else
                fetch(w, w.xLeft == 1 + uint32_t(w.nfsr));
        }
        const uint16_t s = uint16_t(w.buffer >> w.skew);
        uint16_t value = 0xFFFF;
        if constexpr (Hop == 2) value = s;
        if constexpr (Hop == 1 || Hop == 3) {
            value = w.halftone[w.smudge ? s & 15 : w.line];
            if constexpr (Hop == 3) value &= s;
        }
        const uint16_t mask = first ? w.mask1 : w.xLeft == 1 ? w.mask3 : w.mask2;
        const uint16_t d = read_word(w.dst);
        if (writable(w.dst))
            host_write_u16(g_ramHost + w.dst, uint16_t((d & ~mask) | (combine<Op>(value, d) & mask)));
        ++moved;
        if (--w.xLeft) {
            w.dst = (w.dst + uint32_t(w.dstXInc)) & 0xFFFFFE;
            continue;
        }
        w.dst = (w.dst + uint32_t(w.dstYInc)) & 0xFFFFFE;
        w.xLeft = w.xReload;
        w.line = (w.line + w.lineStep) & 15;
        --w.yLeft;
    }
    return moved;
}

using RunFunction = uint32_t (*)(Walk&, uint32_t);
template <int Hop, size_t... Op> constexpr std::array<RunFunction, 16> operations(std::index_sequence<Op...>) {
    return {run<int(Op), Hop>...};
}
constexpr std::array<RunFunction, 16> RUN[4] = {
    operations<0>(std::make_index_sequence<16>()), operations<1>(std::make_index_sequence<16>()),
    operations<2>(std::make_index_sequence<16>()), operations<3>(std::make_index_sequence<16>())};

Walk load_walk() {
    Walk w{};
    w.src = address(SRC_ADDRESS);
    w.dst = address(DST_ADDRESS);
    w.srcXInc = increment(SRC_X_INC);
    w.srcYInc = increment(SRC_Y_INC);
    w.dstXInc = increment(DST_X_INC);
    w.dstYInc = increment(DST_Y_INC);
    // The X count shows the words left in the line; the count per line is
    // the one the program last wrote.
    const uint32_t shown = reg16(X_COUNT);
    w.xReload = g_blit.xReload;
    w.xLeft = shown ? shown : 65536;
    w.yLeft = reg16(Y_COUNT);
    w.line = g_blitterRegs[LINE_REG] & LINE_NUMBER;
    w.lineStep = w.dstYInc >= 0 ? 1 : 15;
    w.buffer = g_blit.buffer;
    w.skew = g_blitterRegs[SKEW_REG] & SKEW;
    w.fxsr = g_blitterRegs[SKEW_REG] & FXSR;
    w.nfsr = g_blitterRegs[SKEW_REG] & NFSR;
    w.smudge = g_blitterRegs[LINE_REG] & SMUDGE;
    w.mask1 = uint16_t(reg16(END_MASK_1));
    w.mask2 = uint16_t(reg16(END_MASK_2));
    w.mask3 = uint16_t(reg16(END_MASK_3));
    for (int i = 0; i < 16; ++i) w.halftone[i] = uint16_t(reg16(HALFTONE + 2 * i));
    // A resumed copy of an older blitter first takes the word it stood at.
    if (g_blit.primeSource) fetch(w, w.xLeft == 1);
    g_blit.primeSource = 0;
    return w;
}

void store_walk(const Walk& w) {
    put_address(g_blitterRegs, SRC_ADDRESS, w.src);
    put_address(g_blitterRegs, DST_ADDRESS, w.dst);
    put16(g_blitterRegs, X_COUNT, w.xLeft);
    put16(g_blitterRegs, Y_COUNT, w.yLeft);
    g_blitterRegs[LINE_REG] = uint8_t((g_blitterRegs[LINE_REG] & ~LINE_NUMBER) | w.line);
    g_blit.buffer = w.buffer;
}

void stop() {
    g_blitActive = false;
    g_blit.primeSource = 0;
}

void finish() {
    stop();
    g_blitterRegs[LINE_REG] &= uint8_t(~BUSY);
}

// Moves what the frame's budget allows; the busy bit clears at the end (a
// Y count of 0 is the end: a start then moves nothing).
void go_on() {
    if (!g_ramHost) return finish();
    Walk w = load_walk();
    const uint32_t words = std::min(g_blitFrameBudget, g_blit.wordsLeft);
    const uint32_t moved = RUN[g_blitterRegs[HOP_REG] & 3][g_blitterRegs[OP_REG] & 15](w, words);
    store_walk(w);
    g_blitFrameBudget -= moved;
    g_blit.wordsLeft -= moved;
    if (w.yLeft == 0 || g_blit.wordsLeft == 0) finish();
}

}  // namespace

void blit_run() {
    // A write while a transfer goes on (a restart of the busy bit, or any
    // register) lets it go on from where the registers now stand.
    if (!g_blitActive) {
        g_blit.wordsLeft = BLIT_MAX_WORDS;
        g_blitActive = true;
    }
    go_on();
}

void blit_new_frame() {
    g_blitFrameBudget = FRAME_WORDS;
    if (!g_blitActive) return;
    if (!(g_blitterRegs[LINE_REG] & BUSY)) return stop();  // the program cleared busy: it stops where it stands
    go_on();
}

void blit_reset() { finish(); }

void blit_x_count_written() {
    const uint32_t count = reg16(X_COUNT);
    g_blit.xReload = count ? count : 65536;
}

uint32_t blit_read_byte(uint32_t address, const MemRegion*, int32_t) { return g_blitterRegs[address & 0xFF]; }
uint32_t blit_read_word(uint32_t address, const MemRegion*, int32_t) { return reg16(int(address & 0xFE)); }

// ---- snapshot ---------------------------------------------------------------------

BlitterState blit_state_without_transfer() {
    BlitterState s{};
    std::copy(std::begin(g_blitterRegs), std::end(g_blitterRegs), s.regs);
    s.regs[LINE_REG] &= uint8_t(~BUSY);
    s.frameBudget = FRAME_WORDS;
    s.transfer = g_blit;
    s.transfer.wordsLeft = BLIT_MAX_WORDS;
    s.transfer.primeSource = 0;
    return s;
}

void blit_write_state(SnapshotFile& file) {
    // A resumed older copy takes its first word now, while RAM is loaded.
    if (g_blitActive && g_blit.primeSource) store_walk(load_walk());
    snap_write_bytes(file, g_blitterRegs, sizeof g_blitterRegs);
    snap_write_u32(file, g_blitFrameBudget);
    snap_write_u32(file, g_blitActive ? 1 : 0);
    const uint32_t cells[] = {g_blit.xReload, g_blit.buffer, g_blitActive ? g_blit.wordsLeft : 0};
    for (uint32_t v : cells) snap_write_u32(file, v);
}

namespace {

bool refuse(SnapshotFile& file, const char* why) {
    file.why = why;
    return false;
}

bool even_address(uint32_t a) { return a <= 0xFFFFFE && !(a & 1); }
bool even_increment(int32_t i) { return i >= -32768 && i <= 32766 && !(i & 1); }

// A transfer in progress as a blitter that copied plain words latched it:
// its registers and the next word's place.
struct PlainCopy {
    uint32_t src, dst;
    int32_t srcXInc, srcYInc, dstXInc, dstYInc;
    uint32_t xCount, yCount, x, y, wordsLeft, op;
};

bool read_plain_copy(SnapshotFile& file, PlainCopy& t) {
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
    const bool shape = t.xCount >= 1 && t.xCount <= 65536 && t.yCount >= 1 && t.yCount <= 65536 && t.x < t.xCount &&
                       t.y < t.yCount;
    if (!shape) return refuse(file, "the blitter's transfer in progress has a shape the registers cannot give");
    const bool walk = even_address(t.src) && even_address(t.dst) && even_increment(t.srcXInc) &&
                      even_increment(t.srcYInc) && even_increment(t.dstXInc) && even_increment(t.dstYInc);
    if (!walk) return refuse(file, "the blitter's transfer in progress walks odd or out-of-range addresses");
    if (t.wordsLeft < 1 || t.wordsLeft > BLIT_MAX_WORDS)
        return refuse(file, "the blitter's transfer in progress has no words left or more than a transfer moves");
    if (t.op > 15) return refuse(file, "the blitter's transfer in progress has an operation past 15");
    return true;
}

// The rest of a plain copy as the chip runs it: the source word as read, the
// whole of every word. Walking backwards the buffer is one read behind, so
// each line starts with an extra read and ends without one; in mid-line the
// word it stood at is read at the next go.
void adopt_plain_copy(BlitterState& s, const PlainCopy& t) {
    put16(s.regs, SRC_X_INC, uint32_t(t.srcXInc));
    put16(s.regs, SRC_Y_INC, uint32_t(t.srcYInc));
    put_address(s.regs, SRC_ADDRESS, t.src);
    put16(s.regs, DST_X_INC, uint32_t(t.dstXInc));
    put16(s.regs, DST_Y_INC, uint32_t(t.dstYInc));
    put_address(s.regs, DST_ADDRESS, t.dst);
    put16(s.regs, END_MASK_1, 0xFFFF);
    put16(s.regs, END_MASK_2, 0xFFFF);
    put16(s.regs, END_MASK_3, 0xFFFF);
    put16(s.regs, X_COUNT, t.xCount - t.x);
    // 65,536 lines left only before the first word, which leaves 65,535 lines
    // more than the words a transfer moves.
    put16(s.regs, Y_COUNT, std::min(t.yCount - t.y, 65535u));
    s.regs[HOP_REG] = uint8_t((s.regs[HOP_REG] & ~3) | 2);
    s.regs[OP_REG] = uint8_t((s.regs[OP_REG] & 0xF0) | t.op);
    s.regs[SKEW_REG] = t.srcXInc >= 0 ? 0 : FXSR | NFSR;
    s.transfer = BlitTransfer{t.xCount, 0, t.wordsLeft, 0};
    s.transfer.primeSource = t.srcXInc < 0 && t.x > 0;
}

}  // namespace

bool blit_read_state(SnapshotFile& file, uint32_t version, BlitterState& out) {
    BlitterState s{};
    if (!snap_read_bytes(file, s.regs, sizeof s.regs)) return false;
    s.frameBudget = snap_read_u32(file);
    s.active = snap_read_u32(file);
    PlainCopy plain{};
    BlitTransfer& t = s.transfer;
    if (version >= 4) {
        t.xReload = snap_read_u32(file);
        t.buffer = snap_read_u32(file);
        t.wordsLeft = snap_read_u32(file);
    } else if (!read_plain_copy(file, plain)) {
        return false;
    }
    if (file.error) return false;
    if (s.frameBudget > FRAME_WORDS) return refuse(file, "the blitter's frame budget is more than a frame's bus words");
    if (s.active > 1) return refuse(file, "the blitter's transfer flag is neither 0 nor 1");
    if (version >= 4) {
        if (t.xReload < 1 || t.xReload > 65536) return refuse(file, "the blitter's words per line lie outside 1-65536");
        if (s.active && (t.wordsLeft < 1 || t.wordsLeft > BLIT_MAX_WORDS))
            return refuse(file, "the blitter's transfer in progress has no words left or more than a transfer moves");
    } else if (s.active) {
        adopt_plain_copy(s, plain);
    } else {
        const uint32_t count = uint32_t(s.regs[X_COUNT]) << 8 | s.regs[X_COUNT + 1];
        t = BlitTransfer{count ? count : 65536, 0, BLIT_MAX_WORDS, 0};
    }
    if (!s.active) {
        t.wordsLeft = BLIT_MAX_WORDS;
        s.regs[LINE_REG] &= uint8_t(~BUSY);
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
