// Keyboard ACIA: status and control sharing one byte, the received byte, the
// data read with its wait cycles and interrupt line, and the MIDI status bit.
#include <gtest/gtest.h>

#include "cpu68k/cpu.h"
#include "mfp/mfp.h"

namespace {

constexpr uint32_t ACIA = 0xFFFC00;
constexpr uint8_t ACIA_LINE = 1u << GPIP_ACIA_LINE;

class AciaKeyboard : public ::testing::Test {
protected:
    void SetUp() override {
        mfp_init();
        acia_init();
        ikbd_init();
        g_mfpGpipPins = 0xFF;
        g_budgetShadow = -1;
    }
    static uint32_t status() { return acia_read_kbd_status(ACIA, nullptr, 0) & 0xFF; }
    static uint32_t data() { return acia_read_kbd_data(ACIA + 2, nullptr, 0) & 0xFF; }
    static uint32_t midi_status() { return acia_read_midi(ACIA + 4, nullptr, 0) & 0xFF; }
};

TEST(AciaImage, HoldsOnesOutsideTheFourRegisters) {
    for (int i = 0; i < 256; ++i) {
        if (i != 0 && i != 2 && i != 4 && i != 6) {
            EXPECT_EQ(g_aciaRegs[i], 0xFF) << "image byte " << i;
        }
    }
}

TEST_F(AciaKeyboard, StatusSharesItsByteWithControl) {
    EXPECT_EQ(status(), 0x02u);  // only the transmit register empty
    acia_write_register(ACIA, 0x96, nullptr, 0);
    EXPECT_EQ(status(), 0x96u);
    acia_receive_byte(0x1C);
    EXPECT_EQ(status(), 0x97u);
    EXPECT_EQ(data(), 0x1Cu);
    EXPECT_EQ(status(), 0x02u);
}

TEST_F(AciaKeyboard, ReceivedByteDrivesTheInterruptLine) {
    acia_receive_byte(0x9C);
    EXPECT_EQ(status(), 0x83u);
    EXPECT_EQ(g_mfpGpipPins & ACIA_LINE, 0);  // active low
    g_budgetShadow = 100;
    EXPECT_EQ(data(), 0x9Cu);
    EXPECT_EQ(g_budgetShadow, 92);  // the data read costs 8 cycles
    EXPECT_EQ(g_mfpGpipPins & ACIA_LINE, ACIA_LINE);
    EXPECT_EQ(data(), 0x9Cu);  // the byte stays readable
    EXPECT_EQ(status(), 0x02u);
}

TEST_F(AciaKeyboard, DataReadReleasesTheLineEvenWithoutAByte) {
    g_mfpGpipPins = 0x00;
    acia_write_register(ACIA, 0x15, nullptr, 0);
    data();
    EXPECT_EQ(g_mfpGpipPins, ACIA_LINE);
    EXPECT_EQ(status(), 0x02u);
}

TEST_F(AciaKeyboard, SecondByteOverwritesAnUnreadOne) {
    acia_write_register(ACIA, 0x10, nullptr, 0);
    acia_receive_byte(0x11);
    acia_receive_byte(0x22);
    EXPECT_EQ(status(), 0x93u);
    EXPECT_EQ(data(), 0x22u);
}

TEST_F(AciaKeyboard, MidiStatusFollowsBit7OfTheKeyboardByte) {
    acia_write_register(ACIA + 4, 0x03, nullptr, 0);
    acia_receive_byte(0xF8);
    EXPECT_EQ(midi_status(), 0x83u);
    acia_receive_byte(0x1C);
    EXPECT_EQ(midi_status(), 0x03u);
    acia_write_register(ACIA + 6, 0x5A, nullptr, 0);
    EXPECT_EQ(acia_read_midi(ACIA + 6, nullptr, 0) & 0xFF, 0x5Au);
}

TEST_F(AciaKeyboard, DataWriteReachesTheKeyboardProcessor) {
    acia_write_kbd_data(ACIA + 2, 0x80, nullptr, 0);
    EXPECT_FALSE(ikbd_queue_has_data());
    acia_write_kbd_data(ACIA + 2, 0x01, nullptr, 0);
    ASSERT_TRUE(ikbd_queue_has_data());
    EXPECT_EQ(ikbd_queue_pop(), 0xF0);
}

}  // namespace
