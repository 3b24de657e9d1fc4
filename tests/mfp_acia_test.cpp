// Keyboard ACIA as a 6850: the status from the receiver and the transmitter,
// the control byte's interrupt enables and master reset, the overrun, the
// data read with its wait cycles and the interrupt line, and the MIDI ACIA
// with nothing connected.
#include <gtest/gtest.h>

#include <vector>

#include "cpu68k/cpu.h"
#include "mfp/mfp.h"

namespace {

constexpr uint32_t ACIA = 0xFFFC00;
constexpr uint8_t ACIA_LINE = 1u << GPIP_ACIA_LINE;
constexpr uint8_t ACIA_CHANNEL = 1u << MFP_CHANNEL_ACIA;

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
    static void control(uint8_t value) { acia_write_register(ACIA, value, nullptr, 0); }
    static bool line_low() { return !(g_mfpGpipPins & ACIA_LINE); }
};

TEST(AciaImage, HoldsOnesOutsideTheFourRegisters) {
    for (int i = 0; i < 256; ++i) {
        if (i != 0 && i != 2 && i != 4 && i != 6) {
            EXPECT_EQ(g_aciaRegs[i], 0xFF) << "image byte " << i;
        }
    }
}

// Each case is a sequence of control writes, received bytes and data reads;
// after every step the status, the IRQ line (GPIP 4, active low) and, after a
// read, the byte read are checked. The status is RDRF (bit 0), TDRE (bit 1,
// always set), OVRN (bit 5) and IRQ (bit 7), never the control byte.
TEST_F(AciaKeyboard, StatusComesFromTheReceiverAndTheTransmitter) {
    enum Op { CONTROL, RECEIVE, READ };
    struct Step {
        Op op;
        uint8_t value;  // the control byte, the byte received or the byte the read gives
        uint8_t status;
        bool lineLow;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"control as the TOS sets it, nothing received",
         {{CONTROL, 0x03, 0x02, false}, {CONTROL, 0x96, 0x02, false}}},
        {"a byte with receive interrupts on",
         {{CONTROL, 0x96, 0x02, false}, {RECEIVE, 0x1C, 0x83, true}, {READ, 0x1C, 0x02, false},
          {READ, 0x1C, 0x02, false}}},
        {"a byte with receive interrupts off",
         {{CONTROL, 0x16, 0x02, false}, {RECEIVE, 0x1C, 0x03, false}, {READ, 0x1C, 0x02, false}}},
        {"receive interrupts enabled with a byte waiting",
         {{CONTROL, 0x16, 0x02, false}, {RECEIVE, 0x39, 0x03, false}, {CONTROL, 0x96, 0x83, true},
          {CONTROL, 0x16, 0x03, false}, {READ, 0x39, 0x02, false}}},
        {"the transmit interrupt holds IRQ, the register being always empty",
         {{CONTROL, 0x36, 0x82, true}, {RECEIVE, 0x1E, 0x83, true}, {READ, 0x1E, 0x82, true},
          {CONTROL, 0x56, 0x02, false}, {CONTROL, 0x76, 0x02, false}, {CONTROL, 0xB6, 0x82, true}}},
        // The second byte is lost and the first kept; the overrun shows once
        // the first is read, with the register still full, and the next read
        // clears both.
        {"an overrun",
         {{CONTROL, 0x96, 0x02, false}, {RECEIVE, 0x11, 0x83, true}, {RECEIVE, 0x22, 0x83, true},
          {RECEIVE, 0x33, 0x83, true}, {READ, 0x11, 0xA3, true}, {RECEIVE, 0x44, 0xA3, true},
          {READ, 0x11, 0x02, false}, {RECEIVE, 0x55, 0x83, true}, {READ, 0x55, 0x02, false}}},
        {"an overrun with receive interrupts off",
         {{CONTROL, 0x16, 0x02, false}, {RECEIVE, 0x11, 0x03, false}, {RECEIVE, 0x22, 0x03, false},
          {READ, 0x11, 0x23, false}, {CONTROL, 0x96, 0xA3, true}, {READ, 0x11, 0x02, false}}},
        {"a master reset drops the byte and the overrun",
         {{CONTROL, 0x96, 0x02, false}, {RECEIVE, 0x11, 0x83, true}, {RECEIVE, 0x22, 0x83, true},
          {READ, 0x11, 0xA3, true}, {CONTROL, 0x03, 0x02, false}, {CONTROL, 0x96, 0x02, false},
          {RECEIVE, 0x44, 0x83, true}, {READ, 0x44, 0x02, false}}},
        {"a master reset with the enables set",
         {{CONTROL, 0x96, 0x02, false}, {RECEIVE, 0x1E, 0x83, true}, {CONTROL, 0x97, 0x02, false},
          {CONTROL, 0xB7, 0x82, true}, {CONTROL, 0x96, 0x02, false}}},
        {"a read with nothing received",
         {{CONTROL, 0x96, 0x02, false}, {READ, 0x00, 0x02, false}}},
    };
    for (const Case& c : cases) {
        SetUp();
        int n = 0;
        for (const Step& s : c.steps) {
            ++n;
            if (s.op == CONTROL) control(s.value);
            if (s.op == RECEIVE) acia_receive_byte(s.value);
            if (s.op == READ) {
                EXPECT_EQ(data(), s.value) << c.name << ", step " << n;
            }
            EXPECT_EQ(status(), s.status) << c.name << ", step " << n;
            EXPECT_EQ(status(), s.status) << c.name << ", step " << n << ": a status read changes nothing";
            EXPECT_EQ(line_low(), s.lineLow) << c.name << ", step " << n;
            EXPECT_EQ(g_aciaKbdInterrupt, s.lineLow) << c.name << ", step " << n;
        }
    }
}

