// The chips that move the MFP's lines and the scheduler's next event of their
// own accord, at rest: the blitter idle with the bus back with the processor,
// the DMA sound stopped. A test of the MFP or the scheduler alone counts on
// them, whatever a machine of a test before left going.
#pragma once

#include "cpu68k/cpu.h"
#include "sound_dma_machine.h"
#include "video/video.h"

inline void chips_at_rest() {
    blit_reset();
    cpu_set_bus_held(false);
    dma_sound_player_reset();
}
