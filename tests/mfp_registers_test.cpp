// MFP register image and the enable, pending, in-service, mask and vector
// register handlers.
#include <gtest/gtest.h>

#include <vector>

#include "cpu68k/cpu.h"
#include "mfp/mfp.h"

namespace {

constexpr uint32_t MFP = 0xFFFA00;

class MfpRegisters : public ::testing::Test {
protected:
    void SetUp() override {
        mfp_init();
        g_budgetShadow = -1;
        g_cyclesRequested = 0;
    }
    static uint8_t reg(int r) { return g_mfpRegs[r]; }
    // Arms the slice bookkeeping so that cpu_end_slice can be seen.
    static void arm_slice() {
        g_cyclesRequested = 100;
        g_budgetShadow = 40;
    }
    static bool slice_ended() { return g_cyclesRequested == 0; }
};

// No access changes the bytes outside the registers, so whatever ran before,
// they still show the image the program starts with. The registers start at
// 0, but for the transmitter's buffer-empty bit.
TEST(MfpImage, HoldsOnesOutsideTheRegisters) {
    for (int i = 0; i < 256; ++i) {
        if (i > 0x2F || !(i & 1)) {
            EXPECT_EQ(g_mfpRegs[i], 0xFF) << "image byte " << i;
        }
    }
    mfp_init();
    for (int i = 1; i <= 0x2F; i += 2) EXPECT_EQ(g_mfpRegs[i], i == MFP_TSR ? 0x80 : 0x00) << "register " << i;
}

// GPIP reads the input pins where DDR holds 0 and the output latch where it
// holds 1; a write reaches only the latch.
TEST_F(MfpRegisters, GpipReadsItsPinsAndItsLatchByDdr) {
    struct Case {
        uint8_t pins, latch, ddr, read;
    };
    const Case cases[] = {
        {MFP_GPIP_PINS_IDLE, 0x00, 0x00, 0xB0},  // the idle lines and a colour monitor
        {0x80, 0x00, 0x00, 0x80}, {0xA5, 0x5A, 0x00, 0xA5}, {0xA5, 0x5A, 0xFF, 0x5A},
        {0xA5, 0x5A, 0x0F, 0xAA}, {0x08, 0x00, 0x08, 0x00},
    };
    for (const Case& c : cases) {
        g_mfpGpipPins = c.pins;
        g_mfpRegs[MFP_DDR] = c.ddr;
        mfp_write_register(MFP + MFP_GPIP, c.latch, nullptr, 0);
        EXPECT_EQ(g_mfpGpipPins, c.pins) << "a write moves no pin";
        EXPECT_EQ(mfp_read_gpip(MFP + 1, nullptr, 0), c.read) << std::hex << int(c.pins) << " " << int(c.ddr);
        EXPECT_EQ(mfp_read_gpip_word(MFP, nullptr, 0), 0xFF00u | c.read);
    }
    g_mfpRegs[MFP_DDR] = 0;
}

// The acknowledge hands out the highest channel that is pending, enabled,
// unmasked and above every channel in service; it leaves its pending bit and,
// in software end-of-interrupt mode, enters service. Events fire in order, then
// the processor acknowledges until the MFP has nothing to hand out.
TEST_F(MfpRegisters, AcknowledgeHandsOutChannelsByPriority) {
    struct Case {
        const char* name;
        std::vector<int> events;
        uint16_t disabled, masked, inService;
        uint8_t vr;
        std::vector<int> served;
        uint16_t pendingAfter, inServiceAfter;
    };
    constexpr uint16_t A = 1u << 13, B = 1u << 8, FDC = 1u << 7, ACIA = 1u << 6, D = 1u << 4;
    const Case cases[] = {
        {"four at once, automatic end", {4, 6, 8, 13}, 0, 0, 0, 0x40, {13, 8, 6, 4}, 0, 0},
        {"four at once, software end", {4, 6, 8, 13}, 0, 0, 0, 0x48, {13}, B | ACIA | D, A},
        {"a masked channel waits", {13, 5}, 0, A, 0, 0x40, {5}, A, 0},
        {"a disabled channel takes no request", {7, 6}, FDC, 0, 0, 0x40, {6}, 0, 0},
        {"in service holds off its rank and below", {13, 8, 7, 6, 4}, 0, 0, FDC, 0x48, {13}, B | FDC | ACIA | D,
         A | FDC},
        {"in service holds off itself", {6}, 0, 0, ACIA, 0x48, {}, ACIA, ACIA},
        {"twice before the acknowledge is served once", {5, 5}, 0, 0, 0, 0x40, {5}, 0, 0},
        {"the vector base comes from VR", {3}, 0, 0, 0, 0xA0, {3}, 0, 0},
    };
    for (const Case& c : cases) {
        mfp_init();
        g_mfpRegs[MFP_IERA] = uint8_t(~c.disabled >> 8);
        g_mfpRegs[MFP_IERB] = uint8_t(~c.disabled);
        g_mfpRegs[MFP_IMRA] = uint8_t(~c.masked >> 8);
        g_mfpRegs[MFP_IMRB] = uint8_t(~c.masked);
        g_mfpRegs[MFP_ISRA] = uint8_t(c.inService >> 8);
        g_mfpRegs[MFP_ISRB] = uint8_t(c.inService);
        g_mfpRegs[MFP_VR] = c.vr;
        for (int channel : c.events) mfp_channel_event(channel);
        std::vector<int> served;
        for (int32_t v; served.size() < 16 && (v = mfp_acknowledge()) != IRQ_NOT_ACKNOWLEDGED;) {
            EXPECT_EQ(v & 0xF0, c.vr & 0xF0) << c.name;
            served.push_back(v & 0x0F);
        }
        EXPECT_EQ(served, c.served) << c.name;
        EXPECT_EQ(reg(MFP_IPRA) << 8 | reg(MFP_IPRB), c.pendingAfter) << c.name;
        EXPECT_EQ(reg(MFP_ISRA) << 8 | reg(MFP_ISRB), c.inServiceAfter) << c.name;
    }
}

// Every input line goes through the edge detector: a request only on the
// transition AER selects, only for an enabled channel, none for a level that
// stays where it is.
TEST_F(MfpRegisters, InputLinesRequestOnTheirSelectedEdgeOnly) {
    struct Case {
        const char* name;
        int line, channel;
        uint8_t aer;
        bool enabled, from, to, pending;
    };
    const Case cases[] = {
        {"blitter falls, falling edge", GPIP_BLITTER_LINE, MFP_CHANNEL_BLITTER, 0x00, true, true, false, true},
        {"blitter rises, falling edge", GPIP_BLITTER_LINE, MFP_CHANNEL_BLITTER, 0x00, true, false, true, false},
        {"blitter rises, rising edge", GPIP_BLITTER_LINE, MFP_CHANNEL_BLITTER, 0x08, true, false, true, true},
        {"ACIA falls", GPIP_ACIA_LINE, MFP_CHANNEL_ACIA, 0x00, true, true, false, true},
        {"ACIA stays low", GPIP_ACIA_LINE, MFP_CHANNEL_ACIA, 0x00, true, false, false, false},
        {"controller falls, disabled", GPIP_FDC_LINE, MFP_CHANNEL_FDC, 0x00, false, true, false, false},
        {"controller stays low", GPIP_FDC_LINE, MFP_CHANNEL_FDC, 0x00, true, false, false, false},
        {"monitor falls", GPIP_MONITOR_LINE, 15, 0x00, true, true, false, true},
    };
    for (const Case& c : cases) {
        mfp_init();
        g_mfpRegs[MFP_AER] = c.aer;
        if (c.enabled) mfp_channel_reg(MFP_IERB, c.channel) |= mfp_channel_bit(c.channel);
        g_mfpGpipPins = uint8_t(c.from ? 1u << c.line : 0);
        mfp_gpip_input(c.line, c.to);
        EXPECT_EQ(bool(g_mfpGpipPins & (1u << c.line)), c.to) << c.name;
        EXPECT_EQ(bool(mfp_channel_reg(MFP_IPRB, c.channel) & mfp_channel_bit(c.channel)), c.pending) << c.name;
    }
}

TEST_F(MfpRegisters, WordWritesActOnTheOddRegisterWithTheLowByte) {
    mfp_write_register(MFP + 0x12, 0x1234, nullptr, 0);
    EXPECT_EQ(reg(MFP_IMRA), 0x34);
    EXPECT_EQ(g_mfpRegs[0x12], 0xFF);  // even byte untouched
    EXPECT_EQ(mfp_read_register_word(MFP + 0x12, nullptr, 0), 0xFF34u);
    mfp_write_register(MFP + 0x26, 0x00AB, nullptr, 0);
    EXPECT_EQ(reg(MFP_SCR), 0xAB);
    EXPECT_EQ(mfp_read_register(MFP + MFP_SCR, nullptr, 0), 0xABu);

    g_mfpRegs[MFP_ISRB] = 0xFF;
    mfp_write_ipr_isr_word(MFP + 0x10, 0x12DF, nullptr, 0);
    EXPECT_EQ(reg(MFP_ISRB), 0xDF);
}

TEST_F(MfpRegisters, PendingAndInServiceWritesOnlyClearBits) {
    g_mfpRegs[MFP_ISRA] = 0xFF;
    mfp_write_ipr_isr(MFP + MFP_ISRA, 0xDF, nullptr, 0);
    EXPECT_EQ(reg(MFP_ISRA), 0xDF);
    g_mfpRegs[MFP_IPRB] = 0x41;
    mfp_write_ipr_isr(MFP + MFP_IPRB, 0xFF, nullptr, 0);
    EXPECT_EQ(reg(MFP_IPRB), 0x41);
    mfp_write_ipr_isr(MFP + MFP_IPRB, 0x00, nullptr, 0);
    EXPECT_EQ(reg(MFP_IPRB), 0x00);
}

TEST_F(MfpRegisters, VectorWriteWithAutomaticEndClearsInService) {
    g_mfpRegs[MFP_ISRA] = 0x20;
    g_mfpRegs[MFP_ISRB] = 0x40;
    mfp_write_vr(MFP + MFP_VR, 0x48, nullptr, 0);
    EXPECT_EQ(reg(MFP_ISRA), 0x20);
    EXPECT_EQ(reg(MFP_ISRB), 0x40);
    mfp_write_vr(MFP + MFP_VR, 0x40, nullptr, 0);
    EXPECT_EQ(reg(MFP_VR), 0x40);
    EXPECT_EQ(reg(MFP_ISRA), 0);
    EXPECT_EQ(reg(MFP_ISRB), 0);
}

// Writing 0 to a channel's enable bit clears its pending bit, for every
// channel, as on the 68901; its in-service bit stays, and the bits of the
// channels still enabled stay. Enabled and unmasked again, the channel is not
// served: its request went with the pending bit.
TEST_F(MfpRegisters, DisablingAChannelClearsItsPendingBit) {
    for (int channel = 0; channel < 16; ++channel) {
        mfp_init();
        const uint8_t bit = mfp_channel_bit(channel);
        const int ier = channel >= 8 ? MFP_IERA : MFP_IERB;
        const auto write_ier = channel >= 8 ? mfp_write_iera : mfp_write_ierb;
        g_mfpRegs[MFP_IERA] = g_mfpRegs[MFP_IERB] = 0xFF;
        g_mfpRegs[MFP_IMRA] = g_mfpRegs[MFP_IMRB] = 0xFF;
        g_mfpRegs[MFP_VR] = 0x48;
        mfp_channel_reg(MFP_IPRB, channel) = 0xFF;
        mfp_channel_reg(MFP_ISRB, channel) = bit;
        write_ier(MFP + uint32_t(ier), uint8_t(~bit), nullptr, 0);
        EXPECT_EQ(mfp_channel_reg(MFP_IPRB, channel), uint8_t(~bit)) << "channel " << channel;
        EXPECT_EQ(mfp_channel_reg(MFP_ISRB, channel), bit) << "channel " << channel;

        mfp_channel_reg(MFP_IPRB, channel) = bit;
        mfp_channel_reg(MFP_ISRB, channel) = 0;
        write_ier(MFP + uint32_t(ier), 0x00, nullptr, 0);
        write_ier(MFP + uint32_t(ier), 0xFF, nullptr, 0);
        EXPECT_EQ(mfp_channel_reg(MFP_IPRB, channel), 0) << "channel " << channel;
        EXPECT_EQ(mfp_acknowledge(), IRQ_NOT_ACKNOWLEDGED) << "channel " << channel;
    }
}

TEST_F(MfpRegisters, WritesThatTheSchedulerMustSeeEndTheSlice) {
    struct Case {
        const char* name;
        void (*write)(uint32_t, uint32_t, const MemRegion*, int32_t);
        int reg;
        bool ends;
    };
    const Case cases[] = {
        {"IERA", mfp_write_iera, MFP_IERA, true},     {"IERB", mfp_write_ierb, MFP_IERB, true},
        {"IPRA", mfp_write_ipr_isr, MFP_IPRA, true},  {"ISRB", mfp_write_ipr_isr, MFP_ISRB, true},
        {"VR", mfp_write_vr, MFP_VR, false},          {"IMRA", mfp_write_register, MFP_IMRA, false},
        {"GPIP", mfp_write_register, MFP_GPIP, false}, {"TBDR", mfp_write_tbdr, MFP_TBDR, false},
        {"TCDCR", mfp_write_tcdcr, MFP_TCDCR, true},  {"TBCR", mfp_write_tbcr, MFP_TBCR, true},
        {"TADR", mfp_write_tadr, MFP_TADR, true},
    };
    for (const Case& c : cases) {
        mfp_init();
        arm_slice();
        c.write(MFP + c.reg, 0x12, nullptr, 1000);
        EXPECT_EQ(slice_ended(), c.ends) << c.name;
    }
}

}  // namespace
