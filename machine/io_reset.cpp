// The I/O reset: the RESET instruction's callback and part of every machine
// reset. The picture and DMA sound keep what the frame logged so far; the
// reset line reaches the YM2149, whose generator resets at this cycle.
#include "machine/machine.h"
#include "mfp/mfp.h"
#include "sound/sound.h"
#include "sound/ym2149.h"
#include "video/video.h"

void io_reset() {
    // The blitter first: its done line falls with the MFP's reset, so the edge
    // leaves no request behind.
    blit_reset();
    mfp_reset();
    g_videoBase = 0;
    g_frameVideoBase = 0;
    g_shifterRegs[0x60] = 0;
    g_shifterRegs[0x0A] = 2;
    g_videoResolution = 0;
    g_mouseEnabled = true;
    g_ymRegs[7] = 0xFF;
    g_ymRegs[8] = 0;
    g_ymRegs[9] = 0;
    g_ymRegs[10] = 0;
    g_ym.RequestReset();
}
