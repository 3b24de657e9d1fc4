// STE DMA sound ($FF8900-$FF8925) and the LMC1992 volumes set through the
// microwire. The player runs lazily: a register read brings it up to the
// read's cycle and the frame end up to the end of the frame, replaying the
// logged writes at their own cycles between sample periods. It collects the
// frame's samples at the DMA rate; the mixer stretches them over the frame.
//
// As on the STE, a frame's start and end are taken together when the frame
// begins (play starts, or a looped frame starts again): a program chains its
// buffers by writing the next one's addresses while the frame before plays.
// The start lives on in the counter, the end is kept for the frame's end; the
// registers hold the next frame's.
// The counter moves by words; a mono word holds two samples, the counter's
// bit 0 set between them, so a frame ends at its end address in either mode.
//
// Its sound-active signal reaches the MFP as on the STE: on TAI, where timer A
// counts frame ends, and XOR'ed with the monitor detect on GPIP 7. The signal
// rises when play starts and falls when it stops; looped play drops it for an
// instant at each frame end (both edges at the one cycle, too short for a read
// to see). The scheduler brings the player to each of its edges, and the MFP
// to a read's cycle, so that the MFP sees them at their cycle.
#include <algorithm>
#include <cstring>

#include "cpu68k/cpu.h"
#include "machine/scheduler.h"
#include "mfp/mfp.h"
#include "sound/sound.h"

namespace {

constexpr std::array<uint8_t, 256> initial_image() {
    std::array<uint8_t, 256> image{};
    for (int i = 0; i < 256; ++i) {
        const bool zero = (i <= 0x13 && (i & 1)) || (i >= 0x21 && i <= 0x25);
        image[i] = zero ? 0x00 : 0xFF;
    }
    return image;
}

constexpr uint32_t DMA_ADDRESS_MASK = 0x3FFFFF;
// The control starts and stops the sound; the mode moves the next frame end
// by its rate and by mono's two samples to a word. Nothing else written
// changes the sound-active signal: the frame addresses are taken only when a
// frame begins.
constexpr bool moves_signal(int32_t reg) { return (reg & 0xFE) == 0x00 || (reg & 0xFE) == 0x20; }

}  // namespace

std::array<uint8_t, 256> g_dmaSoundRegs = initial_image();
RegisterWrite g_dmaSoundWriteLog[REGISTER_LOG_ROOM + 1] = {{DMA_LOG_END, 0, 0}};
RegisterWrite* g_dmaSoundLogWrite = g_dmaSoundWriteLog;
int32_t g_dmaSoundLogTime = 0;
RegisterWrite* g_dmaSoundLogRead = g_dmaSoundWriteLog;
int32_t g_dmaSoundLogReadTime = 0;
uint32_t g_dmaSoundLogDropped = 0;

uint32_t g_dmaSoundAddress = 0;
uint32_t g_dmaSoundFrameEnd = 0;
int32_t g_dmaSoundPeriod = g_dmaSoundPeriods[0];
int32_t g_dmaSoundPhase = 0;
int32_t g_dmaSoundPosition = 0;
int32_t g_dmaSoundSamples[DMA_SOUND_MAX_SAMPLES];
int32_t g_dmaSoundSampleCount = 0;
int32_t g_microwireVolume[2] = {MICROWIRE_0DB, MICROWIRE_0DB};
int32_t g_dmaSoundNextEdge = DMA_NO_EDGE;

