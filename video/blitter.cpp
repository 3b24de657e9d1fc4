// STE blitter: the bit-block transfer processor, a bus master.
//
// A write that sets the busy bit starts a transfer; the blitter takes the bus
// once that instruction is done. In HOG mode it keeps the bus until the
// transfer ends. Otherwise it has the bus for 64 accesses, then the processor
// for the time of 64, and so on; a write that sets busy while a transfer is
// pending (a TOS restarts it in a `tas` loop) hands the bus back at once.
// While the blitter holds the bus the processor waits: the scheduler lets time
// pass event by event and has the blitter do the words that time allows, so
// memory changes as emulated time passes and frames go on meanwhile.
//
// Per destination word the blitter reads the source as HOP, FXSR and NFSR
// ask, reads the destination when the operation or a partial end mask needs
// it, and writes it; each access takes 4 cycles.
//
// The register image is the chip's live state: the address registers, the
// Y count, the X count of the line in progress and the line number move as the
// transfer goes, so a transfer that stops is described by the registers, and a
// start runs what they describe. What the chip keeps beyond them is in
// `BlitTransfer`: the X count it reloads each line with, and the source buffer.
//
// Source words are read as the CPU would read them through its direct regions
// (RAM, ROM, cartridge; all ones elsewhere); destination words are written only
// into RAM. Addresses wrap at 24 bits. The done line, GPIP bit 3, is high while
// a transfer is pending.
#include <algorithm>
#include <array>
#include <utility>

#include "cpu68k/cpu.h"
#include "machine/scheduler.h"
#include "machine/snapshot.h"
#include "mfp/mfp.h"
#include "video/video.h"

uint8_t g_blitterRegs[256];
BlitBus g_blitBus{.pending = false, .holdsBus = false, .clock = 0, .turnLeft = 0};

namespace {

// Register image offsets.
constexpr int HALFTONE = 0x00;
constexpr int SRC_X_INC = 0x20, SRC_Y_INC = 0x22, SRC_ADDRESS = 0x25;
constexpr int END_MASK_1 = 0x28, END_MASK_2 = 0x2A, END_MASK_3 = 0x2C;
constexpr int DST_X_INC = 0x2E, DST_Y_INC = 0x30, DST_ADDRESS = 0x33;
constexpr int X_COUNT = 0x36, Y_COUNT = 0x38;
constexpr int HOP_REG = 0x3A, OP_REG = 0x3B, LINE_REG = 0x3C, SKEW_REG = 0x3D;
constexpr uint8_t BUSY = 0x80, HOG = 0x40, SMUDGE = 0x20, LINE_NUMBER = 0x0F;
constexpr uint8_t FXSR = 0x80, NFSR = 0x40, SKEW = 0x0F;

// What the chip holds beyond its register image.
struct BlitTransfer {
    uint32_t xReload;  // words per line the X count reloads with, 1-65536
    uint32_t buffer;   // the 32-bit source buffer
};
BlitTransfer g_blit{.xReload = 65536, .buffer = 0};

inline uint32_t reg16(int i) { return uint32_t(g_blitterRegs[i]) << 8 | g_blitterRegs[i + 1]; }
// The X count as a count of words per line (0 stands for 65,536).
uint32_t words_per_line(const uint8_t* regs) {
    const uint32_t count = uint32_t(regs[X_COUNT]) << 8 | regs[X_COUNT + 1];
    return count ? count : 65536;
}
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
// The operations whose result does not depend on the destination: with a
// whole-word mask they write without reading it first.
template <int Op> constexpr bool READS_DESTINATION = !(Op == 0 || Op == 3 || Op == 12 || Op == 15);

// A transfer as it goes: taken from the image and stored back into it.
struct Walk {
    uint32_t src, dst;
    int32_t srcXInc, srcYInc, dstXInc, dstYInc;
    uint32_t xLeft, xReload, yLeft;  // words left in the line (1-65536), per line, lines left
    uint32_t line, lineStep;         // line number, and +1 or -1 modulo 16
    uint32_t buffer, skew;
    bool fxsr, nfsr, smudge;
    uint16_t mask1, mask2, mask3;
    int32_t clock;  // cycle of the next access
    uint32_t windowLow, windowSpan;  // the displayed screen, whose writes are logged
    uint16_t halftone[16];
};

// One source read: the word enters the buffer from the side the walk comes
// from; the address moves on along the line, or to the next line after the
// line's last read.
inline void fetch(Walk& w, bool lastOfLine) {
    const uint32_t word = read_word(w.src);
    w.buffer = w.srcXInc >= 0 ? w.buffer << 16 | word : w.buffer >> 16 | word << 16;
    w.src = (w.src + uint32_t(lastOfLine ? w.srcYInc : w.srcXInc)) & 0xFFFFFE;
    w.clock += BLIT_ACCESS_CYCLES;
}
// No final source read: the buffer moves on by a word all the same.
inline void skip_fetch(Walk& w) { w.buffer = w.srcXInc >= 0 ? w.buffer << 16 : w.buffer >> 16; }

// Moves destination words from where the walk stands while fewer than
// `accesses` accesses are spent (the word started is finished) and lines are
// left; returns the accesses spent. Hop: 0 all ones, 1 halftone, 2 source,
// 3 source AND halftone.
template <int Op, int Hop> int32_t run(Walk& walk, int32_t accesses) {
    // A local copy: the stores into emulated memory (bytes) could otherwise
    // alias the walk, and the compiler would keep it in memory.
    Walk w = walk;
    const int32_t start = w.clock;
    const int32_t limit = start + accesses * BLIT_ACCESS_CYCLES;
    while (w.clock < limit && w.yLeft) {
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
        if (READS_DESTINATION<Op> || mask != 0xFFFF) w.clock += BLIT_ACCESS_CYCLES;
        if (writable(w.dst)) {
            const uint16_t d = host_read_u16(g_ramHost + w.dst);
            const uint16_t result = uint16_t((d & ~mask) | (combine<Op>(value, d) & mask));
            host_write_u16(g_ramHost + w.dst, result);
            if (w.dst - w.windowLow <= w.windowSpan) [[unlikely]]
                video_log_bus_word(w.dst, result, w.clock);
        }
        w.clock += BLIT_ACCESS_CYCLES;
        if (--w.xLeft) {
            w.dst = (w.dst + uint32_t(w.dstXInc)) & 0xFFFFFE;
            continue;
        }
        w.dst = (w.dst + uint32_t(w.dstYInc)) & 0xFFFFFE;
        w.xLeft = w.xReload;
        w.line = (w.line + w.lineStep) & 15;
        --w.yLeft;
    }
    walk = w;
    return (w.clock - start) / BLIT_ACCESS_CYCLES;
}

using RunFunction = int32_t (*)(Walk&, int32_t);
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
    w.clock = g_blitBus.clock;
    const MemRegion& window = g_writeWordList[0];
    w.windowLow = window.low;
    w.windowSpan = window.high - window.low;
    for (int i = 0; i < 16; ++i) w.halftone[i] = uint16_t(reg16(HALFTONE + 2 * i));
    return w;
}

