// Shifter ($FF82) and memory-configuration ($FF8001) registers: the register
// image, the border-trick detection, the live video address counter and the
// SHFT snapshot chunk.
#include <algorithm>
#include <initializer_list>

#include "machine/machine.h"
#include "machine/snapshot.h"
#include "ui/settings.h"
#include "video/video.h"

// Image of $FF8200-$FF82FF in 68000 byte order; registers start at 0, holes at
// all ones.
// clang-format off
uint8_t g_shifterRegs[256] = {
    0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00,  // 00
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // 10
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // 20
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // 30
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                                  // 40 palette
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                                  // 50 palette
    0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // 60
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // 70
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // 80
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // 90
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // A0
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // B0
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // C0
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // D0
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // E0
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // F0
};
// clang-format on

uint8_t g_videoResolution = 0;
uint8_t g_memoryConfig = 0;

uint32_t g_videoCounter = 0;
int32_t g_counterRestart = 1;

namespace {

// Video counter: the count is made up to g_counterTime + COUNTER_LEAD.
int32_t g_counterTime = 0;
int32_t g_counterBytes = 0;
int32_t g_counterLine = 0;
int32_t g_counterFirstLine = 63;
int32_t g_counterEndLine = 263;

constexpr int32_t CYCLES_PER_LINE = 512;
constexpr int32_t FRAME_CYCLES = 160256;

// Sync writes of 60 Hz that open the vertical borders.
constexpr int32_t TOP_BORDER_FIRST = 0x4320, TOP_BORDER_LAST = 0x4410;
constexpr int32_t BOTTOM_BORDER_FIRST = 0x20B24, BOTTOM_BORDER_LAST = 0x20E60;
constexpr int32_t RIGHT_BORDER_CYCLE = 0x184;

// 3: the blitter follows; 4: as the chip runs it; 5: with its bus; 6: the frame under way
constexpr uint32_t SHFT_VERSION = SHFT_FRAME_VERSION;

inline bool is_ste() { return (g_machineType & MACHINE_STE) != 0; }

inline uint32_t image_pair(uint32_t address) {
    const uint32_t i = address & 0xFE;
    return uint32_t(g_shifterRegs[i]) << 8 | g_shifterRegs[i + 1];
}

inline bool one_of(int32_t v, std::initializer_list<int32_t> set) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

void set_counter_byte(int shift, uint32_t value, int32_t frameCycle) {
    if (!is_ste()) return;
    g_frameVideoBase = (g_frameVideoBase & ~(0xFFu << shift)) | (value & 0xFF) << shift;
    video_append_event(frameCycle, VIDEO_EVENT_VIDEO_POINTER, int32_t(g_frameVideoBase & RAM_ADDRESS_MASK));
}

// The STE clears the low byte on a write of the high or mid byte, so a
// program written for the ST, which sets only those two, gets the screen it
// names whatever an earlier program left in $FF820D. The STFM has no low byte.
void clear_base_low() {
    if (!is_ste()) return;
    g_shifterRegs[0x0D] = 0;
    g_videoBase &= 0xFFFF00;
}

void append_palette(uint32_t entry, int32_t frameCycle) {
    const uint32_t i = 0x40 + 2 * entry;
    // Colour word with its bytes exchanged: the colour table's index order.
    const int32_t value = int32_t(uint32_t(g_shifterRegs[i + 1]) << 8 | g_shifterRegs[i]);
    video_append_event(frameCycle, VIDEO_EVENT_PALETTE + 2 * entry, value);
}

}  // namespace

// ---- memory configuration -----------------------------------------------------

uint32_t mmu_read_config(uint32_t, const MemRegion*, int32_t) { return g_memoryConfig; }
uint32_t mmu_read_config_word(uint32_t, const MemRegion*, int32_t) { return 0xFF00 | g_memoryConfig; }
void mmu_write_config(uint32_t, uint32_t value, const MemRegion*, int32_t) { g_memoryConfig = uint8_t(value); }

// ---- image reads and simple writes ----------------------------------------------

