// What a machine has when it is switched on and no reset puts back: a test
// that counts on it sets it, whatever a test before it left.
#pragma once

#include <cstring>

#include "sound/sound.h"
#include "sound/ym2149.h"
#include "video/video.h"

// The DMA sound's register image (the microwire's mask among it) and the
// microwire's volumes, 0 dB.
inline void dma_sound_power_on() {
    g_dmaSoundRegs = dmasnd_power_on_regs();
    g_microwireVolume[0] = g_microwireVolume[1] = MICROWIRE_0DB;
}

// The picture's: the palette black, low resolution, the screen at 0, where
// the display's set-up then takes the screen copy's base.
inline void video_power_on() {
    std::memset(g_shifterRegs + 0x40, 0, 32);
    std::memset(g_hostPalette, 0, sizeof g_hostPalette);
    g_videoResolution = 0;
    g_videoBase = g_frameVideoBase = 0;
}

// Both sound chips: the DMA sound's as above, and the YM2149 generator's
// registers, tones, noise, envelope and output coupling.
inline void sound_power_on() {
    dma_sound_power_on();
    g_ym.PowerOn();
}
