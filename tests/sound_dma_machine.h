// The end of a test that ran a machine playing STE DMA sound.
#pragma once

#include "headless_boot.h"
#include "mfp/mfp.h"
#include "sound/sound.h"

// The machine stopped, and its sound with it: a player left going would move
// the MFP's lines in the tests after.
inline void dma_sound_machine_stop() {
    headless_shutdown();
    dmasnd_reset();
    dmasnd_begin_frame();
    mfp_init();
}
