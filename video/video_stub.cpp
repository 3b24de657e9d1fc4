// Placeholder of the video subsystem until it is built: stores registers only.
#include "video/video.h"

#include <cstring>

// Stands in for the video hardware with globals, register handlers and frame entry points that do
// little more than store bytes. Register writes land in a 256-byte array indexed by the low
// address byte, which the general reads return, while counter reads give constants. The two high
// base bytes also feed g_videoBase. Screen writes reach RAM but append no event here.
VideoEvent g_videoEventLog[VIDEO_LOG_CAPACITY + 1];
VideoEvent* g_videoLogWrite = g_videoEventLog;
int32_t g_videoLogTime = 0;
uint32_t g_videoBase = 0;
uint32_t g_frameVideoBase = 0;
uint8_t g_screenCopy[65536];
int32_t g_displayActive = 0;
int32_t g_topBorderOpen = 0;
int32_t g_bottomBorderOpen = 0;
uint8_t g_shifterRegs[256];
uint8_t g_videoResolution = 0;

// The mark goes into the slot at the cursor, which does not move, so closing again rewrites the
// same slot.
void video_close_log() { g_videoLogWrite->delta = VIDEO_LOG_END; }
void video_clear_log() {
    g_videoLogWrite = g_videoEventLog;
    g_videoLogTime = 0;
}
void video_render_frame(uint16_t*, const uint8_t*, int) {}
void video_reset_line_windows() {}
// Both chunk hooks report success without touching the file, so a load leaves the registers and
// the base as they were.
bool shifter_load_chunk_shft(SnapshotFile&) { return true; }
bool shifter_save_chunk_shft(SnapshotFile&) { return true; }
void blit_run() {}

// The handler must store the byte itself; the cycle is ignored because no record is made.
void video_log_byte_write(uint32_t address, uint32_t value, const MemRegion*, int32_t) {
    ram_write_byte(address, uint8_t(value));
}
void video_log_word_write(uint32_t address, uint32_t value, const MemRegion*, int32_t) {
    ram_write_word(address, uint16_t(value));
}

static uint8_t s_config = 0;
uint32_t mmu_read_config(uint32_t, const MemRegion*, int32_t) { return s_config; }
// The upper byte reads as ones: a config of 0x05 gives 0xFF05.
uint32_t mmu_read_config_word(uint32_t, const MemRegion*, int32_t) { return 0xFF00 | s_config; }
void mmu_write_config(uint32_t, uint32_t v, const MemRegion*, int32_t) { s_config = uint8_t(v); }
uint32_t shifter_read_byte(uint32_t a, const MemRegion*, int32_t) { return g_shifterRegs[a & 0xFF]; }
// Clearing bit 0 keeps the second index at 0xFF or below, and the even byte becomes the high half.
uint32_t shifter_read_word(uint32_t a, const MemRegion*, int32_t) {
    return uint32_t(g_shifterRegs[a & 0xFE]) << 8 | g_shifterRegs[(a & 0xFE) + 1];
}
uint32_t shifter_read_counter_high(uint32_t, const MemRegion*, int32_t) { return 0; }
uint32_t shifter_read_counter_mid(uint32_t, const MemRegion*, int32_t) { return 0; }
uint32_t shifter_read_counter_low(uint32_t, const MemRegion*, int32_t) { return 0; }
uint32_t shifter_read_counter_high_word(uint32_t, const MemRegion*, int32_t) { return 0xFF00; }
uint32_t shifter_read_counter_mid_word(uint32_t, const MemRegion*, int32_t) { return 0xFF00; }
uint32_t shifter_read_counter_low_word(uint32_t, const MemRegion*, int32_t) { return 0xFF00; }
uint32_t shifter_read_base_low(uint32_t, const MemRegion*, int32_t) { return 0xFF; }
uint32_t shifter_read_base_low_word(uint32_t, const MemRegion*, int32_t) { return 0xFFFF; }
// Replaces bits 16-23 and keeps the low 16: base 0x012300 with 0x07 written becomes 0x072300.
void shifter_write_base_high(uint32_t, uint32_t v, const MemRegion*, int32_t) {
    g_shifterRegs[1] = uint8_t(v);
    g_videoBase = (g_videoBase & 0x00FFFF) | (v & 0xFF) << 16;
}
// Replaces bits 8-15 only: 0x072300 with 0x45 written becomes 0x074500.
void shifter_write_base_mid(uint32_t, uint32_t v, const MemRegion*, int32_t) {
    g_shifterRegs[3] = uint8_t(v);
    g_videoBase = (g_videoBase & 0xFF00FF) | (v & 0xFF) << 8;
}
void shifter_write_base_low(uint32_t, uint32_t, const MemRegion*, int32_t) {}
void shifter_write_counter_high(uint32_t, uint32_t, const MemRegion*, int32_t) {}
void shifter_write_counter_mid(uint32_t, uint32_t, const MemRegion*, int32_t) {}
void shifter_write_counter_low(uint32_t, uint32_t, const MemRegion*, int32_t) {}
void shifter_write_sync(uint32_t a, uint32_t v, const MemRegion*, int32_t) { g_shifterRegs[a & 0xFF] = uint8_t(v); }
// Only the upper half of the word is kept, at the even index: 0x0200 stores 0x02.
void shifter_write_sync_word(uint32_t a, uint32_t v, const MemRegion*, int32_t) { g_shifterRegs[a & 0xFE] = uint8_t(v >> 8); }
void shifter_write_resolution(uint32_t a, uint32_t v, const MemRegion*, int32_t) { g_shifterRegs[a & 0xFF] = uint8_t(v); }
void shifter_write_resolution_word(uint32_t a, uint32_t v, const MemRegion*, int32_t) { g_shifterRegs[a & 0xFE] = uint8_t(v >> 8); }
// Setting bit 0 sends a byte for either half of a word to the odd index, so 0x40 and 0x41 both
// store at 0x41.
void shifter_write_byte(uint32_t a, uint32_t v, const MemRegion*, int32_t) { g_shifterRegs[(a & 0xFF) | 1] = uint8_t(v); }
void shifter_write_palette_byte(uint32_t a, uint32_t v, const MemRegion*, int32_t) { g_shifterRegs[a & 0xFF] = uint8_t(v); }
// High byte first, matching shifter_read_word: 0x0777 is stored as 0x07, 0x77 and reads back
// whole.
void shifter_write_palette_word(uint32_t a, uint32_t v, const MemRegion*, int32_t) {
    g_shifterRegs[a & 0xFE] = uint8_t(v >> 8);
    g_shifterRegs[(a & 0xFE) + 1] = uint8_t(v);
}
