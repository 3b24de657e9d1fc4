// On-screen message lines drawn in white over the top-left corner of the
// picture while profiling is on: eight numbered slots, each held until removed
// or given a lifetime in milliseconds, steady or blinking.
#pragma once

#include <cstdint>

constexpr int OSD_SLOTS = 8;
constexpr int OSD_TEXT_MAX = 138;  // characters kept of a message
constexpr int OSD_MODE_BLINK = 1;
constexpr int32_t OSD_NEVER = -1;

// Where the lines sit in the 800x600 host frame: character i of slot n starts
// at column 16 + 16i, glyph row r lands on host line 16n + 2r.
constexpr int OSD_FRAME_WIDTH = 800;
constexpr int OSD_FRAME_HEIGHT = 600;
constexpr int OSD_LEFT = 16;
constexpr int OSD_CELL_WIDTH = 16;
constexpr int OSD_SLOT_LINES = 16;

struct OsdMessage {
    uint8_t active;
    char text[OSD_TEXT_MAX + 1];
    int32_t expiry;  // millisecond clock at which the message is retired; OSD_NEVER
    int32_t mode;    // OSD_MODE_BLINK blinks; anything else is steady
};

extern OsdMessage g_osdMessages[OSD_SLOTS];

// 8x8 one-bit glyphs of the codes 0x20 to 0x7E, top row first, bit 7 leftmost.
constexpr int OSD_FONT_FIRST = 0x20;
constexpr int OSD_FONT_GLYPHS = 95;
extern const uint8_t OSD_FONT_8X8[OSD_FONT_GLYPHS * 8];

// The millisecond clock that expiry and blinking follow; tests replace it.
extern uint32_t (*g_osdClock)();
uint32_t osd_clock_ms();

// Marks all slots free.
void osd_init();
// First free slot, or slot 0 when all are taken; durationMs < 0: never expires.
int osd_add(const char* text, int32_t durationMs, int mode);
void osd_set_text(int slot, const char* text);
void osd_remove(int slot);
// pixels: the locked RGB565 host frame; pitchInPixels: its line pitch in pixels.
void osd_draw(uint16_t* pixels, int pitchInPixels);
void osd_draw_message(int slot, uint16_t* pixels, int pitchInPixels);
