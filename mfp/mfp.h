// The MC68901 multi-function peripheral, the keyboard ACIA and the keyboard
// processor.
#pragma once

#include <cstdint>

#include "machine/memory.h"

struct SnapshotFile;

// Offsets of the MFP registers in g_mfpRegs (address & 0xFF).
constexpr int MFP_GPIP = 0x01;
constexpr int MFP_AER = 0x03;
constexpr int MFP_DDR = 0x05;
constexpr int MFP_IERA = 0x07;
constexpr int MFP_IERB = 0x09;
constexpr int MFP_IPRA = 0x0B;
constexpr int MFP_IPRB = 0x0D;
constexpr int MFP_ISRA = 0x0F;
constexpr int MFP_ISRB = 0x11;
constexpr int MFP_IMRA = 0x13;
constexpr int MFP_IMRB = 0x15;
constexpr int MFP_VR = 0x17;
constexpr int MFP_TACR = 0x19;
constexpr int MFP_TBCR = 0x1B;
constexpr int MFP_TCDCR = 0x1D;
constexpr int MFP_TADR = 0x1F;
constexpr int MFP_TBDR = 0x21;
constexpr int MFP_TCDR = 0x23;
constexpr int MFP_TDDR = 0x25;

extern uint8_t g_mfpRegs[256];
extern int32_t g_timerANext, g_timerBNext, g_timerCNext, g_timerDNext;
extern int32_t g_timerAPeriod, g_timerBPeriod, g_timerCPeriod, g_timerDPeriod;
extern int32_t g_timerATickCycles, g_timerBTickCycles, g_timerCTickCycles, g_timerDTickCycles;
extern uint8_t g_timerBEventCount;

// Keyboard ACIA image: +0 control/status, +2 data, +4 MIDI control/status.
extern uint8_t g_aciaRegs[256];

extern int32_t g_mouseEnabled;

void ikbd_scan_input();
bool ikbd_queue_has_data();
uint8_t ikbd_queue_pop();
bool ikbd_load_chunk_keyb(SnapshotFile& file);
bool ikbd_save_chunk_keyb(SnapshotFile& file);

uint32_t mfp_read_gpip(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t mfp_read_gpip_word(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t mfp_read_register(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t mfp_read_register_word(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t mfp_read_timer_a_data(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t mfp_read_timer_b_data(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t mfp_read_timer_c_data(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t mfp_read_timer_d_data(uint32_t address, const MemRegion* region, int32_t frameCycle);
void mfp_write_register(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void mfp_write_iera(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void mfp_write_ierb(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void mfp_write_ipr_isr(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void mfp_write_ipr_isr_word(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void mfp_write_vr(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void mfp_write_tacr(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void mfp_write_tbcr(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void mfp_write_tcdcr(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void mfp_write_tadr(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void mfp_write_tbdr(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void mfp_write_tcdr(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void mfp_write_tddr(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);

uint32_t acia_read_kbd_status(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t acia_read_kbd_data(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t acia_read_midi(uint32_t address, const MemRegion* region, int32_t frameCycle);
void acia_write_register(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void acia_write_kbd_data(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