namespace {

void empty_log() {
    g_dmaSoundLogWrite = g_dmaSoundLogRead = g_dmaSoundWriteLog;
    g_dmaSoundWriteLog[0].delta = DMA_LOG_END;
    g_dmaSoundLogTime = 0;
    g_dmaSoundLogReadTime = 0;
}

bool playing() { return g_dmaSoundRegs[0x01] & 1; }

// The sound-active signal on the MFP's two inputs.
void drive_sound_active(bool active) {
    mfp_gpip_input(GPIP_MONITOR_LINE, MONITOR_DETECT_COLOUR != active);
    mfp_gpip_input(MFP_TIMER_A_INPUT, active);
}

// The frame cycle at which the signal next changes if no write comes: the end
// of the sample period whose fetch meets the frame's end. None while stopped,
// when the frame's samples run out first, or past this frame (each frame's
// period grid starts afresh at its cycle 0). A stereo sample takes the whole
// word the counter stands in.
int32_t next_edge() {
    if (!playing()) return DMA_NO_EDGE;
    const bool mono = g_dmaSoundRegs[0x21] & 0x80;
    const uint32_t from = mono ? g_dmaSoundAddress : g_dmaSoundAddress & ~1u;
    uint32_t distance = (g_dmaSoundFrameEnd - from) & DMA_ADDRESS_MASK;
    if (distance == 0) distance = DMA_ADDRESS_MASK + 1;
    const int64_t fetches = mono ? distance : distance / 2;
    if (g_dmaSoundSampleCount + fetches > DMA_SOUND_MAX_SAMPLES) return DMA_NO_EDGE;
    const int32_t phase = g_dmaSoundPhase > g_dmaSoundPeriod ? 0 : g_dmaSoundPhase;
    const int64_t edge = int64_t(g_dmaSoundPosition) + (g_dmaSoundPeriod - phase) + (fetches - 1) * g_dmaSoundPeriod;
    return edge <= CYCLES_PER_FRAME ? int32_t(edge) : DMA_NO_EDGE;
}

// A frame begins: the counter stands at the registers' start, and their end
// is the frame's until it ends.
void begin_sound_frame() {
    g_dmaSoundFrameEnd = dmasnd_frame_address(g_dmaSoundRegs.data(), DMA_END_HIGH);
    g_dmaSoundAddress = dmasnd_frame_address(g_dmaSoundRegs.data(), DMA_START_HIGH);
}

// The LMC1992 takes the data bits the mask selects, shifted out from bit 15
// down. Its shift register holds the last 11 bits received: 2 address bits
// (10 for this chip), 3 function bits and 6 of value. More than 11 bits leave
// the last 11; fewer would be decoded with bits of the transfer before, which
// no program relies on, and count as no command: they never reach the
// address bits.
void microwire_transfer(uint32_t data, uint32_t mask) {
    uint32_t received = 0;
    for (int b = 15; b >= 0; --b)
        if ((mask >> b) & 1) received = received << 1 | ((data >> b) & 1);
    if (((received >> 9) & 3) != 2) return;
    // Left (101) and right (100) volume, 0-20 in 2 dB steps, taken linearly;
    // the master volume, treble, bass and mixer commands are not modelled.
    const uint32_t function = (received >> 6) & 7;
    const int32_t volume = int32_t(std::min<uint32_t>(received & 0x1F, 20)) * MICROWIRE_0DB / 20;
    if (function == 5) g_microwireVolume[0] = volume;
    else if (function == 4) g_microwireVolume[1] = volume;
}

// Byte offset of the address register's byte: 0x03/0x05/0x07 or 0x0F/0x11/0x13.
uint8_t address_byte_mask(int offset, int high) {
    if (offset == high) return 0x3F;
    if (offset == high + 4) return 0xFE;
    return 0xFF;
}

inline int8_t ram_sample(uint32_t a) { return int8_t(ram_read_byte(a & DMA_ADDRESS_MASK)); }

// Cycle of the next unread record, or none.
inline bool next_record_cycle(int64_t& cycle) {
    if (g_dmaSoundLogRead >= g_dmaSoundWriteLog + REGISTER_LOG_ROOM) return false;
    const int32_t delta = g_dmaSoundLogRead->delta;
    if (delta == DMA_LOG_END || g_dmaSoundLogRead >= g_dmaSoundLogWrite) return false;
    cycle = int64_t(g_dmaSoundLogReadTime) + delta;
    return true;
}

// The frame cycle at which the signal may next change: its next edge as the
// player's state gives it, or a write still in the log that may start or stop
// the sound, whichever comes first.
int32_t next_signal_change() {
    const int32_t edge = next_edge();
    int64_t cycle = g_dmaSoundLogReadTime;
    for (const RegisterWrite* r = g_dmaSoundLogRead; r < g_dmaSoundLogWrite; ++r) {
        cycle += r->delta;
        if (moves_signal(r->reg)) return int32_t(std::clamp<int64_t>(cycle, 0, edge));
    }
    return edge;
}

void apply_next_record() {
    g_dmaSoundLogReadTime += g_dmaSoundLogRead->delta;
    dmasnd_apply_write(*g_dmaSoundLogRead);
    ++g_dmaSoundLogRead;
}

// Moves the unread records to the front of the log; their deltas stay valid
// because the reader's time does not change.
void compact_log() {
    const ptrdiff_t unread = g_dmaSoundLogWrite - g_dmaSoundLogRead;
    if (g_dmaSoundLogRead == g_dmaSoundWriteLog) return;
    std::memmove(g_dmaSoundWriteLog, g_dmaSoundLogRead, size_t(unread) * sizeof(RegisterWrite));
    g_dmaSoundLogRead = g_dmaSoundWriteLog;
    g_dmaSoundLogWrite = g_dmaSoundWriteLog + unread;
    g_dmaSoundLogWrite->delta = DMA_LOG_END;
}

void log_write(int32_t offset, int32_t value, int32_t cycle) {
    if (g_dmaSoundLogWrite >= g_dmaSoundWriteLog + REGISTER_LOG_ROOM) {
        // Full: replaying everything up to now frees the log without moving
        // any write off its cycle.
        dmasnd_catch_up(cycle);
        compact_log();
    }
    if (g_dmaSoundLogWrite >= g_dmaSoundWriteLog + REGISTER_LOG_ROOM) {
        // Still full (the records lie ahead of the player): the write is
        // dropped rather than overrun the log.
        ++g_dmaSoundLogDropped;
        return;
    }
    *g_dmaSoundLogWrite = {cycle - g_dmaSoundLogTime, offset, value};
    (g_dmaSoundLogWrite + 1)->delta = DMA_LOG_END;
    ++g_dmaSoundLogWrite;
    g_dmaSoundLogTime = cycle;
}

}  // namespace

