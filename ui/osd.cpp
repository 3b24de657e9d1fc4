/*
 * Keeps a fixed table of short text messages and paints them straight into a 16-bit pixel buffer.
 * osd_add claims a slot and returns its number, which osd_set_text and osd_remove take while the
 * message is active. osd_draw, called per frame, reads g_osdClock once, paints the active slots
 * and then retires those whose time is up.
 */
#include "ui/osd.h"

#include <chrono>
#include <cstring>

OsdMessage g_osdMessages[OSD_SLOTS];
uint32_t (*g_osdClock)() = osd_clock_ms;

namespace {

bool valid_slot(int slot) { return slot >= 0 && slot < OSD_SLOTS; }

// Cuts the text at OSD_TEXT_MAX characters and always ends it with a zero; null gives an empty
// text.
void copy_text(OsdMessage& m, const char* text) {
    const size_t n = text ? strnlen(text, OSD_TEXT_MAX) : 0;
    if (n) std::memcpy(m.text, text, n);
    m.text[n] = 0;
}

// Wrap-safe: the clock is a 32-bit millisecond count that may pass 2^31 or wrap.
bool expired(int32_t expiry, uint32_t now) {
    return expiry != OSD_NEVER && int32_t(now - uint32_t(expiry)) >= 0;
}

}  // namespace

uint32_t osd_clock_ms() {
    using namespace std::chrono;
    // Set on the first call, so the count starts near 0. It wraps after about 49.7 days.
    static const steady_clock::time_point origin = steady_clock::now();
    return uint32_t(duration_cast<milliseconds>(steady_clock::now() - origin).count());
}

void osd_init() {
    for (OsdMessage& m : g_osdMessages) {
        m.active = 0;
        m.text[0] = 0;
        m.expiry = OSD_NEVER;
        m.mode = 0;
    }
}

int osd_add(const char* text, int32_t durationMs, int mode) {
    // With every slot taken, slot 0 is overwritten.
    int slot = 0;
    for (int i = 0; i < OSD_SLOTS; ++i) {
        if (!g_osdMessages[i].active) {
            slot = i;
            break;
        }
    }
    OsdMessage& m = g_osdMessages[slot];
    m.active = 1;
    if (durationMs < 0) {
        m.expiry = OSD_NEVER;
    } else {
        m.expiry = int32_t(g_osdClock() + uint32_t(durationMs));
        // The one time that collides with "never" is taken a millisecond later.
        if (m.expiry == OSD_NEVER) m.expiry = 0;
    }
    copy_text(m, text);
    m.mode = mode;
    return slot;
}

void osd_set_text(int slot, const char* text) {
    if (!valid_slot(slot) || !g_osdMessages[slot].active) return;
    copy_text(g_osdMessages[slot], text);
}

void osd_remove(int slot) {
    if (valid_slot(slot)) g_osdMessages[slot].active = 0;
}

void osd_draw(uint16_t* pixels, int pitchInPixels) {
    const uint32_t now = g_osdClock();
    for (int slot = 0; slot < OSD_SLOTS; ++slot) {
        OsdMessage& m = g_osdMessages[slot];
        if (!m.active) continue;
        // Blinking: 128 ms shown, 128 ms hidden.
        if (!(m.mode == OSD_MODE_BLINK && (now & 0x80))) osd_draw_message(slot, pixels, pitchInPixels);
        // Checked after drawing, so a steady message with duration 0 still shows for one frame.
        if (expired(m.expiry, now)) m.active = 0;
    }
}

void osd_draw_message(int slot, uint16_t* pixels, int pitchInPixels) {
    if (!valid_slot(slot) || !pixels || pitchInPixels <= 0) return;
    const char* text = g_osdMessages[slot].text;
    // Every second host line only: in both addressing modes a glyph then covers
    // eight emulated lines. Lines stay far above the frame's 600.
    uint16_t* top = pixels + size_t(OSD_SLOT_LINES) * size_t(slot) * size_t(pitchInPixels);
    for (int i = 0; i < OSD_TEXT_MAX && text[i]; ++i) {
        const int x = OSD_LEFT + OSD_CELL_WIDTH * i;
        if (x >= OSD_FRAME_WIDTH) break;
        // Without the cast, bytes from 0x80 up could turn negative where char is signed.
        const unsigned code = static_cast<unsigned char>(text[i]);
        // Codes without a glyph leave a blank cell.
        if (code < OSD_FONT_FIRST || code >= OSD_FONT_FIRST + OSD_FONT_GLYPHS) continue;
        const uint8_t* glyph = &OSD_FONT_8X8[(code - OSD_FONT_FIRST) * 8];
        for (int r = 0; r < 8; ++r) {
            const uint8_t bits = glyph[r];
            if (!bits) continue;
            uint16_t* line = top + size_t(2 * r) * size_t(pitchInPixels) + x;
            for (int b = 7; b >= 0; --b) {
                if (!(bits & (1u << b))) continue;
                // Bit 7 is the leftmost and each bit is two pixels wide: bit 7 fills columns 0 and
                // 1, bit 0 fills 14 and 15.
                const int col = 2 * (7 - b);
                line[col] = 0xFFFF;
                line[col + 1] = 0xFFFF;
            }
        }
    }
}
