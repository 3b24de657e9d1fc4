// On-screen message lines drawn over the picture while profiling is on.
#pragma once

#include <cstdint>

int osd_add(const char* text, int32_t durationMs, int mode);
void osd_set_text(int slot, const char* text);
void osd_remove(int slot);
void osd_draw(uint16_t* pixels, int pitchInPixels);