// ---- frame and reset --------------------------------------------------------------

// The reset stops the sound at the counter, the frame start and end 0: the
// signal falls with no edge, as the MFP is reset with it. The cleared mode
// reads rate 0, 6,258 Hz, and plays at it.
void dmasnd_reset() {
    g_dmaSoundAddress = g_dmaSoundFrameEnd = 0;
    for (int offset : {0x01, 0x03, 0x05, 0x07, 0x0F, 0x11, 0x13, 0x21}) g_dmaSoundRegs[size_t(offset)] = 0;
    g_dmaSoundPeriod = g_dmaSoundPeriods[0];
    empty_log();
    dmasnd_restore_lines();
}

void dmasnd_restore_lines() {
    mfp_gpip_restore(GPIP_MONITOR_LINE, MONITOR_DETECT_COLOUR != playing());
    mfp_gpip_restore(MFP_TIMER_A_INPUT, playing());
    g_dmaSoundNextEdge = next_signal_change();
}

std::array<uint8_t, 256> dmasnd_power_on_regs() { return initial_image(); }

void dmasnd_begin_frame() {
    g_dmaSoundSampleCount = 0;
    g_dmaSoundPosition = 0;
    g_dmaSoundPhase = 0;
    empty_log();
    g_dmaSoundNextEdge = next_signal_change();
}

// The first frame after power-on is a frame like the others: what a program
// starts in it plays from there.
void dmasnd_end_frame() {
    dmasnd_advance(CYCLES_PER_FRAME);
    // Writes made in the overshoot of the frame's last instruction take effect
    // now rather than being lost with the log.
    int64_t cycle;
    while (next_record_cycle(cycle)) apply_next_record();
}

void dmasnd_catch_up(int32_t cycle) { dmasnd_advance(cycle); }

// ---- the player -------------------------------------------------------------------

