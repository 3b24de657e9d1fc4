// The video-event log, the screen-write loggers and the per-line fetch windows.
#include "video/video.h"

#include <algorithm>
#include <iterator>

VideoEvent g_videoEventLog[VIDEO_LOG_CAPACITY + 1];
VideoEvent* g_videoLogWrite = g_videoEventLog;
int32_t g_videoLogTime = 0;

uint32_t g_videoBase = 0;
uint32_t g_frameVideoBase = 0;
uint8_t g_screenCopy[65536];
uint32_t g_screenCopyBase = 0;
int32_t g_displayActive = 0;
int32_t g_topBorderOpen = 0;
int32_t g_bottomBorderOpen = 0;

LineWindow g_lineWindows[VIDEO_FRAME_LINES];

namespace {

[[maybe_unused]] const bool s_windowsReady = [] {
    std::fill(std::begin(g_lineWindows), std::end(g_lineWindows), LineWindow{LINE_WINDOW_START, LINE_WINDOW_END});
    return true;
}();

// The last slot is kept for the end mark, so a full log still ends.
inline bool cursor_within(uintptr_t limit) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(g_videoLogWrite);
    const uintptr_t first = reinterpret_cast<uintptr_t>(g_videoEventLog);
    return p >= first && p <= first + limit * sizeof(VideoEvent) && (p - first) % sizeof(VideoEvent) == 0;
}
inline bool log_has_room() { return cursor_within(VIDEO_LOG_ROOM - 1); }

inline void store_record(int32_t delta, uint32_t code, int32_t value) {
    VideoEvent* r = g_videoLogWrite;
    r->delta = delta;
    r->code = code;
    r->value = value;
    g_videoLogWrite = r + 1;
    g_videoLogTime += delta;
}

// A screen write reported at the cycle of the previous record (a long write,
// a MOVEM) is placed a bus access later, so that replay keeps the writes apart.
inline void log_screen_write(uint32_t code, uint32_t address, int32_t now) {
    if (!log_has_room()) return;
    int32_t delta = now - g_videoLogTime;
    if (delta <= 0) delta = MIN_SCREEN_WRITE_DELTA;
    store_record(delta, code, int32_t(address & RAM_ADDRESS_MASK));
}

}  // namespace

bool video_append_event(int32_t now, uint32_t code, int32_t value) {
    if (!log_has_room()) return false;
    store_record(now - g_videoLogTime, code, value);
    return true;
}

void video_close_log() {
    if (!cursor_within(VIDEO_LOG_ROOM)) g_videoLogWrite = g_videoEventLog + VIDEO_LOG_ROOM;
    g_videoLogWrite->delta = VIDEO_LOG_END;
}

void video_clear_log() {
    g_videoLogWrite = g_videoEventLog;
    g_videoLogTime = 0;
}

// The handlers store into RAM themselves: the window may cover addresses that no
// plain RAM entry does (0-7), and the debugger's edits reach only this entry.
void video_log_byte_write(uint32_t address, uint32_t value, const MemRegion*, int32_t frameCycle) {
    const uint8_t b = uint8_t(value);
    ram_write_byte(address, b);
    log_screen_write(uint32_t(b) << 16 | VIDEO_EVENT_RAM_BYTE, address, frameCycle);
}

void video_log_word_write(uint32_t address, uint32_t value, const MemRegion*, int32_t frameCycle) {
    const uint16_t w = uint16_t(value);
    ram_write_word(address, w);
    log_screen_write(uint32_t(w) << 16 | VIDEO_EVENT_RAM_WORD, address, frameCycle);
}

void video_log_bus_word(uint32_t address, uint16_t value, int32_t frameCycle) {
    log_screen_write(uint32_t(value) << 16 | VIDEO_EVENT_RAM_WORD, address, frameCycle);
}

void video_reset_line_windows() {
    std::fill(std::begin(g_lineWindows), std::end(g_lineWindows), LineWindow{LINE_WINDOW_START, LINE_WINDOW_END});
    g_counterRestart = 1;
    // The machine frame has just copied the screen from this base.
    g_screenCopyBase = g_frameVideoBase & RAM_ADDRESS_MASK;
}
