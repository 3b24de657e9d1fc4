// The end of a test that ran a machine playing STE DMA sound.
#pragma once

#include "headless_boot.h"
#include "mfp/mfp.h"
#include "sound/sound.h"

// The player stopped and the MFP as at start: a player left going would move
// the MFP's lines in the tests after.
inline void dma_sound_player_stop() {
    dmasnd_reset();
    dmasnd_begin_frame();
    mfp_init();
}

// The machine stopped, and its sound with it.
inline void dma_sound_machine_stop() {
    headless_shutdown();
    dma_sound_player_stop();
}