void store_walk(const Walk& w) {
    put_address(g_blitterRegs, SRC_ADDRESS, w.src);
    put_address(g_blitterRegs, DST_ADDRESS, w.dst);
    put16(g_blitterRegs, X_COUNT, w.xLeft);
    put16(g_blitterRegs, Y_COUNT, w.yLeft);
    g_blitterRegs[LINE_REG] = uint8_t((g_blitterRegs[LINE_REG] & ~LINE_NUMBER) | w.line);
    g_blit.buffer = w.buffer;
    g_blitBus.clock = w.clock;
}

// The transfer is over (its words done, or busy cleared): the bus goes back
// to the processor and the done line falls.
void end_transfer() {
    g_blitBus.pending = false;
    g_blitBus.holdsBus = false;
    g_blitterRegs[LINE_REG] &= uint8_t(~BUSY);
    mfp_gpip_input(GPIP_BLITTER_LINE, false);
}

// A write left the busy bit set. The blitter takes the bus once the
// instruction is done, which the slice's end lets the scheduler see.
void busy_set(int32_t now) {
    if (g_blitBus.pending) {
        // A restart while the processor has its turn gives the bus back.
        if (!g_blitBus.holdsBus) g_blitBus.clock = now;
    } else if (reg16(Y_COUNT) == 0) {
        // Nothing left to move: the restart a TOS writes after the end of a
        // transfer while it waits for it.
        g_blitterRegs[LINE_REG] &= uint8_t(~BUSY);
        return;
    } else {
        g_blitBus = BlitBus{.pending = true, .holdsBus = false, .clock = now, .turnLeft = 0};
        mfp_gpip_input(GPIP_BLITTER_LINE, true);
    }
    cpu_end_slice();
}

}  // namespace

void blit_write(uint32_t address, uint32_t value, int size, int32_t frameCycle) {
    const int at = int(address & (size == 2 ? 0xFE : 0xFF));
    if (size == 2) {
        put16(g_blitterRegs, at, value);
    } else {
        g_blitterRegs[at] = uint8_t(value);
    }
    if ((at & 0xFE) == X_COUNT) g_blit.xReload = words_per_line(g_blitterRegs);
    if (at != LINE_REG) return;  // a byte of $FF8A3C, or the word it begins
    if (g_blitterRegs[LINE_REG] & BUSY) {
        busy_set(frameCycle);
    } else if (g_blitBus.pending) {
        // Clearing busy stops the transfer where the registers show it.
        end_transfer();
        cpu_end_slice();
    }
}

