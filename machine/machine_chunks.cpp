// The machine's own snapshot chunks: MAIN (machine type, disk, TOS), 68K!
// (the processor), MFP! (the MC68901's image and timers), SND! (the YM2149's
// registers) and RAM! (RAM size and contents).
#include "machine/machine_chunks.h"

#include <strings.h>

#include <cstring>

#include "cpu68k/cpu.h"
#include "floppy/disk_drive.h"
#include "floppy/fdc.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/rom.h"
#include "machine/scheduler.h"
#include "machine/snapshot.h"
#include "mfp/mfp.h"
#include "sound/ym2149.h"
#include "ui/settings.h"
#include "video/video.h"

namespace {

constexpr uint32_t MAIN_VERSION = 2;

// Activates the listed TOS entry with this path, if any. The id a snapshot
// stored belongs to the run that saved it and may name another entry now.
void activate_tos_entry(const char* path) {
    for (int32_t n = 0; n < g_romList.GetCount(); ++n) {
        const int32_t id = g_romList.GetIdAt(n);
        const char* p = g_romList.GetPath(id);
        if (p && g_romList.GetKind(id) == ROM_KIND_TOS && strcasecmp(p, path) == 0) {
            g_romList.SetActive(id);
            return;
        }
    }
}

// A running timer needs a positive period and tick, or the scheduler could
// never get ahead of it.
bool timer_cells_valid(bool running, int32_t period, int32_t tick) { return !running || (period > 0 && tick > 0); }

}  // namespace

bool machine_save_chunk_main(SnapshotFile& file) {
    snap_write_u32(file, MAIN_VERSION);
    snap_write_u32(file, g_machineType);
    snap_write_string(file, g_versionText);
    snap_write_string(file, g_driveAPath);
    snap_write_u32(file, uint32_t(g_romList.GetActiveId(0)));
    snap_write_string(file, g_tosPath);
    return !file.error;
}

bool machine_load_chunk_main(SnapshotFile& file) {
    const int32_t version = int32_t(snap_read_u32(file));
    if (file.error || version > int32_t(MAIN_VERSION)) return false;
    const uint32_t machineType = snap_read_u32(file);
    snap_read_string(file, nullptr, 0);
    char drivePath[sizeof g_driveAPath];
    snap_read_string(file, drivePath, sizeof drivePath);
    char tosPath[sizeof g_tosPath] = "";
    if (version == 2) {
        snap_read_u32(file);  // the saving run's ROM-list id
        snap_read_string(file, tosPath, sizeof tosPath);
    }
    if (file.error) return false;
    g_machineType = machineType & 1;
    std::memcpy(g_driveAPath, drivePath, sizeof g_driveAPath);
    g_driveA.Insert(g_driveAPath);
    if (version == 2) {
        activate_tos_entry(tosPath);
        rom_load_tos(tosPath);
    }
    return true;
}

bool machine_save_chunk_68k(SnapshotFile& file) {
    snap_write_u32(file, 1);
    for (int i = 0; i < 8; ++i) {
        snap_write_u32(file, g_cpu.r[i]);
        snap_write_u32(file, g_cpu.r[8 + i]);
        snap_write_u32(file, i == 0 ? g_cpu.irqState : g_cpu.irqVector[i - 1]);
    }
    snap_write_u32(file, g_cpu.otherSp);
    snap_write_u32(file, g_cpu.pc);
    snap_write_u32(file, uint32_t(g_cpu.cycleCounter));
    snap_write_u32(file, g_cpu.sr);
    return !file.error;
}

bool machine_load_chunk_68k(SnapshotFile& file) {
    snap_read_u32(file);
    uint32_t d[8], a[8], irq[8];
    for (int i = 0; i < 8; ++i) {
        d[i] = snap_read_u32(file);
        a[i] = snap_read_u32(file);
        irq[i] = snap_read_u32(file);
    }
    const uint32_t otherSp = snap_read_u32(file);
    const uint32_t pc = snap_read_u32(file);
    const int32_t cycle = int32_t(snap_read_u32(file));
    const uint32_t sr = snap_read_u32(file);
    // The frame cycle position must lie in a frame; anything else would make
    // the frame last for ever or overrun the frame's logs.
    if (file.error || cycle < 0 || cycle >= CYCLES_PER_FRAME + 64) return false;
    for (int i = 0; i < 8; ++i) {
        g_cpu.r[i] = d[i];
        g_cpu.r[8 + i] = a[i];
    }
    g_cpu.irqState = uint8_t(irq[0]);
    for (int i = 1; i < 8; ++i) g_cpu.irqVector[i - 1] = uint8_t(irq[i]);
    g_cpu.otherSp = otherSp;
    g_cpu.pc = pc;
    g_cpu.cycleCounter = cycle;
    g_cpu.sr = sr & 0xA71F;
    g_cpu.activeMap = (g_cpu.sr & SR_S) ? g_cpu.supervisorMap : g_cpu.userMap;
    cpu_sync_halt_from_context();
    cpu_clear_prefetch_pending();
    return true;
}

