// Placeholder of the MFP and keyboard subsystem until it is built.
#include "mfp/mfp.h"

// Stands in for the register side of the MFP and keyboard with two plain byte arrays. Writes land
// in an array and reads hand the byte back, so no timer counts, no interrupt is raised and no key
// arrives. Most MFP write handlers go through one helper that picks the cell, while the pending
// and in-service handlers can only clear bits.
uint8_t g_mfpRegs[256];
int32_t g_timerANext = -1, g_timerBNext = -1, g_timerCNext = -1, g_timerDNext = -1;
int32_t g_timerAPeriod = 0, g_timerBPeriod = 0, g_timerCPeriod = 0, g_timerDPeriod = 0;
int32_t g_timerATickCycles = 1, g_timerBTickCycles = 1, g_timerCTickCycles = 1, g_timerDTickCycles = 1;
uint8_t g_timerBEventCount = 0;
uint8_t g_aciaRegs[256];
int32_t g_mouseEnabled = 1;

void ikbd_scan_input() {}
// The queue always reports empty, so the 0 that a pop returns never stands for a received byte.
bool ikbd_queue_has_data() { return false; }
uint8_t ikbd_queue_pop() { return 0; }
// Both chunk handlers report success without touching the file.
bool ikbd_load_chunk_keyb(SnapshotFile&) { return true; }
bool ikbd_save_chunk_keyb(SnapshotFile&) { return true; }

// Bit 7 reads as 1 whatever the register holds: a stored 0x00 gives 0x80.
uint32_t mfp_read_gpip(uint32_t, const MemRegion*, int32_t) { return g_mfpRegs[MFP_GPIP] | 0x80; }
uint32_t mfp_read_gpip_word(uint32_t, const MemRegion*, int32_t) { return 0xFF00 | g_mfpRegs[MFP_GPIP] | 0x80; }
uint32_t mfp_read_register(uint32_t a, const MemRegion*, int32_t) { return g_mfpRegs[a & 0xFF]; }
uint32_t mfp_read_register_word(uint32_t a, const MemRegion*, int32_t) {
    // Big-endian: the even cell is the high byte. Masking with 0xFE keeps the second index at 0xFF
    // or below.
    return uint32_t(g_mfpRegs[a & 0xFE]) << 8 | g_mfpRegs[(a & 0xFE) + 1];
}
uint32_t mfp_read_timer_a_data(uint32_t, const MemRegion*, int32_t) { return g_mfpRegs[MFP_TADR]; }
uint32_t mfp_read_timer_b_data(uint32_t, const MemRegion*, int32_t) { return g_mfpRegs[MFP_TBDR]; }
uint32_t mfp_read_timer_c_data(uint32_t, const MemRegion*, int32_t) { return g_mfpRegs[MFP_TCDR]; }
uint32_t mfp_read_timer_d_data(uint32_t, const MemRegion*, int32_t) { return g_mfpRegs[MFP_TDDR]; }
// Registers sit at odd offsets, so a write to even offset 0x06 lands in 0x07. Only the low byte is
// kept: 0x1234 stores 0x34.
static void store(uint32_t a, uint32_t v) { g_mfpRegs[(a & 0xFF) | 1] = uint8_t(v); }
void mfp_write_register(uint32_t a, uint32_t v, const MemRegion*, int32_t) { store(a, v); }
void mfp_write_iera(uint32_t a, uint32_t v, const MemRegion*, int32_t) { store(a, v); }
void mfp_write_ierb(uint32_t a, uint32_t v, const MemRegion*, int32_t) { store(a, v); }
// A 0 bit clears and a 1 bit leaves the cell alone: 0x30 written with 0xDF becomes 0x10.
void mfp_write_ipr_isr(uint32_t a, uint32_t v, const MemRegion*, int32_t) { g_mfpRegs[a & 0xFF] &= uint8_t(v); }
void mfp_write_ipr_isr_word(uint32_t a, uint32_t v, const MemRegion*, int32_t) { g_mfpRegs[(a & 0xFF) | 1] &= uint8_t(v); }
void mfp_write_vr(uint32_t a, uint32_t v, const MemRegion*, int32_t) { store(a, v); }
void mfp_write_tacr(uint32_t a, uint32_t v, const MemRegion*, int32_t) { store(a, v); }
void mfp_write_tbcr(uint32_t a, uint32_t v, const MemRegion*, int32_t) { store(a, v); }
void mfp_write_tcdcr(uint32_t a, uint32_t v, const MemRegion*, int32_t) { store(a, v); }
void mfp_write_tadr(uint32_t a, uint32_t v, const MemRegion*, int32_t) { store(a, v); }
void mfp_write_tbdr(uint32_t a, uint32_t v, const MemRegion*, int32_t) { store(a, v); }
void mfp_write_tcdr(uint32_t a, uint32_t v, const MemRegion*, int32_t) { store(a, v); }
void mfp_write_tddr(uint32_t a, uint32_t v, const MemRegion*, int32_t) { store(a, v); }

// Bit 1 is the 6850's transmitter-empty flag; keeping it set lets a program that polls before
// sending go on.
uint32_t acia_read_kbd_status(uint32_t, const MemRegion*, int32_t) { return g_aciaRegs[0] | 2; }
uint32_t acia_read_kbd_data(uint32_t, const MemRegion*, int32_t) { return g_aciaRegs[2]; }
uint32_t acia_read_midi(uint32_t a, const MemRegion*, int32_t) { return g_aciaRegs[a & 0xFF]; }
void acia_write_register(uint32_t a, uint32_t v, const MemRegion*, int32_t) { g_aciaRegs[a & 0xFF] = uint8_t(v); }
// The byte is dropped, so the cell the data read returns stays unchanged.
void acia_write_kbd_data(uint32_t, uint32_t, const MemRegion*, int32_t) {}
