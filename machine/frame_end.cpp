// The frame end: the frame's picture and sound, the joystick poll, and the
// rebase of every pending event time by one frame. The host's sound ring (or
// the display in fullscreen vertical-blank mode), waited for here, paces the
// whole emulation.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cpu68k/cpu.h"
#include "floppy/fdc.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "media/media.h"
#include "mfp/mfp.h"
#include "sound/sound.h"
#include "ui/osd.h"
#include "ui/profiler.h"
#include "ui/settings.h"
#include "video/video.h"

uint8_t g_interlaceToggle = 0;
uint64_t g_frameNumber = 0;
int32_t g_frameSampleCount = FRAME_SAMPLES;

namespace {

constexpr int SOFTWARE_MODE_INTERLACE = 2;

// Event times live in the frame's cycle positions; unsigned arithmetic keeps a
// stopped timer's cell, rebased every frame, from overflowing.
inline void rebase(int32_t& cell) { cell = int32_t(uint32_t(cell) - uint32_t(CYCLES_PER_FRAME)); }

void draw_picture() {
    g_profGraphics.Start();
    video_close_log();
    int pitch = 0;
    uint16_t* pixels = d3d_lock_frame(&pitch);
    if (pixels) {
        if (g_softwareMode == SOFTWARE_MODE_INTERLACE && !g_bUseTexture) {
            if (g_interlaceToggle) pixels = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(pixels) + pitch);
            g_interlaceToggle ^= 1;
        }
        video_render_frame(pixels, g_screenCopy, pitch, g_hostFrameGeneration);
        if (g_bSoundDebug) mix_draw_scope(pixels, pitch, g_soundOutputCount);
        if (g_bProfile) osd_draw(pixels, pitch / 2);
        // Drawn over the picture: the next frame draws every line anew.
        if (g_bSoundDebug || g_bProfile) ++g_hostFrameGeneration;
        d3d_end_frame();
    } else {
        // Nothing to draw into: the frame's log is still replayed, so that its
        // palette and resolution changes carry into the next frame.
        video_render_frame(nullptr, g_screenCopy, 0);
    }
    g_profGraphics.Stop();
    d3d_present();
}

void make_sound() {
    ym_close_log();
    int n = FRAME_SAMPLES;
    bool wait = true;
    // The display as it was set up decides, not the setting, which the options
    // page can change while windowed: only a fullscreen display paces by VBL.
    if (g_forceVBLSync && g_displayFullscreen) {
        n = dsound_samples_played();
        wait = false;
    }
    g_frameSampleCount = n;
    dmasnd_end_frame();
    g_profTotal.Stop();
    if (n < 1 || n > MAX_FRAME_SAMPLES) {
        mix_frame(0);  // no samples, but the YM generator still takes the frame's writes and resets
        return;
    }
    g_profSound.Start();
    if (g_recorder) {
        mix_frame(FRAME_SAMPLES);
        g_recorder->AddFrame(g_soundOutput, FRAME_SAMPLES);
        if (n != FRAME_SAMPLES) mix_frame(n);
    } else {
        mix_frame(n);
    }
    g_profSound.Stop();
    dsound_write(g_soundOutput, 2 * n, wait);
}

void rebase_event_times() {
    g_cpu.cycleCounter -= CYCLES_PER_FRAME;
    const uint8_t* m = g_mfpRegs;
    if ((m[MFP_IERA] & 0x20) && m[MFP_TACR] && !(m[MFP_TACR] & 0x10)) rebase(g_timerANext);
    if ((m[MFP_IERA] & 0x01) && m[MFP_TBCR] && !(m[MFP_TBCR] & 0x10)) rebase(g_timerBNext);
    if ((m[MFP_IERB] & 0x20) && (m[MFP_TCDCR] & 0x70) && !(m[MFP_TCDCR] & 0x80)) rebase(g_timerCNext);
    if ((m[MFP_IERB] & 0x10) && (m[MFP_TCDCR] & 0x07) && !(m[MFP_TCDCR] & 0x08)) rebase(g_timerDNext);
    if (g_mfpSerial.shiftEnd != MFP_SERIAL_IDLE) rebase(g_mfpSerial.shiftEnd);
    for (AciaTransmitter& tx : g_aciaTransmitters)
        if (tx.shiftEnd != ACIA_SHIFT_IDLE) rebase(tx.shiftEnd);
    if (g_fdcState != FDC_IDLE) rebase(g_fdcCompletionTime);
    fdc_frame_end();
    blit_new_frame();
    rebase(g_schedNextHbl);
    rebase(g_schedNextIkbd);
    g_schedNextVbl = FIRST_VBL_CYCLE;
    g_frameVideoBase = g_videoBase;
    ym_clear_log();
    g_displayActive = 0;
    g_topBorderOpen = 0;
    g_bottomBorderOpen = 0;
    g_schedLine = 0;
    video_clear_log();
    const uint32_t i = uint32_t(g_schedJitterIndex);
    g_schedNextLine = FIRST_LINE_EVENT + LINE_JITTER[i % LINE_JITTER_COUNT];
    g_schedJitterIndex = int32_t(i + 1);
}

// The next frame's displayed 64 KB, as stored (host-order words); the part
// past the end of RAM reads as the ROM area that follows it in the block.
void copy_screen() {
    const uint32_t base = g_frameVideoBase & RAM_ADDRESS_MASK;
    std::memcpy(g_screenCopy, g_ramHost + base, sizeof g_screenCopy);
}

}  // namespace

void machine_frame_picture_loaded() {
    // A snapshot that held its frame goes on with that frame's log and screen
    // copy. Of an older one, the log holds the replaced machine's writes of
    // this frame, placed against its own screen.
    if (!video_frame_restored()) {
        video_clear_log();
        copy_screen();
        g_screenCopyBase = g_frameVideoBase & RAM_ADDRESS_MASK;
    }
    memory_aim_screen_window(g_screenCopyBase);
}

void machine_frame_end() {
    ++g_frameNumber;
    draw_picture();
    make_sound();
    g_profTotal.Start();
    dinput_poll_joystick();
    if (g_bProfile) {
        char line[64];
        prof_frame_line(line, sizeof line);
        osd_set_text(1, line);
    }
    rebase_event_times();
    dmasnd_begin_frame();
    copy_screen();
    memory_aim_screen_window(g_frameVideoBase);
    video_reset_line_windows();
}
