// Frame renderer: walks the frame's cycles in step with the video-event log and
// draws 300 lines of 400 pixel pairs from the screen copy.
//
// One visible cycle is one 32-bit pair of RGB565 host pixels. Every line is 512
// cycles: 56 of blanking, 400 visible, 56 of blanking. The drawing position and
// the time of the next record are absolute frame cycles; a record is due when
// its time lies before the drawing position.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "ui/settings.h"
#include "video/video.h"

namespace {

constexpr int64_t PICTURE_START = 10752;  // 21 lines into the frame
constexpr int PICTURE_LINES = 300;
constexpr int64_t LINE_CYCLES = 512;
constexpr int64_t BLANKING = 56;
constexpr int LINE_PAIRS = 400;
constexpr int LINE_BYTES = LINE_PAIRS * 4;
constexpr int64_t NEVER = INT64_MAX / 4;
constexpr uint32_t COPY_MASK = 0xFFFE;             // word offsets inside the 64 KB copy
constexpr uint32_t RAM_WORD_MASK = RAM_ADDRESS_MASK & ~1u;

using LineRoutine = void (*)();
using EventHandler = void (*)(const VideoEvent&);

const VideoEvent* g_videoLogRead;
int64_t g_videoDrawPos;  // frame cycle of the drawing position
int64_t g_videoDueTime;  // frame cycle of the record at g_videoLogRead

// The read position is an offset into the copy or, after a video-pointer record,
// into RAM; every word is read through the mask, so no trick reads outside.
const uint8_t* g_videoReadBase;
uint32_t g_videoReadMask;
uint32_t g_videoReadPointer;

int32_t g_videoLineByteAdjust;
int32_t g_videoLineBlocks;
int32_t g_videoBorderCycles;
int32_t g_videoLineCut;
uint32_t g_videoBlockPixels[2];

alignas(64) uint32_t g_videoLineBuffer[LINE_PAIRS];
alignas(64) uint32_t g_videoHalfLine[LINE_PAIRS];
uint32_t* g_videoPixelOut;
uint32_t* const g_videoLineLimit = g_videoLineBuffer + LINE_PAIRS;

uint8_t* g_videoHostLine;
ptrdiff_t g_videoPitch;
LineRoutine g_videoLineOutput;

// ---- record handlers -------------------------------------------------------------

void video_event_palette(const VideoEvent& e) {
    g_hostPalette[(e.code >> 1) & 15] = g_colourToRgb565[uint32_t(e.value) & 0xFFFF] * 0x10001u;
}

void video_event_set_pointer(const VideoEvent& e) {
    if (!g_ramHost) return;
    g_videoReadBase = g_ramHost;
    g_videoReadMask = RAM_WORD_MASK;
    g_videoReadPointer = uint32_t(e.value);
}

void video_event_resolution(const VideoEvent& e) { g_videoResolution = uint8_t(e.value & 3); }

void video_event_right_border(const VideoEvent&) {
    if (g_videoLineCut) return;
    g_videoLineByteAdjust += 28;
    g_videoLineBlocks += 2;
    g_videoBorderCycles = 0;
}

void video_event_left_border(const VideoEvent&) {
    g_videoLineBlocks += 2;
    g_videoReadPointer += 8;
    g_videoLineByteAdjust += 2;
    g_videoBorderCycles = 0;
}

void video_event_line_cut_106(const VideoEvent&) {
    g_videoLineByteAdjust -= 106;
    g_videoLineCut = 1;
}

void video_event_line_cut_2(const VideoEvent&) {
    g_videoLineByteAdjust -= 2;
    g_videoLineCut = 1;
}

inline uint32_t copy_offset(const VideoEvent& e) { return (uint32_t(e.value) - g_screenCopyBase) & 0xFFFF; }

void video_event_screen_byte(const VideoEvent& e) { g_screenCopy[copy_offset(e) ^ 1] = uint8_t(e.code >> 16); }

void video_event_screen_word(const VideoEvent& e) {
    const uint32_t offset = copy_offset(e);
    const uint16_t word = uint16_t(e.code >> 16);
    if ((offset & 1) == 0) {
        host_write_u16(g_screenCopy + offset, word);
    } else {  // only a misaligned base gets here; keep both bytes inside the copy
        g_screenCopy[offset ^ 1] = uint8_t(word >> 8);
        g_screenCopy[((offset + 1) & 0xFFFF) ^ 1] = uint8_t(word);
    }
}

constexpr EventHandler EVENT_HANDLERS[] = {
    video_event_palette,      video_event_palette,     video_event_palette,      video_event_palette,
    video_event_palette,      video_event_palette,     video_event_palette,      video_event_palette,
    video_event_palette,      video_event_palette,     video_event_palette,      video_event_palette,
    video_event_palette,      video_event_palette,     video_event_palette,      video_event_palette,
    video_event_set_pointer,  video_event_resolution,  video_event_right_border, video_event_left_border,
    video_event_line_cut_106, video_event_line_cut_2,  nullptr,                  video_event_screen_byte,
    video_event_screen_word,
};
constexpr uint32_t EVENT_HANDLER_COUNT = sizeof EVENT_HANDLERS / sizeof EVENT_HANDLERS[0];

// Applies the record at the read position and makes the next one current; the
// end mark is never passed.
inline void apply_record() {
    const VideoEvent* r = g_videoLogRead;
    const uint32_t index = (r->code & 0xFFFF) >> 1;
    if (index < EVENT_HANDLER_COUNT && EVENT_HANDLERS[index]) EVENT_HANDLERS[index](*r);
    ++r;
    g_videoLogRead = r;
    g_videoDueTime = r->delta == VIDEO_LOG_END ? NEVER : g_videoDueTime + r->delta;
}

inline void apply_due_records() {
    while (g_videoDueTime < g_videoDrawPos) apply_record();
}

// ---- pixel output (clipped to the line's 400 pairs) --------------------------------

inline void put_pair(uint32_t pair) {
    if (g_videoPixelOut < g_videoLineLimit) *g_videoPixelOut++ = pair;
}

inline void fill_pairs(int64_t n) {
    const uint32_t colour = g_hostPalette[0];
    const int64_t room = g_videoLineLimit - g_videoPixelOut;
    uint32_t* out = g_videoPixelOut;
    for (int64_t i = std::min(n, room); i > 0; --i) *out++ = colour;
    g_videoPixelOut = out;
}

inline uint16_t read_screen_word(uint32_t offset) {
    return host_read_u16(g_videoReadBase + (offset & g_videoReadMask));
}

// Four plane words -> sixteen 4-bit colour indices, pixel k in nibble k.
inline void decode_low(uint32_t offset) {
    const uint32_t* p0 = g_planeToPixels[read_screen_word(offset)];
    const uint32_t* p1 = g_planeToPixels[read_screen_word(offset + 2)];
    const uint32_t* p2 = g_planeToPixels[read_screen_word(offset + 4)];
    const uint32_t* p3 = g_planeToPixels[read_screen_word(offset + 6)];
    g_videoBlockPixels[0] = p0[0] | p1[0] << 1 | p2[0] << 2 | p3[0] << 3;
    g_videoBlockPixels[1] = p0[1] | p1[1] << 1 | p2[1] << 2 | p3[1] << 3;
}

inline void draw_low_pixels(int first, int count) {
    for (int k = first; k < first + count; ++k)
        put_pair(g_hostPalette[(g_videoBlockPixels[k >> 3] >> (4 * (k & 7))) & 15]);
}

inline void draw_low_block_whole() {
    if (g_videoLineLimit - g_videoPixelOut < 16) return draw_low_pixels(0, 16);
    uint32_t* out = g_videoPixelOut;
    const uint32_t a = g_videoBlockPixels[0], b = g_videoBlockPixels[1];
    for (int k = 0; k < 8; ++k) out[k] = g_hostPalette[(a >> (4 * k)) & 15];
    for (int k = 0; k < 8; ++k) out[8 + k] = g_hostPalette[(b >> (4 * k)) & 15];
    g_videoPixelOut = out + 16;
}

// Medium resolution: group g of a block shows plane bytes +0/+2, +1/+3, +4/+6, +5/+7.
inline void draw_medium_group(int g) {
    const uint32_t offset = g_videoReadPointer + uint32_t(g >> 1) * 4;
    const uint32_t w0 = read_screen_word(offset), w1 = read_screen_word(offset + 2);
    const uint32_t b0 = (g & 1) ? w0 & 0xFF : w0 >> 8;
    const uint32_t b1 = (g & 1) ? w1 & 0xFF : w1 >> 8;
    const uint32_t fields = g_mediumEvenBits[b0] | g_mediumOddBits[b1];
    for (int j = 0; j < 4; ++j) {
        const uint32_t left = g_hostPalette[(fields >> (4 * j)) & 3] & 0xFFFF;
        const uint32_t right = g_hostPalette[(fields >> (4 * j + 2)) & 3] & 0xFFFF;
        put_pair(left | right << 16);
    }
}

// ---- line parts -----------------------------------------------------------------------

// Border colour for n cycles, with each record applied before the first pair at
// or after its cycle.
void border_segment(int64_t n) {
    const int64_t end = g_videoDrawPos + n;
    while (g_videoDueTime < end) {
        if (g_videoDueTime > g_videoDrawPos) {
            fill_pairs(g_videoDueTime - g_videoDrawPos);
            g_videoDrawPos = g_videoDueTime;
        }
        apply_record();
    }
    fill_pairs(end - g_videoDrawPos);
    g_videoDrawPos = end;
}

// Inside a block a record takes effect from its 4-cycle group; one record per group.
void low_block() {
    decode_low(g_videoReadPointer);
    if (g_videoDueTime - g_videoDrawPos >= 16) {
        draw_low_block_whole();
        g_videoDrawPos += 16;
        return;
    }
    for (int g = 0; g < 4; ++g) {
        g_videoDrawPos += 4;
        if (g_videoDueTime < g_videoDrawPos) apply_record();
        draw_low_pixels(4 * g, 4);
    }
}

void medium_block() {
    if (g_videoDueTime - g_videoDrawPos >= 16) {
        for (int g = 0; g < 4; ++g) draw_medium_group(g);
        g_videoDrawPos += 16;
        return;
    }
    for (int g = 0; g < 4; ++g) {
        g_videoDrawPos += 4;
        if (g_videoDueTime < g_videoDrawPos) apply_record();
        draw_medium_group(g);
    }
}

void border_line(int64_t lineStart) {
    g_videoPixelOut = g_videoLineBuffer;
    g_videoDrawPos = lineStart + BLANKING;
    apply_due_records();
    border_segment(LINE_PAIRS);
    g_videoDrawPos = lineStart + LINE_CYCLES;
    g_videoLineOutput();
}

void display_line(int64_t lineStart) {
    g_videoPixelOut = g_videoLineBuffer;
    g_videoLineByteAdjust = 0;
    g_videoLineCut = 0;
    g_videoLineBlocks = 20;
    g_videoBorderCycles = 44;
    g_videoDrawPos = lineStart + BLANKING;
    apply_due_records();

    // A left-border record in the blanking has moved the read position 8 bytes
    // on: the line starts with the second half of those 8 bytes.
    const bool leftOpen = g_videoBorderCycles == 0;
    if (leftOpen) {
        decode_low(g_videoReadPointer - 8);
        draw_low_pixels(8, 8);
        g_videoDrawPos += 8;
    } else {
        border_segment(44);
    }
    g_videoBorderCycles = 40;

    const bool medium = (g_videoResolution & 1) != 0;
    while (g_videoLineBlocks > 0) {
        if (medium)
            medium_block();
        else
            low_block();
        g_videoReadPointer += 8;
        --g_videoLineBlocks;
    }

    if (g_videoBorderCycles == 0) {  // right border opened during the blocks
        decode_low(g_videoReadPointer);
        draw_low_pixels(0, leftOpen ? 8 : 4);
        g_videoDrawPos += leftOpen ? 8 : 4;
    } else {
        border_segment(leftOpen ? 40 : 36);
    }
    g_videoReadPointer += uint32_t(g_videoLineByteAdjust & ~1);
    // Every line lasts 512 cycles, however many blocks tricks have added.
    g_videoDrawPos = lineStart + LINE_CYCLES;
    g_videoLineOutput();
}

// ---- line output routines ------------------------------------------------------------

void video_line_none() {}

void video_line_direct() {
    std::memcpy(g_videoHostLine, g_videoLineBuffer, LINE_BYTES);
    g_videoHostLine += 2 * g_videoPitch;
}

void video_line_doubled() {
    std::memcpy(g_videoHostLine, g_videoLineBuffer, LINE_BYTES);
    std::memcpy(g_videoHostLine + g_videoPitch, g_videoLineBuffer, LINE_BYTES);
    g_videoHostLine += 2 * g_videoPitch;
}

void video_line_scanlines() {
    for (int i = 0; i < LINE_PAIRS; ++i) g_videoHalfLine[i] = (g_videoLineBuffer[i] >> 1) & 0x7BEF7BEF;
    std::memcpy(g_videoHostLine, g_videoLineBuffer, LINE_BYTES);
    std::memcpy(g_videoHostLine + g_videoPitch, g_videoHalfLine, LINE_BYTES);
    g_videoHostLine += 2 * g_videoPitch;
}

// The routine of this frame; none when there is no frame or its pitch cannot
// hold a line (the log is then replayed without drawing).
LineRoutine choose_line_routine(const uint16_t* pixels, int pitch) {
    if (!pixels) return video_line_none;
    LineRoutine routine = video_line_doubled;
    if (g_bUseTexture || g_softwareMode == 1 || g_softwareMode == 2)
        routine = video_line_direct;
    else if (g_softwareMode == 3)
        routine = video_line_scanlines;
    // Direct output steps two pitches per line; the others also write the line below.
    const int64_t lineStep = routine == video_line_direct ? 2 * int64_t(pitch) : int64_t(pitch);
    return lineStep >= LINE_BYTES ? routine : video_line_none;
}

}  // namespace