bool machine_save_chunk_mfp(SnapshotFile& file) {
    snap_write_u32(file, 1);
    snap_write_bytes(file, g_mfpRegs, 256);
    const int32_t cells[] = {g_timerANext, g_timerATickCycles, g_timerAPeriod, g_timerBNext, g_timerBTickCycles,
                             g_timerBPeriod, g_timerBEventCount, g_timerCNext, g_timerCTickCycles, g_timerCPeriod,
                             g_timerDNext, g_timerDTickCycles, g_timerDPeriod};
    for (int32_t v : cells) snap_write_u32(file, uint32_t(v));
    return !file.error;
}

bool machine_load_chunk_mfp(SnapshotFile& file) {
    snap_read_u32(file);
    uint8_t regs[256];
    snap_read_bytes(file, regs, 256);
    int32_t c[13];
    for (int32_t& v : c) v = int32_t(snap_read_u32(file));
    if (file.error) return false;
    const bool aRunning = (regs[MFP_IERA] & 0x20) && regs[MFP_TACR] && !(regs[MFP_TACR] & 0x18);
    const bool bRunning = (regs[MFP_IERA] & 0x01) && regs[MFP_TBCR] && !(regs[MFP_TBCR] & 0x18);
    const bool cRunning = (regs[MFP_IERB] & 0x20) && (regs[MFP_TCDCR] & 0x70) && !(regs[MFP_TCDCR] & 0x80);
    const bool dRunning = (regs[MFP_IERB] & 0x10) && (regs[MFP_TCDCR] & 0x07) && !(regs[MFP_TCDCR] & 0x08);
    if (!timer_cells_valid(aRunning, c[2], c[1]) || !timer_cells_valid(bRunning, c[5], c[4]) ||
        !timer_cells_valid(cRunning, c[9], c[8]) || !timer_cells_valid(dRunning, c[12], c[11]))
        return false;
    std::memcpy(g_mfpRegs, regs, 256);
    g_timerANext = c[0];
    g_timerATickCycles = c[1];
    g_timerAPeriod = c[2];
    g_timerBNext = c[3];
    g_timerBTickCycles = c[4];
    g_timerBPeriod = c[5];
    g_timerBEventCount = uint8_t(c[6]);
    g_timerCNext = c[7];
    g_timerCTickCycles = c[8];
    g_timerCPeriod = c[9];
    g_timerDNext = c[10];
    g_timerDTickCycles = c[11];
    g_timerDPeriod = c[12];
    return true;
}

bool machine_save_chunk_snd(SnapshotFile& file) {
    snap_write_u32(file, 1);
    return g_ym.SaveState(file) && !file.error;
}

bool machine_load_chunk_snd(SnapshotFile& file) {
    snap_read_u32(file);
    return !file.error && g_ym.LoadState(file) && !file.error;
}

bool machine_save_chunk_ram(SnapshotFile& file) {
    snap_write_u32(file, 1);
    snap_write_u32(file, g_ramSizeIndex);
    snap_write_block(file, g_ramHost, g_ramSize);
    return !file.error;
}

bool machine_load_chunk_ram(SnapshotFile& file) {
    snap_read_u32(file);
    const uint32_t index = snap_read_u32(file);
    if (file.error) return false;
    g_ramSizeIndex = index & 3;
    machine_set_ram_size(g_ramSizeIndex);
    return snap_read_block(file, g_ramHost, RAM_AREA_SIZE);
}

void machine_register_chunks() {
    g_snapshot.RegisterChunk(chunk_tag("MAIN"), machine_load_chunk_main, machine_save_chunk_main);
    g_snapshot.RegisterChunk(chunk_tag("68K!"), machine_load_chunk_68k, machine_save_chunk_68k);
    g_snapshot.RegisterChunk(chunk_tag("MFP!"), machine_load_chunk_mfp, machine_save_chunk_mfp);
    g_snapshot.RegisterChunk(chunk_tag("IT! "), sched_load_chunk_it, sched_save_chunk_it);
    g_snapshot.RegisterChunk(chunk_tag("FDC!"), fdc_load_chunk_fdc, fdc_save_chunk_fdc);
    g_snapshot.RegisterChunk(chunk_tag("SHFT"), shifter_load_chunk_shft, shifter_save_chunk_shft);
    g_snapshot.RegisterChunk(chunk_tag("KEYB"), ikbd_load_chunk_keyb, ikbd_save_chunk_keyb);
    g_snapshot.RegisterChunk(chunk_tag("SND!"), machine_load_chunk_snd, machine_save_chunk_snd);
    g_snapshot.RegisterChunk(chunk_tag("RAM!"), machine_load_chunk_ram, machine_save_chunk_ram);
    g_snapshot.RegisterChunk(chunk_tag("SHOT"), snap_load_chunk_shot, snap_save_chunk_shot);
}
