// The end of a test that ran a machine playing STE DMA sound.
#pragma once

#include "headless_boot.h"
#include "mfp/mfp.h"
#include "power_on_state.h"
#include "sound/sound.h"

// The player stopped, its registers as at power-on, the frame's output empty.
inline void dma_sound_player_reset() {
    dma_sound_power_on();
    dmasnd_reset();
    dmasnd_begin_frame();
}

// The player stopped and the MFP as at start: a player left going would move
// the MFP's lines in the tests after.
inline void dma_sound_player_stop() {
    dma_sound_player_reset();
    mfp_init();
}

// The machine stopped, and its sound with it.
inline void dma_sound_machine_stop() {
    headless_shutdown();
    dma_sound_player_stop();
}
