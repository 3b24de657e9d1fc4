// Video: the shifter and memory-configuration registers, the cycle-stamped
// video-event log, the frame renderer and the STE blitter.
#pragma once

#include <cstdint>

#include "machine/memory.h"

struct SnapshotFile;

// One record of the video log: cycles since the previous record, what changed
// (for a screen write the written byte or word in the code's upper half), value.
struct VideoEvent {
    int32_t delta;
    uint32_t code;
    int32_t value;
};
static_assert(sizeof(VideoEvent) == 12);

// Room for records; one more slot always holds the end mark.
constexpr int VIDEO_LOG_CAPACITY = 80130;
constexpr int VIDEO_LOG_ROOM = VIDEO_LOG_CAPACITY;
constexpr int32_t VIDEO_LOG_END = 0x7FFFFFFF;
constexpr int32_t MIN_SCREEN_WRITE_DELTA = 4;

// Event codes (even; the renderer's handler is code / 2 of the low half).
constexpr uint32_t VIDEO_EVENT_PALETTE = 0;  // 0..30: entry code / 2
constexpr uint32_t VIDEO_EVENT_VIDEO_POINTER = 32;  // value: RAM offset, never a host address
constexpr uint32_t VIDEO_EVENT_RESOLUTION = 34;
constexpr uint32_t VIDEO_EVENT_RIGHT_BORDER = 36;
constexpr uint32_t VIDEO_EVENT_LEFT_BORDER = 38;
constexpr uint32_t VIDEO_EVENT_LINE_CUT_106 = 40;
constexpr uint32_t VIDEO_EVENT_LINE_CUT_2 = 42;
constexpr uint32_t VIDEO_EVENT_RAM_BYTE = 46;
constexpr uint32_t VIDEO_EVENT_RAM_WORD = 48;

extern VideoEvent g_videoEventLog[VIDEO_LOG_CAPACITY + 1];
extern VideoEvent* g_videoLogWrite;
extern int32_t g_videoLogTime;

// Appends one record at frame cycle `now` (shifter writers: the delta is taken
// as it comes). Dropped when the log is full. Returns false when dropped.
bool video_append_event(int32_t now, uint32_t code, int32_t value);

extern uint32_t g_videoBase;
extern uint32_t g_frameVideoBase;
extern uint8_t g_screenCopy[65536];
// RAM offset the screen copy was taken from (latched when the line windows are
// reset at the frame end); screen-write records are placed relative to it.
extern uint32_t g_screenCopyBase;
extern int32_t g_displayActive;
extern int32_t g_topBorderOpen;
extern int32_t g_bottomBorderOpen;
extern uint8_t g_shifterRegs[256];
extern uint8_t g_videoResolution;
extern uint8_t g_memoryConfig;

// Per-line window of screen fetches, in line cycles, as the video counter sees it.
struct LineWindow {
    int32_t start;
    int32_t end;
};
constexpr int VIDEO_FRAME_LINES = 313;
constexpr int32_t LINE_WINDOW_START = 96;
constexpr int32_t LINE_WINDOW_END = 416;
extern LineWindow g_lineWindows[VIDEO_FRAME_LINES];

// Video address counter state (read by the counter registers).
extern uint32_t g_videoCounter;
extern int32_t g_counterRestart;
constexpr int32_t COUNTER_LEAD = 20;
constexpr int32_t COUNTER_MID_LEAD = 10;
void video_read_counter(int32_t frameCycle);

// Colour and bitplane tables (built once, at program start).
extern uint16_t g_colourToRgb565[65536];
extern uint32_t g_hostPalette[16];
extern uint32_t g_mediumEvenBits[256];
extern uint32_t g_mediumOddBits[256];
void video_build_colour_table();
void video_build_plane_tables();

