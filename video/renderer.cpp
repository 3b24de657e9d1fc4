// Frame renderer: walks the frame's cycles in step with the video-event log and
// draws 300 lines of 400 pixel pairs from the screen copy, straight into the
// host frame.
//
// One visible cycle is one 32-bit pair of RGB565 host pixels. Every line is 512
// cycles: 56 of blanking, 400 visible, 56 of blanking. The drawing position and
// the time of the next record are absolute frame cycles; a record is due when
// its time lies before the drawing position.
//
// Most lines show the same as in the last frame. Each line's inputs (colours,
// resolution, the screen words it can read, the records that can fall in it)
// are kept; while the host frame still holds the previous call's picture, a
// line whose inputs are unchanged is only walked for its records, not drawn.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>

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

// One pixel pair in the host frame, which is an array of 16-bit pixels.
typedef uint32_t __attribute__((may_alias, aligned(2))) HostPair;
// Two and four pairs, stored at once.
typedef uint64_t __attribute__((may_alias, aligned(2))) HostPairs2;
typedef uint32_t __attribute__((vector_size(16), may_alias, aligned(2))) HostPairs4;

enum class LineMode { None, Direct, Doubled, Scanlines };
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
uint64_t g_videoBlockPairs;  // the block being drawn, as pair_bytes gives it

// The line being drawn: its first host line, and its 400 pairs.
uint8_t* g_videoHostLine;
ptrdiff_t g_videoPitch;
HostPair* g_videoPixelOut;
HostPair* g_videoLineLimit;

// ---- pixel pairs ----------------------------------------------------------------
// A block is drawn from its four plane words as they lie in memory (plane p in
// bits 16p .. 16p + 15 of a host word; a word's high byte holds the first eight
// pixels). Two exchanges of bit groups gather the four planes' bits of each two
// neighbouring pixels into one byte: pair k of the block lands in byte
// PAIR_BYTE[k], with the plane p bit of its first pixel at bit 2p + 1 and of its
// second pixel at bit 2p.

constexpr int PAIR_BYTE[8] = {7, 5, 3, 1, 6, 4, 2, 0};

inline uint64_t exchange_bits(uint64_t x, uint64_t mask, int shift) {
    const uint64_t t = ((x >> shift) ^ x) & mask;
    return x ^ t ^ (t << shift);
}

inline uint64_t pair_bytes(uint64_t planes) {
    return exchange_bits(exchange_bits(planes, 0x00000000F0F0F0F0ull, 28), 0x0000CCCC0000CCCCull, 14);
}

// Pixel `pixel` (0-15) of a block's pair bytes as a colour index.
inline uint32_t pixel_colour_index(uint64_t pairs, int pixel) {
    const uint32_t bits = uint32_t(pairs >> (8 * PAIR_BYTE[pixel >> 1])) >> (~pixel & 1);
    return (bits & 1) | (bits >> 1 & 2) | (bits >> 2 & 4) | (bits >> 3 & 8);
}

// A colour index's bits at the even bits of a pair byte.
constexpr uint32_t spread_index(uint32_t c) { return (c & 1) | (c & 2) << 1 | (c & 4) << 2 | (c & 8) << 3; }

// The two host pairs of each pair byte. Kept up to date with g_hostPalette only
// while a line is drawn: a colour record marks its entry stale, and the entries
// are made again at the start of a drawn display line and after each record
// applied in a drawn line, so lines that are not drawn pay nothing for them.
uint32_t g_videoPairColours[256][2];
uint32_t g_videoStaleColours;  // bit n: entry n changed since the pairs were made

__attribute__((noinline)) void make_pair_colours() {
    for (uint32_t stale = g_videoStaleColours; stale; stale &= stale - 1) {
        const uint32_t entry = uint32_t(__builtin_ctz(stale));
        const uint32_t colour = g_hostPalette[entry];
        uint32_t(*const asFirst)[2] = g_videoPairColours + (spread_index(entry) << 1);
        uint32_t(*const asSecond)[2] = g_videoPairColours + spread_index(entry);
#pragma GCC unroll 16
        for (uint32_t j = 0; j < 16; ++j) {
            asFirst[spread_index(j)][0] = colour;
            asSecond[spread_index(j) << 1][1] = colour;
        }
    }
    g_videoStaleColours = 0;
}

inline void refresh_pair_colours() {
    if (g_videoStaleColours) make_pair_colours();
}