void video_render_frame(uint16_t* pixels, const uint8_t* screenCopy, int pitch) {
    g_videoLineOutput = choose_line_routine(pixels, pitch);
    g_videoHostLine = reinterpret_cast<uint8_t*>(pixels);
    g_videoPitch = pitch;
    g_videoReadBase = screenCopy ? screenCopy : g_screenCopy;
    g_videoReadMask = COPY_MASK;
    g_videoReadPointer = 0;

    // Whatever the writers left, the walk ends at the last slot.
    g_videoEventLog[VIDEO_LOG_CAPACITY].delta = VIDEO_LOG_END;
    g_videoLogRead = g_videoEventLog;
    g_videoDueTime = g_videoEventLog[0].delta == VIDEO_LOG_END ? NEVER : g_videoEventLog[0].delta;
    g_videoDrawPos = PICTURE_START;
    apply_due_records();  // everything before the picture's first line

    const int topLines = g_topBorderOpen ? 13 : 42;
    const int displayLines = 200 + (g_topBorderOpen ? 29 : 0) + (g_bottomBorderOpen ? 43 : 0);
    for (int line = 0; line < PICTURE_LINES; ++line) {
        const int64_t lineStart = PICTURE_START + LINE_CYCLES * line;
        if (line >= topLines && line < topLines + displayLines)
            display_line(lineStart);
        else
            border_line(lineStart);
    }
}