// Frame end: store the end mark, and empty the log for the next frame.
void video_close_log();
void video_clear_log();
// Draws the frame's 300 lines into the 800x600 RGB565 host frame. A null
// pointer (host frame not locked) replays the log without drawing, so palette
// and resolution changes of the frame are kept. `frameGeneration` numbers the
// host's write lock of this frame (0: unknown); when it directly follows the
// previous call's, with the same pixels, pitch and line mode, the frame still
// holds that call's picture and the lines whose inputs did not change are left
// as they are.
void video_render_frame(uint16_t* pixels, const uint8_t* screenCopy, int pitch, uint64_t frameGeneration = 0);
// Restores every line's window, restarts the counter, latches the screen copy's
// base and the blitter's frame budget: call right after the screen copy is taken.
void video_reset_line_windows();

bool shifter_load_chunk_shft(SnapshotFile& file);
bool shifter_save_chunk_shft(SnapshotFile& file);

// STE blitter: the chip's transfer (end masks, skew with FXSR/NFSR, halftone
// with HOP, line number, smudge), its live registers showing where it stands.
// A transfer moves at most BLIT_MAX_WORDS words, and the frame's transfers
// together at most what the bus carries in a frame, one word per
// BLIT_CYCLES_PER_WORD cycles; a transfer cut short by that budget keeps its
// busy bit set and goes on at the start of the next frame.
constexpr uint32_t BLIT_MAX_WORDS = 1u << 22;
constexpr uint32_t BLIT_CYCLES_PER_WORD = 4;
// Starts a transfer from the registers, or lets the one in progress go on from
// where the registers now stand. A Y count of 0 moves nothing.
void blit_run();
// Restores the frame's budget and goes on with a transfer in progress (called
// at every frame end); one whose busy bit the program cleared stops there.
void blit_new_frame();
// Stops a transfer in progress and clears the busy bit (the reset line).
void blit_reset();
// The program wrote the X count: it is the count each line starts from (the
// register itself then counts the words left in the line).
void blit_x_count_written();
// Reads of the blitter page on the STE: the register image.
uint32_t blit_read_byte(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t blit_read_word(uint32_t address, const MemRegion* region, int32_t frameCycle);

// What the chip holds beyond its register image.
struct BlitTransfer {
    uint32_t xReload;      // words per line the X count reloads with, 1-65536
    uint32_t buffer;       // the 32-bit source buffer
    uint32_t wordsLeft;    // of the transfer's BLIT_MAX_WORDS
    uint32_t primeSource;  // 1: a resumed older copy reads its word first (never saved)
};
// The blitter as the SHFT chunk carries it after the shifter's own state.
struct BlitterState {
    uint8_t regs[256];
    uint32_t frameBudget;  // words the frame still allows
    uint32_t active;  // 1 while a transfer is in progress
    BlitTransfer transfer;
};
void blit_write_state(SnapshotFile& file);
// Reads and checks a state of a SHFT chunk of `version` (3: a plain word copy's
// latched transfer, resumed as the chip runs it); false (nothing applied
// anywhere, the reason in file.why) when the file is short or the state is not
// one the blitter can be in.
bool blit_read_state(SnapshotFile& file, uint32_t version, BlitterState& out);
// The live registers with no transfer in progress, for a chunk without a blitter.
BlitterState blit_state_without_transfer();
void blit_set_state(const BlitterState& state);

// Screen-write loggers (entry 0 of the byte and word write lists).
void video_log_byte_write(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void video_log_word_write(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);

// Register handlers of pages $FF80 and $FF82.
uint32_t mmu_read_config(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t mmu_read_config_word(uint32_t address, const MemRegion* region, int32_t frameCycle);
void mmu_write_config(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
uint32_t shifter_read_byte(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t shifter_read_word(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t shifter_read_counter_high(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t shifter_read_counter_mid(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t shifter_read_counter_low(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t shifter_read_counter_high_word(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t shifter_read_counter_mid_word(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t shifter_read_counter_low_word(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t shifter_read_base_low(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t shifter_read_base_low_word(uint32_t address, const MemRegion* region, int32_t frameCycle);
void shifter_write_base_high(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void shifter_write_base_mid(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void shifter_write_base_low(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void shifter_write_counter_high(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void shifter_write_counter_mid(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void shifter_write_counter_low(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void shifter_write_sync(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void shifter_write_sync_word(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void shifter_write_resolution(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void shifter_write_resolution_word(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void shifter_write_byte(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void shifter_write_palette_byte(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void shifter_write_palette_word(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