// The two host pairs of pair k of a block's pair bytes.
inline uint64_t pair_colours(uint64_t pairs, int k) {
    const int byte = PAIR_BYTE[k];
    const uint32_t half = uint32_t(pairs >> (byte & 4 ? 32 : 0));  // bytes of a 32-bit word are cheaper to take
    uint64_t colours;
    std::memcpy(&colours, g_videoPairColours[(half >> (8 * (byte & 3))) & 0xFF], sizeof colours);
    return colours;
}

// ---- record handlers -------------------------------------------------------------

void video_event_palette(const VideoEvent& e) {
    const uint32_t entry = (e.code >> 1) & 15;
    g_hostPalette[entry] = g_colourToRgb565[uint32_t(e.value) & 0xFFFF] * 0x10001u;
    g_videoStaleColours |= 1u << entry;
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

inline int64_t next_due(int64_t due, const VideoEvent* next) {
    return next->delta == VIDEO_LOG_END ? NEVER : due + next->delta;
}

// Applies the record at the read position and makes the next one current; the
// end mark is never passed.
template <bool Draw>
inline void apply_record() {
    const VideoEvent* r = g_videoLogRead;
    const uint32_t index = (r->code & 0xFFFF) >> 1;
    if (index < EVENT_HANDLER_COUNT && EVENT_HANDLERS[index]) EVENT_HANDLERS[index](*r);
    ++r;
    g_videoLogRead = r;
    g_videoDueTime = next_due(g_videoDueTime, r);
    if (Draw) refresh_pair_colours();
}

template <bool Draw>
inline void apply_due_records() {
    while (g_videoDueTime < g_videoDrawPos) apply_record<Draw>();
}

// ---- pixel output (clipped to the line's 400 pairs) --------------------------------

inline void put_pair(uint32_t pair) {
    if (g_videoPixelOut < g_videoLineLimit) *g_videoPixelOut++ = pair;
}

inline void fill_pairs(int64_t n) {
    int64_t count = std::min<int64_t>(n, g_videoLineLimit - g_videoPixelOut);
    HostPair* out = g_videoPixelOut;
    const uint32_t colour = g_hostPalette[0];
    const HostPairs4 colours = {colour, colour, colour, colour};
    for (; count >= 16; count -= 16, out += 16) {
        HostPairs4* const o = reinterpret_cast<HostPairs4*>(out);
        o[0] = colours;
        o[1] = colours;
        o[2] = colours;
        o[3] = colours;
    }
    for (; count >= 4; count -= 4, out += 4) *reinterpret_cast<HostPairs4*>(out) = colours;
    for (; count > 0; --count) *out++ = colour;
    g_videoPixelOut = out;
}

inline uint16_t read_screen_word(uint32_t offset) {
    return host_read_u16(g_videoReadBase + (offset & g_videoReadMask));
}

inline uint64_t gather_planes(uint32_t offset) {
    return uint64_t(read_screen_word(offset)) | uint64_t(read_screen_word(offset + 2)) << 16 |
           uint64_t(read_screen_word(offset + 4)) << 32 | uint64_t(read_screen_word(offset + 6)) << 48;
}

// The plane words of the block at `offset`, read at once where the block does
// not run past the end of the screen memory.
inline uint64_t read_planes(uint32_t offset) {
    const uint32_t first = offset & g_videoReadMask;
    if (first + 8 > g_videoReadMask + 2) return gather_planes(offset);
    uint64_t planes;
    std::memcpy(&planes, g_videoReadBase + first, sizeof planes);
    return planes;
}

inline void decode_low(uint32_t offset) { g_videoBlockPairs = pair_bytes(read_planes(offset)); }

// Pixels First .. First + Count - 1 of the block being drawn, clipped to the line.
template <int First, int Count>
inline void draw_low_pixels() {
    static_assert(First % 2 == 0 && Count % 2 == 0, "whole pixel pairs");
    HostPair* const out = g_videoPixelOut;
    const uint64_t pairs = g_videoBlockPairs;
    if (g_videoLineLimit - out >= Count) {
        HostPairs2* const o = reinterpret_cast<HostPairs2*>(out);
#pragma GCC unroll 8
        for (int k = 0; k < Count / 2; ++k) o[k] = pair_colours(pairs, First / 2 + k);
        g_videoPixelOut = out + Count;
        return;
    }
    const int n = int(std::max<int64_t>(g_videoLineLimit - out, 0));
    for (int k = 0; k < n; ++k) out[k] = g_hostPalette[pixel_colour_index(pairs, First + k)];
    g_videoPixelOut = out + n;
}

// 16 pairs from a block's plane words, the pair colours up to date.
inline void draw_low_block(uint64_t planes, HostPair* out) {
    const uint64_t pairs = pair_bytes(planes);
    HostPairs2* const o = reinterpret_cast<HostPairs2*>(out);
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) o[k] = pair_colours(pairs, k);
}

