// Keyboard ACIA: status and control sharing one byte, the received byte, the
// data read with its wait cycles and interrupt line, the master reset, and the
// MIDI ACIA with nothing connected.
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

// A master reset (control bits 0-1 set) empties the receive register and lets
// go of the line that a byte no one read held low, so the next byte's fall is
// an edge the MFP sees. Any other control value reads back as status and
// leaves the line alone.
TEST_F(AciaKeyboard, MasterResetDropsAWaitingByteAndReleasesTheLine) {
    struct Case {
        const char* name;
        uint8_t control;
        uint32_t statusAfter;
        bool lineHighAfter;
    };
    const Case cases[] = {
        {"master reset", 0x03, 0x02, true},
        {"master reset with the other bits", 0x97, 0x02, true},
        {"receive interrupt on", 0x96, 0x96, false},
        {"divide by 16", 0x15, 0x17, false},
    };
    for (const Case& c : cases) {
        SetUp();
        g_mfpRegs[MFP_IERB] = 0x40;
        acia_receive_byte(0x1E);
        g_mfpRegs[MFP_IPRB] = 0;  // the program cleared the pending request
        acia_write_register(ACIA, c.control, nullptr, 0);
        EXPECT_EQ(status(), c.statusAfter) << c.name;
        EXPECT_EQ(bool(g_mfpGpipPins & ACIA_LINE), c.lineHighAfter) << c.name;
        EXPECT_EQ(g_aciaKbdInterrupt, !c.lineHighAfter) << c.name;
        acia_receive_byte(0x9E);
        EXPECT_EQ(g_mfpRegs[MFP_IPRB], c.lineHighAfter ? 0x40 : 0x00) << c.name << ": the next byte's request";
        EXPECT_EQ(g_mfpGpipPins & ACIA_LINE, 0) << c.name;
        EXPECT_EQ(data(), 0x9Eu) << c.name;
    }
}

// Nothing is connected to MIDI: whatever its control byte and whatever the
// keyboard receives, its status shows an empty transmit register only, never a
// received byte or an interrupt request.
TEST_F(AciaKeyboard, MidiStatusStaysIdle) {
    for (uint8_t control : {0x00, 0x03, 0x15, 0x95, 0xFF}) {
        acia_write_register(ACIA + 4, control, nullptr, 0);
        EXPECT_EQ(midi_status(), 0x02u) << int(control);
        for (uint8_t byte : {0xF8, 0x1C, 0x9E, 0xFF, 0x00}) {
            acia_receive_byte(byte);
            EXPECT_EQ(midi_status(), 0x02u) << int(control) << " after " << int(byte);
        }
        data();
        EXPECT_EQ(midi_status(), 0x02u) << int(control);
    }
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