uint32_t shifter_read_byte(uint32_t address, const MemRegion*, int32_t) { return g_shifterRegs[address & 0xFF]; }
uint32_t shifter_read_word(uint32_t address, const MemRegion*, int32_t) { return image_pair(address); }

void shifter_write_base_high(uint32_t, uint32_t value, const MemRegion*, int32_t) {
    g_shifterRegs[0x01] = uint8_t(value);
    g_videoBase = (g_videoBase & 0x00FFFF) | (value & 0xFF) << 16;
    clear_base_low();
}

void shifter_write_base_mid(uint32_t, uint32_t value, const MemRegion*, int32_t) {
    g_shifterRegs[0x03] = uint8_t(value);
    g_videoBase = (g_videoBase & 0xFF00FF) | (value & 0xFF) << 8;
    clear_base_low();
}

// The STE's video base is word aligned: bit 0 of the low byte does not exist. An
// odd base would shift the screen copy against its host words.
void shifter_write_base_low(uint32_t, uint32_t value, const MemRegion*, int32_t) {
    if (!is_ste()) return;
    const uint8_t low = uint8_t(value & 0xFE);
    g_shifterRegs[0x0D] = low;
    g_videoBase = (g_videoBase & 0xFFFF00) | low;
}

uint32_t shifter_read_base_low(uint32_t, const MemRegion*, int32_t) { return is_ste() ? g_shifterRegs[0x0D] : 0xFF; }
uint32_t shifter_read_base_low_word(uint32_t address, const MemRegion*, int32_t) {
    return is_ste() ? image_pair(address) : 0xFFFF;
}

// $FF820F (STE line offset): stored only.
void shifter_write_byte(uint32_t address, uint32_t value, const MemRegion*, int32_t) {
    g_shifterRegs[(address & 0xFF) | 1] = uint8_t(value);
}

void shifter_write_palette_byte(uint32_t address, uint32_t value, const MemRegion*, int32_t frameCycle) {
    g_shifterRegs[0x40 | (address & 0x1F)] = uint8_t(value);
    append_palette((address & 0x1E) / 2, frameCycle);
}

void shifter_write_palette_word(uint32_t address, uint32_t value, const MemRegion*, int32_t frameCycle) {
    const uint32_t i = 0x40 | (address & 0x1E);
    g_shifterRegs[i] = uint8_t(value >> 8);
    g_shifterRegs[i + 1] = uint8_t(value);
    append_palette((address & 0x1E) / 2, frameCycle);
}

// ---- STE video counter writes -------------------------------------------------------

void shifter_write_counter_high(uint32_t, uint32_t value, const MemRegion*, int32_t frameCycle) {
    set_counter_byte(16, value, frameCycle);
}
void shifter_write_counter_mid(uint32_t, uint32_t value, const MemRegion*, int32_t frameCycle) {
    set_counter_byte(8, value, frameCycle);
}
void shifter_write_counter_low(uint32_t, uint32_t value, const MemRegion*, int32_t frameCycle) {
    set_counter_byte(0, value, frameCycle);
}

// ---- sync mode and resolution: the border tricks -------------------------------------

void shifter_write_sync(uint32_t, uint32_t value, const MemRegion*, int32_t frameCycle) {
    const uint8_t v = uint8_t(value & 3);
    g_shifterRegs[0x0A] = v;
    if (v & 2) return;  // 50 Hz

    if (frameCycle >= BOTTOM_BORDER_FIRST && frameCycle <= BOTTOM_BORDER_LAST) {
        g_displayActive = 1;
        g_bottomBorderOpen = 1;
    }
    if (frameCycle >= TOP_BORDER_FIRST && frameCycle <= TOP_BORDER_LAST) {
        g_displayActive = 1;
        g_topBorderOpen = 1;
    }
    if (frameCycle >= 0 && frameCycle / CYCLES_PER_LINE == 63) g_displayActive = 1;
    if (!g_displayActive || v != 0) return;

    const int32_t lc = frameCycle & (CYCLES_PER_LINE - 1);
    if (one_of(lc, {0x164, 0x174, 0x178, 0x17C, 0x180}))
        video_log_trick(frameCycle, VIDEO_EVENT_LINE_CUT_2);
    else if (lc == RIGHT_BORDER_CYCLE)
        video_log_trick(frameCycle, VIDEO_EVENT_RIGHT_BORDER);
}