// The line's fall is what the MFP sees: a byte received with receive
// interrupts on makes channel 6 pending, one received with them off does not;
// after a master reset let go of a line a waiting byte held low, the next
// byte's fall is an edge again.
TEST_F(AciaKeyboard, TheLinesFallMakesTheChannelPending) {
    g_mfpRegs[MFP_IERB] = ACIA_CHANNEL;
    control(0x16);
    acia_receive_byte(0x1E);
    EXPECT_EQ(g_mfpRegs[MFP_IPRB], 0);
    data();
    control(0x96);
    acia_receive_byte(0x1E);
    EXPECT_EQ(g_mfpRegs[MFP_IPRB], ACIA_CHANNEL);
    g_mfpRegs[MFP_IPRB] = 0;  // the program cleared the pending request
    acia_receive_byte(0x9E);
    EXPECT_EQ(g_mfpRegs[MFP_IPRB], 0) << "the line was still low";
    control(0x03);
    control(0x96);
    EXPECT_EQ(g_mfpRegs[MFP_IPRB], 0);
    acia_receive_byte(0x2A);
    EXPECT_EQ(g_mfpRegs[MFP_IPRB], ACIA_CHANNEL) << "the next byte's request";
    EXPECT_EQ(data(), 0x2Au);
}

TEST_F(AciaKeyboard, TheDataReadCostsEightCycles) {
    control(0x96);
    acia_receive_byte(0x9C);
    g_budgetShadow = 100;
    EXPECT_EQ(data(), 0x9Cu);
    EXPECT_EQ(g_budgetShadow, 92);
}

TEST_F(AciaKeyboard, DataReadReleasesTheLineEvenWithoutAByte) {
    g_mfpGpipPins = 0x00;
    control(0x15);
    data();
    EXPECT_EQ(g_mfpGpipPins, ACIA_LINE);
    EXPECT_EQ(status(), 0x02u);
}

// Nothing is connected to MIDI: whatever its control byte and whatever the
// keyboard receives, its status shows an empty transmit register only, never a
// received byte or an interrupt request.
TEST_F(AciaKeyboard, MidiStatusStaysIdle) {
    control(0x96);
    for (uint8_t value : {0x00, 0x03, 0x15, 0x95, 0xFF}) {
        acia_write_register(ACIA + 4, value, nullptr, 0);
        EXPECT_EQ(midi_status(), 0x02u) << int(value);
        for (uint8_t byte : {0xF8, 0x1C, 0x9E, 0xFF, 0x00}) {
            acia_receive_byte(byte);
            EXPECT_EQ(midi_status(), 0x02u) << int(value) << " after " << int(byte);
        }
        data();
        EXPECT_EQ(midi_status(), 0x02u) << int(value);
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
