// What a machine has when it is switched on and no reset puts back: a test
// that counts on it sets it, whatever a test before it left.
#pragma once

#include "sound/sound.h"
#include "sound/ym2149.h"

// The DMA sound's register image (the microwire's mask among it) and the
// microwire's volumes, 0 dB.
inline void dma_sound_power_on() {
    g_dmaSoundRegs = dmasnd_power_on_regs();
    g_microwireVolume[0] = g_microwireVolume[1] = MICROWIRE_0DB;
}

// Both sound chips: the DMA sound's as above, and the YM2149 generator's
// registers, tones, noise, envelope and output coupling.
inline void sound_power_on() {
    dma_sound_power_on();
    g_ym.PowerOn();
}