// `blocks` whole low-resolution blocks from the read position, with no record
// due in any of them (the read position is not moved). Blocks that do not run
// past the end of the screen memory are read as they lie.
inline void draw_low_blocks(int blocks) {
    const uint32_t mask = g_videoReadMask;
    uint32_t offset = g_videoReadPointer;
    HostPair* out = g_videoPixelOut;
    const int unclipped = int(std::min<int64_t>(blocks, (g_videoLineLimit - out) / 16));
    const uint32_t first = offset & mask;
    if (first + 8 * uint32_t(unclipped) <= mask + 2) {
        const uint8_t* in = g_videoReadBase + first;
        for (int i = 0; i < unclipped; ++i, in += 8, out += 16) {
            uint64_t planes;
            std::memcpy(&planes, in, sizeof planes);
            draw_low_block(planes, out);
        }
        offset += 8 * uint32_t(unclipped);
    } else {
        for (int i = 0; i < unclipped; ++i, offset += 8, out += 16) draw_low_block(gather_planes(offset), out);
    }
    g_videoPixelOut = out;
    for (int i = unclipped; i < blocks; ++i, offset += 8) {
        decode_low(offset);
        draw_low_pixels<0, 16>();
    }
}

// Medium resolution: group g of the block at `block` shows plane bytes +0/+2,
// +1/+3, +4/+6, +5/+7.
inline void draw_medium_group(uint32_t block, int g) {
    const uint32_t offset = block + uint32_t(g >> 1) * 4;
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

// `blocks` whole medium-resolution blocks from the read position, with no
// record due in any of them: the four colours give the 16 possible pairs.
inline void draw_medium_blocks(int blocks) {
    uint32_t pairs[16];
    for (uint32_t i = 0; i < 16; ++i) pairs[i] = (g_hostPalette[i & 3] & 0xFFFF) | g_hostPalette[i >> 2] << 16;
    const uint8_t* const base = g_videoReadBase;
    const uint32_t mask = g_videoReadMask;
    uint32_t offset = g_videoReadPointer;
    HostPair* out = g_videoPixelOut;
    const int unclipped = int(std::min<int64_t>(blocks, (g_videoLineLimit - out) / 16));
    for (int i = 0; i < unclipped; ++i, offset += 8) {
        for (uint32_t half = 0; half < 8; half += 4) {
            const uint32_t w0 = host_read_u16(base + ((offset + half) & mask));
            const uint32_t w1 = host_read_u16(base + ((offset + half + 2) & mask));
            for (const uint32_t shift : {8u, 0u}) {
                const uint32_t fields = g_mediumEvenBits[(w0 >> shift) & 0xFF] | g_mediumOddBits[(w1 >> shift) & 0xFF];
#pragma GCC unroll 4
                for (int j = 0; j < 4; ++j) *out++ = pairs[(fields >> (4 * j)) & 15];
            }
        }
    }
    g_videoPixelOut = out;
    for (int i = unclipped; i < blocks; ++i, offset += 8)
        for (int g = 0; g < 4; ++g) draw_medium_group(offset, g);
}

// ---- line parts -----------------------------------------------------------------------
// Draw = false walks a line's records and read position without drawing it.

// Border colour for n cycles, with each record applied before the first pair at
// or after its cycle.
template <bool Draw>
void border_segment(int64_t n) {
    const int64_t end = g_videoDrawPos + n;
    while (g_videoDueTime < end) {
        if (g_videoDueTime > g_videoDrawPos) {
            if (Draw) fill_pairs(g_videoDueTime - g_videoDrawPos);
            g_videoDrawPos = g_videoDueTime;
        }
        apply_record<Draw>();
    }
    if (Draw) fill_pairs(end - g_videoDrawPos);
    g_videoDrawPos = end;
}

// One 4-cycle group of a low-resolution block, after its record if one is due.
template <bool Draw, int First>
inline void low_group() {
    g_videoDrawPos += 4;
    if (g_videoDueTime < g_videoDrawPos) apply_record<Draw>();
    if (Draw) draw_low_pixels<First, 4>();
}

// Blocks with no record due in them are drawn whole, as many as come before
// the next record; false when one is due inside the next block. There a
// record takes effect from its 4-cycle group; one record per group.
template <bool Draw, void (*DrawBlocks)(int)>
inline bool whole_blocks() {
    const int64_t room = g_videoDueTime - g_videoDrawPos;
    if (room < 16) return false;
    const int blocks = int(std::min<int64_t>(g_videoLineBlocks, room / 16));
    if (Draw) DrawBlocks(blocks);
    g_videoDrawPos += 16 * blocks;
    g_videoReadPointer += 8 * uint32_t(blocks);
    g_videoLineBlocks -= blocks;
    return true;
}

template <bool Draw>
void low_blocks() {
    if (whole_blocks<Draw, draw_low_blocks>()) return;
    if (Draw) decode_low(g_videoReadPointer);
    low_group<Draw, 0>();
    low_group<Draw, 4>();
    low_group<Draw, 8>();
    low_group<Draw, 12>();
    g_videoReadPointer += 8;
    --g_videoLineBlocks;
}

template <bool Draw>
void medium_blocks() {
    if (whole_blocks<Draw, draw_medium_blocks>()) return;
    for (int g = 0; g < 4; ++g) {
        g_videoDrawPos += 4;
        if (g_videoDueTime < g_videoDrawPos) apply_record<Draw>();
        if (Draw) draw_medium_group(g_videoReadPointer, g);
    }
    g_videoReadPointer += 8;
    --g_videoLineBlocks;
}

void start_line() {
    g_videoPixelOut = reinterpret_cast<HostPair*>(g_videoHostLine);
    g_videoLineLimit = g_videoPixelOut + LINE_PAIRS;
}

template <bool Draw>
void border_line(int64_t lineStart) {
    if (Draw) start_line();
    g_videoDrawPos = lineStart + BLANKING;
    apply_due_records<Draw>();
    border_segment<Draw>(LINE_PAIRS);
    g_videoDrawPos = lineStart + LINE_CYCLES;
}

template <bool Draw>
void display_line(int64_t lineStart) {
    if (Draw) start_line();
    g_videoLineByteAdjust = 0;
    g_videoLineCut = 0;
    g_videoLineBlocks = 20;
    g_videoBorderCycles = 44;
    g_videoDrawPos = lineStart + BLANKING;
    if (Draw) refresh_pair_colours();
    apply_due_records<Draw>();

    // A left-border record in the blanking has moved the read position 8 bytes
    // on: the line starts with the second half of those 8 bytes.
    const bool leftOpen = g_videoBorderCycles == 0;
    if (leftOpen) {
        if (Draw) {
            decode_low(g_videoReadPointer - 8);
            draw_low_pixels<8, 8>();
        }
        g_videoDrawPos += 8;
    } else {
        border_segment<Draw>(44);
    }
    g_videoBorderCycles = 40;

    // Records may add blocks while they are drawn.
    if (g_videoResolution & 1)
        while (g_videoLineBlocks > 0) medium_blocks<Draw>();
    else
        while (g_videoLineBlocks > 0) low_blocks<Draw>();

    if (g_videoBorderCycles == 0) {  // right border opened during the blocks
        if (Draw) {
            decode_low(g_videoReadPointer);
            leftOpen ? draw_low_pixels<0, 8>() : draw_low_pixels<0, 4>();
        }
        g_videoDrawPos += leftOpen ? 8 : 4;
    } else {
        border_segment<Draw>(leftOpen ? 40 : 36);
    }
    g_videoReadPointer += uint32_t(g_videoLineByteAdjust & ~1);
    // Every line lasts 512 cycles, however many blocks tricks have added.
    g_videoDrawPos = lineStart + LINE_CYCLES;
}

// The host line below a drawn line, by the line mode.
void finish_line(LineMode mode) {
    uint8_t* const first = g_videoHostLine;
    uint8_t* const second = first + g_videoPitch;
    if (mode == LineMode::Doubled) {
        std::memcpy(second, first, LINE_BYTES);
    } else if (mode == LineMode::Scanlines) {
        const HostPair* in = reinterpret_cast<const HostPair*>(first);
        HostPair* out = reinterpret_cast<HostPair*>(second);
        for (int i = 0; i < LINE_PAIRS; ++i) out[i] = (in[i] >> 1) & 0x7BEF7BEF;
    }
}

// The mode of this frame; none when there is no frame or its pitch cannot hold
// a line (the log is then replayed without drawing).
LineMode choose_line_mode(const uint16_t* pixels, int pitch) {
    if (!pixels) return LineMode::None;
    LineMode mode = LineMode::Doubled;
    if (g_bUseTexture || g_softwareMode == 1 || g_softwareMode == 2)
        mode = LineMode::Direct;
    else if (g_softwareMode == 3)
        mode = LineMode::Scanlines;
    // Direct output steps two pitches per line; the others also write the line below.
    const int64_t lineStep = mode == LineMode::Direct ? 2 * int64_t(pitch) : int64_t(pitch);
    return lineStep >= LINE_BYTES ? mode : LineMode::None;
}

// ---- unchanged lines --------------------------------------------------------------------

constexpr int MAX_LINE_RECORDS = 16;
constexpr int MAX_LINE_BORDER_RECORDS = 4;
// A display line reads 20 blocks and the 8 bytes of an opened side border; each
// border record adds 2 blocks, a left-border record 8 bytes more.
constexpr int WINDOW_BYTES = 20 * 8 + 8;
constexpr int LEFT_BORDER_WINDOW_BYTES = 3 * 8;
constexpr int RIGHT_BORDER_WINDOW_BYTES = 2 * 8;
constexpr int MAX_WINDOW_BYTES = WINDOW_BYTES + MAX_LINE_BORDER_RECORDS * LEFT_BORDER_WINDOW_BYTES;
// Cycles a border record can push the line's last drawn cycle on (2 blocks).
constexpr int64_t BORDER_RECORD_CYCLES = 32;

enum LineKind : uint32_t { LINE_NOT_KEPT, LINE_BORDER, LINE_DISPLAY };

// Everything a line's pixels depend on, as it was when the line was drawn.
struct LineInputs {
    uint32_t kind;
    uint32_t medium;
    const uint8_t* readBase;
    uint32_t readMask;
    uint32_t copyBase;
    int64_t firstDue;  // the pending record's time from the line start
    int32_t records;
    int32_t windowBytes;
    uint32_t palette[16];  // a border line shows entry 0 only
    VideoEvent record[MAX_LINE_RECORDS];
    uint8_t window[MAX_WINDOW_BYTES];
};

LineInputs g_lineInputs[PICTURE_LINES];

// What the host frame holds: the picture of the last call that drew, made by
// the host's write lock of number `generation`.
struct DrawnFrame {
    const uint16_t* pixels;
    int pitch;
    LineMode mode;
    uint64_t generation;
};
DrawnFrame g_drawnFrame;

inline bool not_kept(LineInputs& in) {
    in.kind = LINE_NOT_KEPT;
    return false;
}

// True when the line would be drawn as the previous call drew it: the same
// inputs, and `kept`, the host frame still holds that call's picture. Otherwise
// the line's inputs are kept for the next call, or the line is marked as not
// kept when they cannot be (too many records, or a video-pointer record).
// Called at the line's start, with the line's records not yet applied.
bool line_unchanged(int line, int64_t lineStart, bool display, bool kept) {
    LineInputs& in = g_lineInputs[line];

    // The records that can be applied in the line: those due before its last
    // drawn cycle, which each border record can push 2 blocks on. A later one
    // waits behind the first that is not due.
    const VideoEvent* const first = g_videoLogRead;
    const VideoEvent* r = first;
    int64_t due = g_videoDueTime;
    int64_t limit = lineStart + LINE_CYCLES;
    int left = 0, right = 0;
    while (due < limit) {
        if (r - first == MAX_LINE_RECORDS) return not_kept(in);
        if (display) {
            const uint32_t code = r->code & 0xFFFF;
            if (code == VIDEO_EVENT_VIDEO_POINTER) return not_kept(in);  // reads move into RAM
            if (code == VIDEO_EVENT_LEFT_BORDER || code == VIDEO_EVENT_RIGHT_BORDER) {
                if (left + right == MAX_LINE_BORDER_RECORDS) return not_kept(in);
                ++(code == VIDEO_EVENT_LEFT_BORDER ? left : right);
                limit += BORDER_RECORD_CYCLES;
            }
        }
        ++r;
        due = next_due(due, r);
    }
    const int32_t records = int32_t(r - first);

    // The screen words the line can read, from the read position on.
    const int32_t windowBytes =
        display ? WINDOW_BYTES + LEFT_BORDER_WINDOW_BYTES * left + RIGHT_BORDER_WINDOW_BYTES * right : 0;
    uint8_t gathered[MAX_WINDOW_BYTES];
    const uint8_t* window = g_videoReadBase + (g_videoReadPointer & g_videoReadMask);
    if (display && (g_videoReadPointer & g_videoReadMask) + uint32_t(windowBytes) > g_videoReadMask + 2) {
        for (int32_t i = 0; i < windowBytes; i += 2)
            host_write_u16(gathered + i, read_screen_word(g_videoReadPointer + uint32_t(i)));
        window = gathered;
    }

    const uint32_t kind = display ? LINE_DISPLAY : LINE_BORDER;
    const uint32_t medium = display ? g_videoResolution & 1 : 0;
    const uint8_t* const readBase = display ? g_videoReadBase : nullptr;
    const uint32_t readMask = display ? g_videoReadMask : 0;
    const uint32_t copyBase = display ? g_screenCopyBase : 0;
    const int64_t firstDue = g_videoDueTime - lineStart;
    const size_t recordBytes = size_t(records) * sizeof(VideoEvent);
    const bool samePalette =
        display ? std::memcmp(in.palette, g_hostPalette, sizeof in.palette) == 0 : in.palette[0] == g_hostPalette[0];

    if (kept && in.kind == kind && in.medium == medium && in.readBase == readBase && in.readMask == readMask &&
        in.copyBase == copyBase && in.firstDue == firstDue && in.records == records &&
        in.windowBytes == windowBytes && samePalette && std::memcmp(in.record, first, recordBytes) == 0 &&
        std::memcmp(in.window, window, size_t(windowBytes)) == 0)
        return true;

    in.kind = kind;
    in.medium = medium;
    in.readBase = readBase;
    in.readMask = readMask;
    in.copyBase = copyBase;
    in.firstDue = firstDue;
    in.records = records;
    in.windowBytes = windowBytes;
    std::memcpy(in.palette, g_hostPalette, sizeof in.palette);
    std::memcpy(in.record, first, recordBytes);
    std::memcpy(in.window, window, size_t(windowBytes));
    return false;
}

}  // namespace

