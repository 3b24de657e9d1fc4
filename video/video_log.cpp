// The video-event log, the screen-write loggers, the per-line fetch windows
// and the frame under way as a snapshot holds it.
#include "video/video.h"

#include <algorithm>
#include <iterator>

#include "machine/scheduler.h"
#include "machine/snapshot.h"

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

// What each border trick does to the fetch window of its line, by code.
struct TrickWindow {
    int32_t start, end;
};
constexpr TrickWindow TRICK_WINDOWS[] = {
    {0, 88},    // VIDEO_EVENT_RIGHT_BORDER: 204 bytes
    {-52, 0},   // VIDEO_EVENT_LEFT_BORDER: 186 bytes
    {0, -212},  // VIDEO_EVENT_LINE_CUT_106: 54 bytes
    {0, -4},    // VIDEO_EVENT_LINE_CUT_2: 158 bytes
};

constexpr bool is_trick(uint32_t code) {
    return code >= VIDEO_EVENT_RIGHT_BORDER && code <= VIDEO_EVENT_LINE_CUT_2 && code % 2 == 0;
}

// A trick past the frame's lines (the last instruction of a frame running
// over) changes no window.
void change_window(int64_t cycle, uint32_t code) {
    if (cycle < 0 || cycle >= int64_t(VIDEO_FRAME_LINES) * CYCLES_PER_LINE) return;
    const TrickWindow& t = TRICK_WINDOWS[(code - VIDEO_EVENT_RIGHT_BORDER) / 2];
    LineWindow& w = g_lineWindows[cycle / CYCLES_PER_LINE];
    w.start += t.start;
    w.end += t.end;
}

void reset_windows() {
    std::fill(std::begin(g_lineWindows), std::end(g_lineWindows), LineWindow{LINE_WINDOW_START, LINE_WINDOW_END});
}

[[maybe_unused]] const bool s_windowsReady = (reset_windows(), true);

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

// A trick that a full log drops changes no window either: the picture and the
// counter see the same tricks, as they do after a snapshot load.
void video_log_trick(int32_t frameCycle, uint32_t code) {
    if (video_append_event(frameCycle, code, 0)) change_window(frameCycle, code);
}

void video_reset_line_windows() {
    reset_windows();
    g_counterRestart = 1;
    // The machine frame has just copied the screen from this base.
    g_screenCopyBase = g_frameVideoBase & RAM_ADDRESS_MASK;
}

// ---- the frame under way, in the SHFT chunk ---------------------------------------

namespace {

uint32_t g_videoLogCount = 0;  // the log's records, as the chunk holds them

// Records of a frame's writes lie within the frame, or as far past it as its
// last instruction and the screen writes moved on a bus access each reach.
constexpr int64_t LOG_TIME_FIRST = -CYCLES_PER_FRAME;
constexpr int64_t LOG_TIME_LAST = 2 * int64_t(CYCLES_PER_FRAME) + int64_t(MIN_SCREEN_WRITE_DELTA) * VIDEO_LOG_ROOM;

// A record that one of the writers makes: its code, the data a screen write
// carries in the code's upper half, and its value.
bool record_made(const VideoEvent& e) {
    const uint32_t code = e.code & 0xFFFF, data = e.code >> 16, value = uint32_t(e.value);
    if (code == VIDEO_EVENT_RAM_WORD) return value <= RAM_ADDRESS_MASK;
    if (code == VIDEO_EVENT_RAM_BYTE) return data <= 0xFF && value <= RAM_ADDRESS_MASK;
    if (data != 0) return false;
    if (code < VIDEO_EVENT_VIDEO_POINTER) return code % 2 == 0 && value <= 0xFFFF;
    if (code == VIDEO_EVENT_VIDEO_POINTER) return value <= RAM_ADDRESS_MASK;
    if (code == VIDEO_EVENT_RESOLUTION) return value <= 3;
    return is_trick(code) && value == 0;
}

const char* frame_check(const SnapStage& stage, uint32_t version) {
    if (version < SHFT_FRAME_VERSION) return nullptr;
    const VideoEvent* r = &stage.at(g_videoEventLog[0]);
    const uint32_t records = stage.at(g_videoLogCount);
    int64_t time = 0;
    for (uint32_t i = 0; i < records; ++i) {
        time += r[i].delta;
        if (r[i].delta == VIDEO_LOG_END || time < LOG_TIME_FIRST || time > LOG_TIME_LAST)
            return "a record of the frame's video log lies outside the frame";
        if (!record_made(r[i])) return "the frame's video log holds a record that no write makes";
    }
    return nullptr;
}

constexpr const char* FLAG = "a border flag of the frame is neither 0 nor 1";
constexpr const char* TOO_MANY = "the frame's video log holds more records than it has room for";
constexpr SnapField FRAME_FIELDS[] = {
    snap_cell(g_displayActive).since(SHFT_FRAME_VERSION).range(0, 1, FLAG),
    snap_cell(g_topBorderOpen).since(SHFT_FRAME_VERSION).range(0, 1, FLAG),
    snap_cell(g_bottomBorderOpen).since(SHFT_FRAME_VERSION).range(0, 1, FLAG),
    snap_cell(g_screenCopyBase)
        .since(SHFT_FRAME_VERSION)
        .range(0, RAM_ADDRESS_MASK, "the screen copy's base lies outside the RAM area"),
    snap_bytes(g_screenCopy).since(SHFT_FRAME_VERSION).packed(),
    snap_list(g_videoLogCount, g_videoEventLog, TOO_MANY)
        .since(SHFT_FRAME_VERSION)
        .range(0, VIDEO_LOG_ROOM, TOO_MANY)
        .packed(),
};

}  // namespace

const SnapLayout VIDEO_FRAME_STATE(FRAME_FIELDS, nullptr, frame_check);

void video_frame_capture() {
    g_videoLogCount = cursor_within(VIDEO_LOG_ROOM) ? uint32_t(g_videoLogWrite - g_videoEventLog) : VIDEO_LOG_ROOM;
}

// The log's time and the line windows follow from its records: the windows
// are what the frame's logged tricks made them.
void video_frame_loaded() {
    g_videoLogWrite = g_videoEventLog + std::min<uint32_t>(g_videoLogCount, VIDEO_LOG_ROOM);
    reset_windows();
    int64_t time = 0;
    for (const VideoEvent* r = g_videoEventLog; r < g_videoLogWrite; ++r) {
        time += r->delta;
        if (is_trick(r->code)) change_window(time, r->code);
    }
    g_videoLogTime = int32_t(time);
}