// Writes logged at the target cycle itself take effect too: they lie in the
// past of whoever asks.
void dmasnd_advance(int32_t target) {
    if (g_dmaSoundPosition > target) return;
    if (g_dmaSoundPhase > g_dmaSoundPeriod) g_dmaSoundPhase = 0;
    for (;;) {
        const int64_t position = g_dmaSoundPosition;
        const int64_t periodEnd = position + std::max(0, g_dmaSoundPeriod - g_dmaSoundPhase);
        int64_t record = 0;
        const bool haveRecord = next_record_cycle(record);
        if (haveRecord) record = std::max(record, position);
        // Idle, the player only counts periods, each ending with a 0 sample:
        // those that end before the target and the next write go at once.
        const int64_t lastIdle = haveRecord ? std::min<int64_t>(target, record - 1) : target;
        if (!playing() && g_dmaSoundPeriod > 0 && lastIdle >= periodEnd) {
            const int64_t periods = (lastIdle - periodEnd) / g_dmaSoundPeriod + 1;
            const int32_t room = DMA_SOUND_MAX_SAMPLES - g_dmaSoundSampleCount;
            const int32_t zeros = int32_t(std::min<int64_t>(periods, std::max(0, room)));
            std::fill_n(g_dmaSoundSamples + g_dmaSoundSampleCount, zeros, 0);
            g_dmaSoundSampleCount += zeros;
            g_dmaSoundPosition = int32_t(periodEnd + (periods - 1) * g_dmaSoundPeriod);
            g_dmaSoundPhase = 0;
            continue;
        }
        if (target < periodEnd && (!haveRecord || target < record)) {
            g_dmaSoundPhase += int32_t(target - position);
            g_dmaSoundPosition = target;
            break;
        }
        if (haveRecord && record <= periodEnd) {
            g_dmaSoundPhase += int32_t(record - position);
            g_dmaSoundPosition = int32_t(record);
            apply_next_record();
            continue;
        }
        g_dmaSoundPosition = int32_t(periodEnd);
        g_dmaSoundPhase = 0;
        if (g_dmaSoundSampleCount < DMA_SOUND_MAX_SAMPLES)
            g_dmaSoundSamples[g_dmaSoundSampleCount++] = dmasnd_fetch_sample();
    }
    g_dmaSoundNextEdge = next_signal_change();
}

void dmasnd_apply_write(const RegisterWrite& record) {
    const uint32_t value = uint32_t(record.value);
    const uint8_t low = uint8_t(value);
    // A word's high byte is the even byte's, which only reads back.
    if (!(record.reg & 1)) g_dmaSoundRegs[size_t(record.reg & 0xFE)] = uint8_t(value >> 8);
    switch (record.reg & 0xFE) {
    case 0x00: {
        // Only the play bit's rise starts a frame; written again while the
        // sound plays, the control changes the loop bit for the frame's end.
        const bool wasPlaying = playing();
        g_dmaSoundRegs[0x01] = low & 3;
        if (playing() && !wasPlaying) begin_sound_frame();
        drive_sound_active(playing());
        break;
    }
    case 0x02:
    case 0x04:
    case 0x06: {
        const int offset = (record.reg & 0xFE) + 1;
        g_dmaSoundRegs[size_t(offset)] = low & address_byte_mask(offset, DMA_START_HIGH);
        if (!playing()) g_dmaSoundAddress = dmasnd_frame_address(g_dmaSoundRegs.data(), DMA_START_HIGH);
        break;
    }
    case 0x0E:
    case 0x10:
    case 0x12: {
        const int offset = (record.reg & 0xFE) + 1;
        g_dmaSoundRegs[size_t(offset)] = low & address_byte_mask(offset, DMA_END_HIGH);
        break;
    }
    case 0x20:
        g_dmaSoundRegs[0x21] = low & 0x83;
        g_dmaSoundPeriod = g_dmaSoundPeriods[value & 3];
        if (g_dmaSoundPhase > g_dmaSoundPeriod) g_dmaSoundPhase = g_dmaSoundPeriod;
        break;
    case 0x22:
        g_dmaSoundRegs[0x22] = uint8_t(value >> 8);
        g_dmaSoundRegs[0x23] = low;
        microwire_transfer(value & 0xFFFF, uint32_t(g_dmaSoundRegs[0x24]) << 8 | g_dmaSoundRegs[0x25]);
        break;
    case 0x24:
        g_dmaSoundRegs[0x24] = uint8_t(value >> 8);
        g_dmaSoundRegs[0x25] = low;
        break;
    default: break;
    }
}

