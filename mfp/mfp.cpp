// MC68901 register image, its input pins and edge detector, the interrupt
// acknowledge, and the handlers of its enable, pending, in-service, mask and
// vector registers. A request waits in its pending bit; the scheduler raises
// level 6 while any channel requests, and the channel is chosen by priority
// only when the processor acknowledges. A write that changes what the
// scheduler must see ends the slice so that it runs before the next
// instruction.
#include <cstring>
#include <initializer_list>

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

uint8_t g_mfpGpipPins = MFP_GPIP_PINS_IDLE;
bool g_mfpTimerAInput = false;

namespace {
// With no chip connected no line is lazy.
constexpr int32_t NO_INPUT_CHANGE = INT32_MAX;
}  // namespace

MfpInputCatchUp g_mfpInputCatchUp = nullptr;
const int32_t* g_mfpInputNextChange = &NO_INPUT_CHANGE;

void mfp_connect_lazy_input(MfpInputCatchUp catchUp, const int32_t* nextChange) {
    g_mfpInputCatchUp = catchUp;
    g_mfpInputNextChange = nextChange;
}

void mfp_init() {
    std::memset(g_mfpRegs, 0xFF, sizeof g_mfpRegs);
    for (int r = 0x01; r <= 0x2F; r += 2) g_mfpRegs[r] = 0;
    g_mfpGpipPins = MFP_GPIP_PINS_IDLE;
    g_mfpTimerAInput = false;
    MfpTimerCells stopped{};
    for (int t = 0; t < 4; ++t) stopped.tickCycles[t] = 1;
    mfp_set_timer_cells(stopped);
    mfp_serial_reset();
    cpu_set_interrupt_acknowledge(MFP_INTERRUPT_LEVEL, mfp_acknowledge);
}

void mfp_reset() {
    g_timerANext = -1;
    g_timerBNext = -1;
    g_timerCNext = -1;
    g_timerDNext = -1;
    g_mfpRegs[MFP_IERA] = 0xFF;
    g_mfpRegs[MFP_IERB] = 0xFF;
    for (int r : {MFP_IPRA, MFP_IPRB, MFP_ISRA, MFP_ISRB, MFP_IMRA, MFP_IMRB, MFP_TACR, MFP_TBCR, MFP_TCDCR})
        g_mfpRegs[r] = 0;
    g_mfpRegs[MFP_VR] = 8;
    mfp_serial_reset();
}

namespace {

// A word access names the even address; the register is the odd byte after it
// and a word write hands it the word's low byte.
inline int register_of(uint32_t address) { return int(address & 0xFF) | 1; }

}  // namespace

void mfp_gpip_input(int line, bool high) {
    // GPIP 0-3 are channels 0-3, GPIP 4 and 5 channels 6 and 7, GPIP 6 and 7
    // channels 14 and 15.
    static constexpr int CHANNEL_OF_LINE[8] = {0, 1, 2, 3, 6, 7, 14, 15};
    if (line == MFP_TIMER_A_INPUT) {
        if (g_mfpTimerAInput == high) return;
        g_mfpTimerAInput = high;
        // TAI's active edge is GPIP 4's AER bit.
        if (bool(g_mfpRegs[MFP_AER] & 0x10) != high || !mfp_timer_a_counts_events()) return;
        if (!mfp_count_event(g_timerAEventCount, MFP_TADR, MFP_CHANNEL_TIMER_A)) return;
    } else {
        const uint8_t bit = uint8_t(1u << line);
        if (bool(g_mfpGpipPins & bit) == high) return;
        g_mfpGpipPins = high ? uint8_t(g_mfpGpipPins | bit) : uint8_t(g_mfpGpipPins & ~bit);
        if (bool(g_mfpRegs[MFP_AER] & bit) != high) return;
        mfp_channel_event(CHANNEL_OF_LINE[line]);
    }
    // A request made inside a slice (a register access moved the line) is
    // seen before the next instruction.
    cpu_end_slice();
}

int32_t mfp_acknowledge() {
    const int channel = mfp_leading_channel();
    if (channel < 0) return IRQ_NOT_ACKNOWLEDGED;
    const uint8_t bit = mfp_channel_bit(channel);
    mfp_channel_reg(MFP_IPRB, channel) &= uint8_t(~bit);
    if (g_mfpRegs[MFP_VR] & VR_SOFTWARE_EOI) mfp_channel_reg(MFP_ISRB, channel) |= bit;
    return mfp_vector_of(channel);
}

uint32_t mfp_read_gpip(uint32_t, const MemRegion*, int32_t) { return mfp_gpip_value(); }

uint32_t mfp_read_gpip_word(uint32_t, const MemRegion*, int32_t) { return 0xFF00u | mfp_gpip_value(); }

uint32_t mfp_read_register(uint32_t address, const MemRegion*, int32_t) { return g_mfpRegs[address & 0xFF]; }

uint32_t mfp_read_register_word(uint32_t address, const MemRegion*, int32_t) {
    const uint32_t even = address & 0xFE;
    return uint32_t(g_mfpRegs[even]) << 8 | g_mfpRegs[even + 1];
}

void mfp_write_register(uint32_t address, uint32_t value, const MemRegion*, int32_t) {
    g_mfpRegs[register_of(address)] = uint8_t(value);
}

// As on the 68901, a channel disabled loses its pending bit (its in-service
// bit stays): enabled again, it is requested only by a new event.
void mfp_write_iera(uint32_t, uint32_t value, const MemRegion*, int32_t frameCycle) {
    const uint8_t changed = uint8_t(g_mfpRegs[MFP_IERA] ^ value);
    g_mfpRegs[MFP_IERA] = uint8_t(value);
    g_mfpRegs[MFP_IPRA] &= uint8_t(value);
    // A disabled timer stops; an enabled one starts afresh from its control
    // register.
    if (changed & 0x01) mfp_schedule_timer_b(g_mfpRegs[MFP_TBCR], frameCycle);
    if (changed & 0x20) mfp_schedule_timer_a(g_mfpRegs[MFP_TACR], frameCycle);
    cpu_end_slice();
}

void mfp_write_ierb(uint32_t, uint32_t value, const MemRegion*, int32_t frameCycle) {
    const uint8_t changed = uint8_t(g_mfpRegs[MFP_IERB] ^ value);
    g_mfpRegs[MFP_IERB] = uint8_t(value);
    g_mfpRegs[MFP_IPRB] &= uint8_t(value);
    if (changed & 0x10) mfp_schedule_timer_d(g_mfpRegs[MFP_TCDCR], frameCycle);
    if (changed & 0x20) mfp_schedule_timer_c(g_mfpRegs[MFP_TCDCR], frameCycle);
    cpu_end_slice();
}

void mfp_write_ipr_isr(uint32_t address, uint32_t value, const MemRegion*, int32_t) {
    g_mfpRegs[register_of(address)] &= uint8_t(value);
    cpu_end_slice();
}

void mfp_write_ipr_isr_word(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle) {
    mfp_write_ipr_isr(address, value, region, frameCycle);
}

void mfp_write_vr(uint32_t, uint32_t value, const MemRegion*, int32_t) {
    g_mfpRegs[MFP_VR] = uint8_t(value);
    if (!(value & VR_SOFTWARE_EOI)) {
        g_mfpRegs[MFP_ISRA] = 0;
        g_mfpRegs[MFP_ISRB] = 0;
    }
}