void shifter_write_sync_word(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle) {
    shifter_write_sync(address, (value >> 8) & 0xFF, region, frameCycle);
}

void shifter_write_resolution(uint32_t, uint32_t value, const MemRegion*, int32_t frameCycle) {
    const uint8_t v = uint8_t(value & 3);
    if (v == 2) {
        const int32_t lc = frameCycle & (CYCLES_PER_LINE - 1);
        if (one_of(lc, {0x08, 0x0C, 0x10})) {
            video_log_trick(frameCycle, VIDEO_EVENT_LEFT_BORDER);
            return;
        }
        if (one_of(lc, {0xA4, 0xA8, 0xAC, 0xB0})) {
            video_log_trick(frameCycle, VIDEO_EVENT_LINE_CUT_106);
            return;
        }
    }
    g_shifterRegs[0x60] = v;
    video_append_event(frameCycle, VIDEO_EVENT_RESOLUTION, v);
}

void shifter_write_resolution_word(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle) {
    shifter_write_resolution(address, (value >> 8) & 0xFF, region, frameCycle);
}

// ---- video address counter ------------------------------------------------------------

// Counts the bytes fetched since the frame's first display line, one line piece
// per pass, from the previous read onwards.
void video_read_counter(int32_t frameCycle) {
    // Frame cycles stay near one frame; the bound keeps the walk short whatever
    // a caller passes.
    const int32_t cycle = std::clamp(frameCycle, -COUNTER_LEAD, 2 * FRAME_CYCLES);
    const int32_t target = cycle + COUNTER_LEAD;
    int32_t pos = g_counterTime + COUNTER_LEAD;
    if (target <= pos || g_counterRestart) {
        pos = 0;
        g_counterBytes = 0;
        g_counterLine = 0;
        g_counterFirstLine = 63;
        g_counterEndLine = 263;
        g_counterRestart = 0;
    }
    uint32_t base = g_frameVideoBase;
    if (g_topBorderOpen) g_counterFirstLine = 34;
    if (g_bottomBorderOpen) g_counterEndLine = 310;

    while (pos < target) {
        const int32_t lc = pos & (CYCLES_PER_LINE - 1);
        const int32_t step = std::min(CYCLES_PER_LINE - lc, target - pos);
        int32_t ec = (pos + step) & (CYCLES_PER_LINE - 1);
        if (ec == 0) ec = CYCLES_PER_LINE;
        if (g_counterLine >= g_counterFirstLine && g_counterLine < g_counterEndLine) {
            const LineWindow& w = g_lineWindows[g_counterLine];
            if (ec > w.start && lc < w.end) {
                // Two bytes per four cycles; a window that tricks have turned
                // inside out fetches nothing.
                const int32_t cycles = std::min(ec, w.end) - std::max(lc, w.start);
                if (cycles > 0) g_counterBytes += (cycles / 2) & ~1;
            }
        }
        if (g_counterLine >= 310) {
            base = g_videoBase;
            g_counterBytes = 0;
        }
        pos += step;
        g_counterLine = pos / CYCLES_PER_LINE;
    }
    g_videoCounter = base + uint32_t(g_counterBytes);
    g_counterTime = pos - COUNTER_LEAD;
}

