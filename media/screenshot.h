// Screenshots: the 400x300 capture of the host frame, its reduction to 12-bit
// colour with the numbered palette of its first 256 colours, and the TGA and
// GIF files made from it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

constexpr int SHOT_WIDTH = 400;
constexpr int SHOT_HEIGHT = 300;
constexpr int SHOT_PIXELS = SHOT_WIDTH * SHOT_HEIGHT;
constexpr int SHOT_PATH_ROOM = 260;

struct ShotColourEntry {
    uint8_t index;
    uint8_t used;
};

// 400x300 RGB555 pictures (bit 15 zero), rows bottom-up.
extern uint16_t g_shotCapture[SHOT_PIXELS];
extern uint16_t g_shotPreview[SHOT_PIXELS];
// The picture reduced last (the capture, or the one the snapshot page shows)
// in 12-bit colour 0x0RGB, rows top-down: the source of every file.
extern uint16_t g_shotRgb12[SHOT_PIXELS];
extern int32_t g_shotColours;  // distinct colours, black always counted
extern ShotColourEntry g_shotColourMap[4096];
extern uint8_t g_shotPalette[256][3];  // B, G, R; entry 0 black
extern char g_shotPath[SHOT_PATH_ROOM];

// Captures the host frame; keeps the previous picture when the frame cannot be
// read. Then reduces the capture and returns its colour count.
int shot_capture();
// The copying part of the capture: every second pixel of host lines 598, 596
// ... 0 of an 800x600 RGB565 frame addressed with pitchBytes per line (half
// the pitch with texture rendering). False, nothing copied, for a pitch that
// would reach outside such a frame.
bool shot_capture_frame(const uint16_t* pixels, int pitchBytes);
// Redoes the 12-bit picture and the palette from a picture, the capture
// unless another is given; needed whenever the capture is replaced other than
// by shot_capture. Returns the picture's colour count.
int shot_reduce(const uint16_t* picture = g_shotCapture);

void shot_to_rgb12(uint16_t* dst, const uint16_t* src);
int shot_build_palette(const uint16_t* picture);
// Palette indices of the picture (rows reversed when bottomUp); null when the
// buffer cannot be had.
std::unique_ptr<uint8_t[]> shot_to_indices(const uint16_t* picture, bool bottomUp);

// Saves a picture, the last capture unless another is given, under the first
// free "shot/Orvex_%03d.%s"; the name goes to nameOut (room SHOT_PATH_ROOM)
// when given, also on failure. True only when the whole file was written;
// else `why` (when given) gets a short reason.
bool shot_save(char* nameOut, bool preferGif, const uint16_t* picture = g_shotCapture, std::string* why = nullptr);
bool shot_write_gif(std::FILE* file, const uint16_t* picture, int colours);

int shot_colour_count();
uint16_t* shot_capture_buffer();
uint16_t* shot_preview_buffer();
bool shot_capture_pending();

// TGA writers over the 12-bit picture; each returns false when a write failed.
bool tga_write_rgb16(std::FILE* file, const uint16_t* picture);
bool tga_write_indexed(std::FILE* file, const uint16_t* picture, int colours);
// Run-length packets over `count` indices, lines of `lineLength` each (the
// last may be shorter); no packet crosses the end of a line.
bool tga_write_rle(std::FILE* file, const uint8_t* indices, int count, int lineLength = SHOT_WIDTH);