// The volume chip follows the converter: mono's byte is both channels' and
// plays at their volumes as a stereo pair with L = R does. The two channels
// share the one output, half of each.
int32_t dmasnd_fetch_sample() {
    if (!playing()) return 0;
    int32_t left, right;
    if (g_dmaSoundRegs[0x21] & 0x80) {
        left = right = ram_sample(g_dmaSoundAddress);
        g_dmaSoundAddress += 1;
    } else {
        // Switched from mono between a word's two samples, the word plays
        // whole as the pair.
        const uint32_t word = g_dmaSoundAddress & ~1u;
        left = ram_sample(word);
        right = ram_sample(word + 1);
        g_dmaSoundAddress = word + 2;
    }
    const int32_t sample = (left * g_microwireVolume[0] + right * g_microwireVolume[1]) >> 1;
    // The counter is 22 bits: a frame whose end lies below its start wraps
    // and meets the end after the wrap.
    g_dmaSoundAddress &= DMA_ADDRESS_MASK;
    if (g_dmaSoundAddress == g_dmaSoundFrameEnd) {
        if (!(g_dmaSoundRegs[0x01] & 2)) g_dmaSoundRegs[0x01] &= 0xFE;
        begin_sound_frame();
        drive_sound_active(false);
        drive_sound_active(playing());
    }
    return sample;
}

// DMA sound enters the mix at 15/16 of its level: full scale at 0 dB then
// leaves the YM at full level room for its output coupling's overshoot, and
// the two together do not clip.
void mix_dma_sound(int32_t* buffer, int n) {
    if (n <= 0 || g_dmaSoundSampleCount <= 0) return;
    const int32_t count = std::min(g_dmaSoundSampleCount, DMA_SOUND_MAX_SAMPLES);
    const int32_t step = (count << 16) / n;
    int32_t position = 0;
    for (int i = 0; i < n; ++i) {
        buffer[i] += g_dmaSoundSamples[position >> 16] * 15 / 16;
        position += step;
    }
}

// ---- register handlers ------------------------------------------------------------

uint32_t dmasnd_read_register(uint32_t address, const MemRegion*, int32_t frameCycle) {
    const uint32_t offset = address & 0xFF;
    if (offset < 0x26) dmasnd_catch_up(frameCycle);
    return g_dmaSoundRegs[offset];
}

uint32_t dmasnd_read_register_word(uint32_t address, const MemRegion*, int32_t frameCycle) {
    const uint32_t offset = address & 0xFE;
    dmasnd_catch_up(frameCycle);
    return uint32_t(g_dmaSoundRegs[offset]) << 8 | g_dmaSoundRegs[offset + 1];
}

uint32_t dmasnd_read_microwire_data(uint32_t, const MemRegion*, int32_t) { return 0; }

// Byte and word reads alike: the word form reads 0xFF in bits 8-15. The
// counter reads in words: bit 0 is clear between a mono word's two samples.
uint32_t dmasnd_read_counter_high(uint32_t, const MemRegion*, int32_t frameCycle) {
    dmasnd_catch_up(frameCycle);
    return 0xFF00 | ((g_dmaSoundAddress >> 16) & 0x3F);
}

uint32_t dmasnd_read_counter_mid(uint32_t, const MemRegion*, int32_t frameCycle) {
    dmasnd_catch_up(frameCycle);
    return 0xFF00 | ((g_dmaSoundAddress >> 8) & 0xFF);
}

uint32_t dmasnd_read_counter_low(uint32_t, const MemRegion*, int32_t frameCycle) {
    dmasnd_catch_up(frameCycle);
    return 0xFF00 | (g_dmaSoundAddress & 0xFE);
}

namespace {

// A write is only logged: the player takes it at its cycle, and the image
// shows it from then on. One that may start or stop the sound or move its
// next edge makes its cycle the next edge and ends the slice: the scheduler
// replays it at once and finds the signal's next edge afresh.
inline void log_player_write(uint32_t offset, uint32_t value, int32_t frameCycle) {
    log_write(int32_t(offset), int32_t(value), frameCycle);
    if (!moves_signal(int32_t(offset))) return;
    g_dmaSoundNextEdge = std::min(g_dmaSoundNextEdge, frameCycle);
    cpu_end_slice();
}

}  // namespace

void dmasnd_write_register(uint32_t address, uint32_t value, const MemRegion*, int32_t frameCycle) {
    log_player_write(address & 0xFF, value & 0xFF, frameCycle);
}

void dmasnd_write_register_word(uint32_t address, uint32_t value, const MemRegion*, int32_t frameCycle) {
    log_player_write(address & 0xFE, value & 0xFFFF, frameCycle);
}
