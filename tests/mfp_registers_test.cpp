// MFP register image and the enable, pending, in-service, mask and vector
// register handlers.
#include <gtest/gtest.h>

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
// they still show the image the program starts with.
TEST(MfpImage, HoldsOnesOutsideTheRegisters) {
    for (int i = 0; i < 256; ++i) {
        if (i > 0x2F || !(i & 1)) {
            EXPECT_EQ(g_mfpRegs[i], 0xFF) << "image byte " << i;
        }
    }
    mfp_init();
    for (int i = 1; i <= 0x2F; i += 2) EXPECT_EQ(g_mfpRegs[i], 0x00) << "register " << i;
}

TEST_F(MfpRegisters, GpipReadsWithBit7Set) {
    g_mfpRegs[MFP_GPIP] = 0x00;
    EXPECT_EQ(mfp_read_gpip(MFP + 1, nullptr, 0) & 0xFF, 0x80u);
    EXPECT_EQ(mfp_read_gpip_word(MFP, nullptr, 0), 0xFF80u);
    g_mfpRegs[MFP_GPIP] = 0x25;
    EXPECT_EQ(mfp_read_gpip(MFP + 1, nullptr, 0) & 0xFF, 0xA5u);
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

TEST_F(MfpRegisters, DisablingTimerChannelsAndPendingBits) {
    // IERA: a disabled timer's pending bit goes; IERB keeps its pending bits.
    g_mfpRegs[MFP_IERA] = 0xFF;
    g_mfpRegs[MFP_IPRA] = 0x21;
    mfp_write_iera(MFP + MFP_IERA, 0xDF, nullptr, 0);
    EXPECT_EQ(reg(MFP_IPRA), 0x01);
    mfp_write_iera(MFP + MFP_IERA, 0xDE, nullptr, 0);
    EXPECT_EQ(reg(MFP_IPRA), 0x00);
    // Bits of sourceless channels stay as they are.
    g_mfpRegs[MFP_IPRA] = 0x40;
    mfp_write_iera(MFP + MFP_IERA, 0x00, nullptr, 0);
    EXPECT_EQ(reg(MFP_IPRA), 0x40);

    g_mfpRegs[MFP_IERB] = 0xFF;
    g_mfpRegs[MFP_IPRB] = 0x20;
    mfp_write_ierb(MFP + MFP_IERB, 0xDF, nullptr, 0);
    EXPECT_EQ(reg(MFP_IPRB), 0x20);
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
