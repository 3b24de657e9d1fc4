// The MFP's USART with nothing plugged into the serial port: the transmitter's
// buffer, shift register, status bits and channel 10, its character times
// from timer D and UCR, and a receiver that never receives.
#include <gtest/gtest.h>

#include <string>

#include "chips_at_rest.h"
#include "cpu68k/cpu.h"
#include "machine/io_bus.h"
#include "mfp/mfp.h"

namespace {

constexpr uint32_t MFP = 0xFFFA00;
constexpr uint8_t CHANNEL_10 = 0x04;  // IERA, IPRA bit 2

class MfpSerialPort : public ::testing::Test {
protected:
    void SetUp() override {
        mfp_init();
        mfp_reset();
        chips_at_rest();
        g_budgetShadow = -1;
        g_cyclesRequested = 0;
        g_mfpRegs[MFP_IERA] = CHANNEL_10;
    }
    static void write(int reg, uint8_t v, int32_t now) { io_write_byte(MFP + uint32_t(reg), v, nullptr, now); }
    static uint8_t read(int reg) { return uint8_t(io_read_byte(MFP + uint32_t(reg), nullptr, 0)); }
    // 9600 baud as a TOS sets it up: timer D /4 with data 2, UCR divide by 16,
    // 8 bits, 1 stop bit; a character of 10 bits takes 8355 cycles.
    static void nine_thousand_six_hundred() {
        write(MFP_TDDR, 2, 0);
        write(MFP_TCDCR, 0x01, 0);
        write(MFP_UCR, 0x88, 0);
    }
    // Whether channel 10 became pending since the last look.
    static bool transmit_empty_event() {
        const bool pending = g_mfpRegs[MFP_IPRA] & CHANNEL_10;
        g_mfpRegs[MFP_IPRA] &= uint8_t(~CHANNEL_10);
        return pending;
    }
};

// One transmitter through its states, step by step: each step's TSR (as the
// image holds it, so the read's clearing of the underrun is a step of its
// own), the end of the shift register's character and whether the step made
// channel 10 pending.
TEST_F(MfpSerialPort, TheTransmitterMovesBytesThroughBufferAndShiftRegister) {
    enum Op { UDR, TSR, SENT, READ_TSR };
    struct Step {
        const char* what;
        Op op;
        uint8_t value;
        int32_t at;
        uint8_t tsr;
        int32_t shiftEnd;
        bool event;
    };
    constexpr int32_t IDLE = MFP_SERIAL_IDLE;
    const Step steps[] = {
        {"a byte while disabled goes nowhere", UDR, 'x', 100, 0x80, IDLE, false},
        {"enabled: the buffer is empty", TSR, 0x01, 200, 0x81, IDLE, false},
        {"a byte moves into the idle shift register at once", UDR, 'A', 1000, 0x81, 1000 + 8355, true},
        {"the next waits in the buffer", UDR, 'B', 2000, 0x01, 9355, false},
        {"a byte written over it replaces it", UDR, 'C', 3000, 0x01, 9355, false},
        {"sent: the buffer's byte follows at once", SENT, 0, 9355, 0x81, 9355 + 8355, true},
        {"sent with the buffer empty: underrun", SENT, 0, 17710, 0xC1, IDLE, false},
        {"reading TSR clears the underrun", READ_TSR, 0xC1, 18000, 0x81, IDLE, false},
        {"a byte again", UDR, 'D', 20000, 0x81, 28355, true},
        {"disabled while a character goes", TSR, 0x00, 21000, 0x80, 28355, false},
        {"its end ends the transmission", SENT, 0, 28355, 0x90, IDLE, false},
        {"enabled again: END clears", TSR, 0x01, 29000, 0x81, IDLE, false},
        {"disabled while idle: END at once", TSR, 0x00, 29100, 0x90, IDLE, false},
        {"the program's bits read back, not the status", TSR, 0x6F, 29200, 0xAF, IDLE, false},
        {"a byte with auto turnaround", UDR, 'E', 30000, 0xAF, 38355, true},
        {"the next waits", UDR, 'F', 30100, 0x2F, 38355, false},
        {"disabled with a byte waiting", TSR, 0x26, 30200, 0x26, 38355, false},
        {"the shift register ends; the byte waits", SENT, 0, 38355, 0x36, IDLE, false},
        {"enabled, the waiting byte goes", TSR, 0x0F, 39000, 0x8F, 39000 + 8355, true},
    };
    nine_thousand_six_hundred();
    for (const Step& s : steps) {
        g_cyclesRequested = 50;
        switch (s.op) {
            case UDR: write(MFP_UDR, s.value, s.at); break;
            case TSR: write(MFP_TSR, s.value, s.at); break;
            case SENT:
                ASSERT_EQ(g_mfpSerial.shiftEnd, s.at) << s.what;
                mfp_serial_character_sent();
                break;
            case READ_TSR: EXPECT_EQ(read(MFP_TSR), s.value) << s.what; break;
        }
        EXPECT_EQ(g_mfpRegs[MFP_TSR], s.tsr) << s.what;
        EXPECT_EQ(g_mfpSerial.shiftEnd, s.shiftEnd) << s.what;
        EXPECT_EQ(transmit_empty_event(), s.event) << s.what;
        // A character started inside a slice is a new event: the slice ends.
        if (s.op != SENT) {
            EXPECT_EQ(g_cyclesRequested == 0, s.event) << s.what;
        }
    }
    EXPECT_EQ(g_mfpSerial.buffer, 'F');
    // The end of the transmission with auto turnaround enabled the receiver.
    EXPECT_EQ(g_mfpRegs[MFP_RSR] & 0x01, 0x01);
}

// A character: a start bit, 5-8 data bits, the parity bit and 1, 1.5 or 2 stop
// bits, each one period of timer D's output (two timer D periods), 16 with
// divide by 16. With timer D stopped or UCR synchronous it leaves at once: the
// buffer is empty again at the write, and the line idles with an underrun.
TEST_F(MfpSerialPort, CharacterTimesComeFromTimerDAndUcr) {
    struct Case {
        const char* what;
        uint8_t ucr, tcdcr, tddr;
        int32_t cycles;  // 0: at once
    };
    const Case cases[] = {
        {"9600 baud", 0x88, 0x01, 2, 8355},
        {"divide by 1", 0x08, 0x01, 2, 522},
        {"parity", 0x8C, 0x01, 2, 9191},
        {"5 bits", 0xE8, 0x01, 2, 5848},
        {"7 bits", 0xA8, 0x01, 2, 7519},
        {"1.5 stop bits", 0x90, 0x01, 2, 8773},
        {"2 stop bits", 0x98, 0x01, 2, 9191},
        {"the slowest", 0x9C, 0x07, 0, 64169976},
        {"timer C's half only", 0x88, 0x70, 2, 0},
        {"timer D stopped", 0x88, 0x00, 2, 0},
        {"synchronous", 0x80, 0x01, 2, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        write(MFP_TDDR, c.tddr, 0);
        write(MFP_TCDCR, c.tcdcr, 0);
        write(MFP_UCR, c.ucr, 0);
        write(MFP_TSR, 0x01, 0);
        write(MFP_UDR, 0x55, 1000);
        EXPECT_TRUE(transmit_empty_event()) << c.what;
        if (c.cycles) {
            EXPECT_EQ(g_mfpSerial.shiftEnd, 1000 + c.cycles) << c.what;
            EXPECT_EQ(g_mfpRegs[MFP_TSR], 0x81) << c.what;
        } else {
            EXPECT_EQ(g_mfpSerial.shiftEnd, MFP_SERIAL_IDLE) << c.what;
            EXPECT_EQ(g_mfpRegs[MFP_TSR], 0xC1) << c.what;
        }
    }
}

// Timer D is the baud-rate generator whether or not its interrupt is enabled
// (a TOS runs it with its interrupt off).
TEST_F(MfpSerialPort, TimerDClocksTheTransmitterWithItsInterruptDisabled) {
    g_mfpRegs[MFP_IERB] = 0x00;
    nine_thousand_six_hundred();
    write(MFP_TSR, 0x01, 0);
    write(MFP_UDR, 0x55, 500);
    EXPECT_EQ(g_timerDPeriod, 0) << "its interrupt timer stands";
    EXPECT_EQ(g_mfpSerial.shiftEnd, 500 + 8355);
}

// Nothing is ever received: RSR shows an idle receiver with the program's
// enable and sync-strip bits, UDR what an empty receive buffer holds, and no
// receive interrupt comes.
TEST_F(MfpSerialPort, TheReceiverNeverReceives) {
    g_mfpRegs[MFP_IERA] = 0xFF;
    nine_thousand_six_hundred();
    write(MFP_RSR, 0xFF, 0);
    EXPECT_EQ(read(MFP_RSR), 0x03);
    write(MFP_TSR, 0x01, 0);
    write(MFP_UDR, 0x41, 0);
    EXPECT_EQ(read(MFP_UDR), 0x00) << "the transmitted byte is not received";
    EXPECT_EQ(g_mfpRegs[MFP_IPRA] & 0x1A, 0) << "no receive or error channel";
    // Word accesses act on the odd register.
    io_write_word(MFP + 0x2A, 0x12FE, nullptr, 0);
    EXPECT_EQ(read(MFP_RSR), 0x02);
    io_write_word(MFP + 0x2E, 0x1242, nullptr, 0);
    EXPECT_EQ(g_mfpSerial.buffer, 0x42);
    EXPECT_EQ(io_read_word(MFP + 0x2C, nullptr, 0), 0xFF01u) << "TSR: a byte in the buffer, enabled";
}

// The I/O reset leaves the transmitter idle with its buffer empty; the
// program's bits stay.
TEST_F(MfpSerialPort, ResetLeavesTheTransmitterIdleWithItsBufferEmpty) {
    nine_thousand_six_hundred();
    write(MFP_TSR, 0x01, 0);
    write(MFP_UDR, 0x41, 0);
    write(MFP_UDR, 0x42, 0);
    ASSERT_EQ(g_mfpRegs[MFP_TSR], 0x01);
    mfp_reset();
    EXPECT_EQ(g_mfpSerial.shiftEnd, MFP_SERIAL_IDLE);
    EXPECT_EQ(g_mfpRegs[MFP_TSR], 0x81);
    EXPECT_EQ(g_mfpRegs[MFP_UCR], 0x88);
}

// What a snapshot may bring: only a transmitter some register access leaves.
TEST_F(MfpSerialPort, SnapshotStatesAreChecked) {
    struct Case {
        const char* what;
        uint8_t tsr;
        int32_t shiftEnd;
        bool valid;
    };
    const Case cases[] = {
        {"idle", 0x81, MFP_SERIAL_IDLE, true},
        {"a character going", 0x01, 5000, true},
        {"disabled with a byte waiting", 0x00, MFP_SERIAL_IDLE, true},
        {"enabled and idle with a byte waiting", 0x01, MFP_SERIAL_IDLE, false},
        {"a character ending long ago", 0x81, -200000, false},
        {"a character ending far ahead", 0x81, 200000000, false},
    };
    for (const Case& c : cases) {
        uint8_t regs[256] = {};
        regs[MFP_TSR] = c.tsr;
        const char* reason = nullptr;
        EXPECT_EQ(mfp_serial_valid(regs, MfpSerial{c.shiftEnd, 0x41}, &reason), c.valid) << c.what;
        EXPECT_EQ(reason == nullptr, c.valid) << c.what;
    }
    uint8_t older[256] = {};
    older[MFP_TSR] = 0x55;  // whatever a program wrote when TSR was stored only
    older[MFP_RSR] = 0xFF;
    older[MFP_UDR] = 0x41;
    mfp_serial_older_image(older);
    EXPECT_EQ(older[MFP_TSR], 0x85);
    EXPECT_EQ(older[MFP_RSR], 0x03);
    EXPECT_EQ(older[MFP_UDR], 0x00);
}

}  // namespace