uint32_t shifter_read_counter_high(uint32_t, const MemRegion*, int32_t frameCycle) {
    video_read_counter(frameCycle);
    return (g_videoCounter >> 16) & 0xFF;
}
uint32_t shifter_read_counter_mid(uint32_t, const MemRegion*, int32_t frameCycle) {
    video_read_counter(frameCycle);
    return ((g_videoCounter + COUNTER_MID_LEAD) >> 8) & 0xFF;
}
uint32_t shifter_read_counter_low(uint32_t, const MemRegion*, int32_t frameCycle) {
    video_read_counter(frameCycle);
    return g_videoCounter & 0xFF;
}
uint32_t shifter_read_counter_high_word(uint32_t a, const MemRegion* r, int32_t c) {
    return 0xFF00 | shifter_read_counter_high(a, r, c);
}
uint32_t shifter_read_counter_mid_word(uint32_t a, const MemRegion* r, int32_t c) {
    return 0xFF00 | shifter_read_counter_mid(a, r, c);
}
uint32_t shifter_read_counter_low_word(uint32_t a, const MemRegion* r, int32_t c) {
    return 0xFF00 | shifter_read_counter_low(a, r, c);
}

// ---- SHFT chunk ---------------------------------------------------------------------------

// Version 2 adds the renderer's resolution (version 1's is its register's), 3
// the blitter, 4 the blitter as the chip runs it, 5 with its bus, 6 the frame
// under way: the video counter as counted so far, the borders opened, the
// screen copy and the log. The palette and resolution are the renderer's, as
// the frame started; the log's writes are drawn on them at the frame's end.
namespace {

uint32_t g_shftVersion = SHFT_VERSION;

// The counter counts no more than every cycle of the frame's lines at two
// bytes per four cycles.
constexpr int64_t COUNTER_BYTES_MOST = int64_t(VIDEO_FRAME_LINES) * CYCLES_PER_LINE / 2;
constexpr const char* COUNTER = "the video counter's count lies outside the frame";
bool first_line(int64_t line) { return line == 63 || line == 34; }
bool end_line(int64_t line) { return line == 263 || line == 310; }

constexpr SnapField SHFT_FIELDS[] = {
    snap_cell(g_frameVideoBase),
    snap_cell(g_videoBase),
    snap_cell(g_hostPalette),
    snap_bytes(g_shifterRegs),
    snap_cell(g_videoResolution).since(2),
    snap_part(BLITTER_STATE),
    snap_cell(g_counterTime).since(SHFT_FRAME_VERSION).range(-COUNTER_LEAD, 2 * FRAME_CYCLES, COUNTER),
    snap_cell(g_counterBytes).since(SHFT_FRAME_VERSION).range(0, COUNTER_BYTES_MOST, COUNTER),
    snap_cell(g_counterFirstLine).since(SHFT_FRAME_VERSION).only(first_line, COUNTER).or_else(63),
    snap_cell(g_counterEndLine).since(SHFT_FRAME_VERSION).only(end_line, COUNTER).or_else(263),
    snap_cell(g_counterRestart).since(SHFT_FRAME_VERSION).range(0, 1, COUNTER).or_else(1),
    snap_cell(g_videoCounter).since(SHFT_FRAME_VERSION),
    snap_part(VIDEO_FRAME_STATE),
};

void shft_fixup(SnapStage& stage, uint32_t version) {
    if (version < 2) stage.at(g_videoResolution) = stage.at(g_shifterRegs[0x60]);
    stage.at(g_frameVideoBase) &= 0xFFFFFF;
    stage.at(g_videoBase) &= 0xFFFFFE;
    stage.at(g_videoResolution) &= 3;
}

void shft_loaded() {
    g_counterLine = (g_counterTime + COUNTER_LEAD) / CYCLES_PER_LINE;
    video_frame_loaded();
}

constexpr SnapChunk SHFT_CHUNK{1, SHFT_VERSION, SnapLayout(SHFT_FIELDS, shft_fixup), &g_shftVersion,
                               video_frame_capture, shft_loaded};

}  // namespace

bool shifter_save_chunk_shft(SnapshotFile& file) { return snap_save(file, SHFT_CHUNK); }
bool shifter_load_chunk_shft(SnapshotFile& file) { return snap_load(file, SHFT_CHUNK); }
bool video_frame_restored() { return g_shftVersion >= SHFT_FRAME_VERSION; }
