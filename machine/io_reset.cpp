// The I/O reset: the RESET instruction's callback and part of every machine
// reset. It writes no log record: the picture and the sound keep what the
// frame logged so far.
#include "machine/machine.h"
#include "mfp/mfp.h"
#include "sound/sound.h"
#include "video/video.h"

void io_reset() {
    g_timerANext = -1;
    g_timerBNext = -1;
    g_timerCNext = -1;
    g_timerDNext = -1;
    g_mfpRegs[MFP_IERA] = 0xFF;
    g_mfpRegs[MFP_IERB] = 0xFF;
    for (int r : {MFP_IPRA, MFP_IPRB, MFP_ISRA, MFP_ISRB, MFP_IMRA, MFP_IMRB, MFP_TACR, MFP_TBCR, MFP_TCDCR})
        g_mfpRegs[r] = 0;
    g_mfpRegs[MFP_VR] = 8;
    g_videoBase = 0;
    g_frameVideoBase = 0;
    g_shifterRegs[0x60] = 0;
    g_shifterRegs[0x0A] = 2;
    g_videoResolution = 0;
    blit_reset();
    g_mouseEnabled = true;
    g_ymRegs[7] = 0xFF;
    g_ymRegs[8] = 0;
    g_ymRegs[9] = 0;
    g_ymRegs[10] = 0;
}