void blit_bus_settle(int32_t now) {
    BlitBus& bus = g_blitBus;
    if (now < bus.clock) return;
    if (!bus.holdsBus) {
        bus.holdsBus = true;
        bus.clock = now;
        bus.turnLeft += BLIT_TURN_ACCESSES;  // less what the last word of the last turn overran
    }
    if (reg16(Y_COUNT) == 0) {
        end_transfer();
        return;
    }
    if (!(g_blitterRegs[LINE_REG] & HOG) && bus.turnLeft <= 0) {
        bus.holdsBus = false;
        bus.clock = now + BLIT_TURN_ACCESSES * BLIT_ACCESS_CYCLES;
    }
}

void blit_bus_work(int32_t until) {
    BlitBus& bus = g_blitBus;
    if (!g_ramHost) return;
    int32_t accesses = std::max((until - bus.clock + BLIT_ACCESS_CYCLES - 1) / BLIT_ACCESS_CYCLES, 1);
    const bool hog = g_blitterRegs[LINE_REG] & HOG;
    if (!hog) accesses = std::min(accesses, bus.turnLeft);
    Walk w = load_walk();
    const int32_t spent = RUN[g_blitterRegs[HOP_REG] & 3][g_blitterRegs[OP_REG] & 15](w, accesses);
    store_walk(w);
    if (!hog) bus.turnLeft -= spent;
}

void blit_new_frame() {
    if (g_blitBus.pending) g_blitBus.clock -= CYCLES_PER_FRAME;
}

void blit_reset() {
    // The MFP is reset right after: the done line's fall leaves no request.
    mfp_gpip_input(GPIP_BLITTER_LINE, false);
    g_blitBus = BlitBus{.pending = false, .holdsBus = false, .clock = 0, .turnLeft = 0};
    g_blitterRegs[LINE_REG] &= uint8_t(~BUSY);
}

uint32_t blit_read_byte(uint32_t address, const MemRegion*, int32_t) { return g_blitterRegs[address & 0xFF]; }
uint32_t blit_read_word(uint32_t address, const MemRegion*, int32_t) { return reg16(int(address & 0xFE)); }

// ---- snapshot ---------------------------------------------------------------------

// The blitter's part of the SHFT chunk, after the shifter's own state. Version
// 5 carries the bus; versions 3 and 4 took a transfer in progress elsewhere and
// load with none pending (4 keeps the words per line latched); before version
// 3 the blitter is as at power-on, its registers clear. The bus's clock
// and turn are kept also once no transfer is pending: the last transfer left
// them, and no frame end rebases them then.
namespace {

constexpr const char* FLAGS = "the blitter's transfer flags are neither 0 nor 1";
constexpr SnapField BLITTER_FIELDS[] = {
    snap_bytes(g_blitterRegs).since(3),
    snap_retired(2 + 12).since(3).until(3),  // a plain copy's transfer
    snap_retired(2).since(4).until(4),       // the frame's word budget and the transfer flag
    snap_cell(g_blit.xReload).since(4).until(4),
    snap_retired(2).since(4).until(4),  // the source buffer and the words left
    snap_cell(g_blit.xReload).since(5).range(1, 65536, "the blitter's words per line lie outside 1-65536"),
    snap_cell(g_blit.buffer).since(5),
    snap_cell(g_blitBus.pending).since(5).as_byte().range(0, 1, FLAGS),
    snap_cell(g_blitBus.holdsBus).since(5).as_byte().range(0, 1, FLAGS),
    // A bus time of a saved frame lies within a frame or so of its start.
    snap_cell(g_blitBus.clock)
        .since(5)
        .range(-CYCLES_PER_FRAME, 2 * CYCLES_PER_FRAME, "the blitter's bus time lies outside the frame"),
    // A turn's last word starts with one access left at the least and takes
    // at most the longest word's accesses.
    snap_cell(g_blitBus.turnLeft)
        .since(5)
        .range(1 - BLIT_WORD_MOST_ACCESSES, BLIT_TURN_ACCESSES,
               "the blitter's turn on the bus has more or fewer accesses than a turn holds"),
};

void blitter_fixup(SnapStage& stage, uint32_t version) {
    if (version >= 5) return;
    stage.at(g_blitterRegs[LINE_REG]) &= uint8_t(~BUSY);
    uint32_t& xReload = stage.at(g_blit.xReload);
    if (version <= 3 || xReload < 1 || xReload > 65536) xReload = words_per_line(&stage.at(g_blitterRegs[0]));
    stage.at(g_blit.buffer) = 0;
}

const char* blitter_check(const SnapStage& stage, uint32_t) {
    const bool pending = stage.at(g_blitBus.pending);
    if (pending != bool(stage.at(g_blitterRegs[LINE_REG]) & BUSY))
        return "the blitter's busy bit and its transfer in progress disagree";
    if (stage.at(g_blitBus.holdsBus) && !pending) return "the blitter holds the bus with no transfer in progress";
    return nullptr;
}

}  // namespace

const SnapLayout BLITTER_STATE(BLITTER_FIELDS, blitter_fixup, blitter_check);
