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

constexpr int VIDEO_LOG_CAPACITY = 80130;
constexpr int32_t VIDEO_LOG_END = 0x7FFFFFFF;

extern VideoEvent g_videoEventLog[VIDEO_LOG_CAPACITY + 1];
extern VideoEvent* g_videoLogWrite;
extern int32_t g_videoLogTime;

extern uint32_t g_videoBase;
extern uint32_t g_frameVideoBase;
extern uint8_t g_screenCopy[65536];
extern int32_t g_displayActive;
extern int32_t g_topBorderOpen;
extern int32_t g_bottomBorderOpen;
extern uint8_t g_shifterRegs[256];
extern uint8_t g_videoResolution;

// Frame end: store the end mark, and empty the log for the next frame.
void video_close_log();
void video_clear_log();
void video_render_frame(uint16_t* pixels, const uint8_t* screenCopy, int pitch);
void video_reset_line_windows();

bool shifter_load_chunk_shft(SnapshotFile& file);
bool shifter_save_chunk_shft(SnapshotFile& file);

void blit_run();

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
