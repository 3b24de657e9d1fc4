// MC68901 register image and the handlers of its enable, pending, in-service,
// mask and vector registers. The interrupt decisions themselves are taken by
// the scheduler between CPU slices; a write that changes what it must see ends
// the slice so that it runs before the next instruction.
#include <cstring>

#include "cpu68k/cpu.h"
#include "mfp/mfp.h"

// Registers sit at the odd addresses $FFFA01-$FFFA2F; every even byte and
// everything above $FFFA2F holds all ones for good.
#define MFP_PAIRS_8 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0
#define MFP_ONES_16 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF
uint8_t g_mfpRegs[256] = {
    MFP_PAIRS_8, MFP_PAIRS_8, MFP_PAIRS_8, MFP_PAIRS_8, MFP_PAIRS_8, MFP_PAIRS_8,
    MFP_ONES_16, MFP_ONES_16, MFP_ONES_16, MFP_ONES_16, MFP_ONES_16, MFP_ONES_16, MFP_ONES_16,
    MFP_ONES_16, MFP_ONES_16, MFP_ONES_16, MFP_ONES_16, MFP_ONES_16, MFP_ONES_16,
};
#undef MFP_PAIRS_8
#undef MFP_ONES_16

void mfp_init() {
    std::memset(g_mfpRegs, 0xFF, sizeof g_mfpRegs);
    for (int r = 0x01; r <= 0x2F; r += 2) g_mfpRegs[r] = 0;
    MfpTimerCells stopped{};
    for (int t = 0; t < 4; ++t) stopped.tickCycles[t] = 1;
    mfp_set_timer_cells(stopped);
}

namespace {

// A word access names the even address; the register is the odd byte after it
// and a word write hands it the word's low byte.
inline int register_of(uint32_t address) { return int(address & 0xFF) | 1; }

}  // namespace

void mfp_gpip_input(int bit, bool high) {
    // GPIP 0-3 are channels 0-3, GPIP 4 and 5 channels 6 and 7, GPIP 6 and 7
    // channels 14 and 15.
    static constexpr int CHANNEL_OF_LINE[8] = {0, 1, 2, 3, 6, 7, 14, 15};
    const uint8_t line = uint8_t(1u << bit);
    uint8_t& gpip = g_mfpRegs[MFP_GPIP];
    if (bool(gpip & line) == high) return;
    gpip = high ? uint8_t(gpip | line) : uint8_t(gpip & ~line);
    if (bool(g_mfpRegs[MFP_AER] & line) != high) return;
    const int channel = CHANNEL_OF_LINE[bit];
    const uint8_t channelBit = mfp_channel_bit(channel);
    if (mfp_channel_reg(MFP_IERB, channel) & channelBit) mfp_channel_reg(MFP_IPRB, channel) |= channelBit;
}

uint32_t mfp_read_gpip(uint32_t, const MemRegion*, int32_t) { return g_mfpRegs[MFP_GPIP] | 0x80u; }

uint32_t mfp_read_gpip_word(uint32_t, const MemRegion*, int32_t) { return 0xFF80u | g_mfpRegs[MFP_GPIP]; }

uint32_t mfp_read_register(uint32_t address, const MemRegion*, int32_t) { return g_mfpRegs[address & 0xFF]; }

uint32_t mfp_read_register_word(uint32_t address, const MemRegion*, int32_t) {
    const uint32_t even = address & 0xFE;
    return uint32_t(g_mfpRegs[even]) << 8 | g_mfpRegs[even + 1];
}

void mfp_write_register(uint32_t address, uint32_t value, const MemRegion*, int32_t) {
    g_mfpRegs[register_of(address)] = uint8_t(value);
}

void mfp_write_iera(uint32_t, uint32_t value, const MemRegion*, int32_t frameCycle) {
    const uint8_t changed = uint8_t(g_mfpRegs[MFP_IERA] ^ value);
    g_mfpRegs[MFP_IERA] = uint8_t(value);
    // A disabled timer stops (its pending bit goes with it); an enabled one
    // starts afresh from its control register.
    if (changed & 0x01) {
        if (!(value & 0x01)) g_mfpRegs[MFP_IPRA] &= uint8_t(~0x01);
        mfp_schedule_timer_b(g_mfpRegs[MFP_TBCR], frameCycle);
    }
    if (changed & 0x20) {
        if (!(value & 0x20)) g_mfpRegs[MFP_IPRA] &= uint8_t(~0x20);
        mfp_schedule_timer_a(g_mfpRegs[MFP_TACR], frameCycle);
    }
    cpu_end_slice();
}

void mfp_write_ierb(uint32_t, uint32_t value, const MemRegion*, int32_t frameCycle) {
    const uint8_t changed = uint8_t(g_mfpRegs[MFP_IERB] ^ value);
    g_mfpRegs[MFP_IERB] = uint8_t(value);
    // IPRB is left alone: a channel enabled again is requested from its
    // pending bit.
    if (changed & 0x10) mfp_schedule_timer_d(g_mfpRegs[MFP_TCDCR], frameCycle);
    if (changed & 0x20) mfp_schedule_timer_c(g_mfpRegs[MFP_TCDCR], frameCycle);
    cpu_end_slice();
}

void mfp_write_ipr_isr(uint32_t address, uint32_t value, const MemRegion*, int32_t) {
    g_mfpRegs[register_of(address)] &= uint8_t(value);
    cpu_end_slice();
}

void mfp_write_ipr_isr_word(uint32_t address, uint32_t value, const MemRegion*, int32_t) {
    g_mfpRegs[register_of(address)] &= uint8_t(value);
    cpu_end_slice();
}

void mfp_write_vr(uint32_t, uint32_t value, const MemRegion*, int32_t) {
    g_mfpRegs[MFP_VR] = uint8_t(value);
    if (!(value & VR_SOFTWARE_EOI)) {
        g_mfpRegs[MFP_ISRA] = 0;
        g_mfpRegs[MFP_ISRB] = 0;
    }
}
