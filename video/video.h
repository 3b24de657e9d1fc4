// Video: the shifter and memory-configuration registers, the cycle-stamped
// video-event log, the frame renderer and the STE blitter.
#pragma once

#include <cstdint>

#include "machine/memory.h"

struct SnapshotFile;
struct SnapLayout;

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
// Restores every line's window, restarts the counter and latches the screen
// copy's base: call right after the screen copy is taken.
void video_reset_line_windows();
// A border trick (codes VIDEO_EVENT_RIGHT_BORDER to VIDEO_EVENT_LINE_CUT_2) at
// `frameCycle`: its record is appended and, when the log had room for it, its
// line's window changes by it.
void video_log_trick(int32_t frameCycle, uint32_t code);

// From this version on a SHFT chunk holds the frame under way: the borders it
// opened, its screen copy with its base and the log of what it still has to
// draw, so that a save at any cycle goes on with the frame the program set.
constexpr uint32_t SHFT_FRAME_VERSION = 6;
extern const SnapLayout VIDEO_FRAME_STATE;
// Before a save: the log's count of records. After a load: the log's write
// position and time, and the line windows its tricks made.
void video_frame_capture();
void video_frame_loaded();
// The last SHFT chunk loaded held its frame: its log and screen copy stand
// (an older one leaves the machine to take the screen from the loaded RAM).
bool video_frame_restored();

bool shifter_load_chunk_shft(SnapshotFile& file);
bool shifter_save_chunk_shft(SnapshotFile& file);

// STE blitter: the chip's transfer (end masks, skew with FXSR/NFSR, halftone
// with HOP, line number, smudge), its live registers showing where it stands.
// It is a bus master: a write that sets the busy bit starts a transfer, and
// the blitter takes the bus after that instruction. In HOG mode it keeps the
// bus until the transfer ends; otherwise it and the processor take turns of
// BLIT_TURN_ACCESSES accesses. Every access takes BLIT_ACCESS_CYCLES cycles.
// While it holds the bus the processor waits and the scheduler lets time pass.
constexpr int32_t BLIT_ACCESS_CYCLES = 4;
constexpr int32_t BLIT_TURN_ACCESSES = 64;
// The longest word: the extra first read FXSR asks for, the source read, the
// destination read and the write.
constexpr int32_t BLIT_WORD_MOST_ACCESSES = 4;

// The register image of $FF8A00-$FF8AFF, as a program reads it.
extern uint8_t g_blitterRegs[256];

// A program's write of a blitter register (size 1 or 2 bytes at `address`).
void blit_write(uint32_t address, uint32_t value, int size, int32_t frameCycle);
// Stops a transfer in progress and clears the busy bit (the reset line).
void blit_reset();
// Reads of the blitter page on the STE: the register image.
uint32_t blit_read_byte(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t blit_read_word(uint32_t address, const MemRegion* region, int32_t frameCycle);

// Who has the bus while a transfer is pending. `clock` is, while the blitter
// holds the bus, the cycle its accesses have reached; while the processor has
// its turn, the cycle at which the blitter takes the bus back.
struct BlitBus {
    bool pending;      // a transfer is in progress: busy set, the done line high
    bool holdsBus;
    int32_t clock;     // frame cycle
    int32_t turnLeft;  // accesses left of the blitter's turn (shared mode); a word started is finished
};
extern BlitBus g_blitBus;

// The scheduler's side of the bus, called only while a transfer is pending.
// At `now`: the blitter takes the bus back when the processor's turn is over,
// hands it over when its own turn is over, or ends the transfer when its last
// access is done.
void blit_bus_settle(int32_t now);
// While the blitter holds the bus: its words from its clock up to `until` (at
// least one), fewer when its turn or the transfer ends first. Its clock moves on.
void blit_bus_work(int32_t until);
// Rebases the bus times by one frame (at the frame end).
void blit_new_frame();

// The blitter's part of the SHFT chunk: its registers, what it holds beyond
// them (the words per line, the source buffer) and its bus.
extern const SnapLayout BLITTER_STATE;

// Screen-write loggers (entry 0 of the byte and word write lists).
void video_log_byte_write(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void video_log_word_write(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
// A word another bus master stored into RAM at `address`, inside the window
// (entry 0 of the word write list): logged as the processor's screen writes are.
void video_log_bus_word(uint32_t address, uint16_t value, int32_t frameCycle);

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