void video_render_frame(uint16_t* pixels, const uint8_t* screenCopy, int pitch, uint64_t frameGeneration) {
    const LineMode mode = choose_line_mode(pixels, pitch);
    const bool drawing = mode != LineMode::None;
    // Lines are kept only from the picture of the write lock just before this one.
    const bool tracking = drawing && frameGeneration != 0;
    const bool kept = tracking && frameGeneration == g_drawnFrame.generation + 1 && pixels == g_drawnFrame.pixels &&
                      pitch == g_drawnFrame.pitch && mode == g_drawnFrame.mode;
    g_drawnFrame = tracking ? DrawnFrame{pixels, pitch, mode, frameGeneration} : DrawnFrame{};

    g_videoHostLine = reinterpret_cast<uint8_t*>(pixels);
    g_videoPitch = pitch;
    g_videoStaleColours = 0xFFFF;  // the palette may have been set from outside
    g_videoReadBase = screenCopy ? screenCopy : g_screenCopy;
    g_videoReadMask = COPY_MASK;
    g_videoReadPointer = 0;

    // Whatever the writers left, the walk ends at the last slot.
    g_videoEventLog[VIDEO_LOG_CAPACITY].delta = VIDEO_LOG_END;
    g_videoLogRead = g_videoEventLog;
    g_videoDueTime = g_videoEventLog[0].delta == VIDEO_LOG_END ? NEVER : g_videoEventLog[0].delta;
    g_videoDrawPos = PICTURE_START;
    apply_due_records<false>();  // everything before the picture's first line

    const int topLines = g_topBorderOpen ? 13 : 42;
    const int displayLines = 200 + (g_topBorderOpen ? 29 : 0) + (g_bottomBorderOpen ? 43 : 0);
    for (int line = 0; line < PICTURE_LINES; ++line) {
        const int64_t lineStart = PICTURE_START + LINE_CYCLES * line;
        const bool display = line >= topLines && line < topLines + displayLines;
        const bool draw = drawing && !(tracking && line_unchanged(line, lineStart, display, kept));
        if (display)
            draw ? display_line<true>(lineStart) : display_line<false>(lineStart);
        else
            draw ? border_line<true>(lineStart) : border_line<false>(lineStart);
        if (draw) finish_line(mode);
        if (drawing) g_videoHostLine += 2 * g_videoPitch;
    }
}
