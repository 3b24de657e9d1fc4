// The MFP's input lines and its interrupt acknowledge, the keyboard ACIA, the
// serial port and the keyboard processor's commands, as assembled programs see
// them on the whole machine (tests/programs/mfp_lines.s, mfp_timer_mode.s,
// mfp_acia_takeover.s, mfp_serial.s, keyboard_commands.s).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless_boot.h"
#include "machine/memory.h"
#include "machine/scheduler.h"

namespace {

constexpr uint32_t GPIP_WRITTEN = 0x600, DONE_COUNT = 0x602, FDC_HELD = 0x604, FDC_RESTORE = 0x606;
constexpr uint32_t SERVED = 0x610, STATE = 0x640;

constexpr uint32_t DONE = 0x444F4E45;

uint8_t ram_byte(uint32_t address) { return uint8_t(ram_read_word(address & ~1u) >> ((address & 1) ? 0 : 8)); }

class MfpProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(headless_boot("mfp_lines.rom", MACHINE_STE));
        ASSERT_EQ(headless_run_until_long(STATE, DONE, 500), DONE) << "the program ran to its end";
    }
    void TearDown() override { headless_shutdown(); }
};

// A write of GPIP reaches the output latch only: the done line, an input,
// still reads high while the transfer runs, and its fall at the end is the one
// edge that brings the done interrupt.
TEST_F(MfpProgram, AGpipWriteLeavesTheDoneLineAndItsInterrupt) {
    EXPECT_EQ(ram_read_word(GPIP_WRITTEN) & 0x08, 0x08);
    EXPECT_EQ(ram_read_word(DONE_COUNT), 1);
}

// Timer D expires twice and timer A once while HOG holds the bus; the
// processor acknowledges nothing meanwhile. With the bus back it is served by
// priority, A first, and D once: its two expiries share one pending bit.
TEST_F(MfpProgram, TimersExpiringDuringAHoldAreServedByPriorityEachOnce) {
    std::vector<int> served;
    for (uint32_t a = SERVED; ram_byte(a) != 0 && served.size() < 16; ++a) served.push_back(ram_byte(a));
    EXPECT_EQ(served, (std::vector<int>{13, 4})) << "bit 7 would mean: served while the blitter was busy";
}

// Force Interrupt $D8 makes the controller's interrupt line active at once
// (one request); a Restore that completes while $D8 holds it moves nothing, so
// the MFP sees no edge and makes no request.
TEST_F(MfpProgram, ARestoreCompletingUnderTheHeldLineRequestsNothing) {
    EXPECT_EQ(ram_read_word(FDC_HELD) & 0x80, 0x80);
    EXPECT_EQ(ram_read_word(FDC_RESTORE) & 0x80, 0);
}

// ---- a timer's mode changed while it counts -------------------------------------

constexpr uint32_t MODE_RESULT = 0x600;

// Timer B counts display lines down from 200; put into delay mode at 200 MFP
// ticks a count, it goes on from the lines it had left (not from its data),
// expires after those counts and only then reloads from its data register.
TEST(MfpTimerMode, TimerBFromEventCountToDelayGoesOnFromItsCount) {
    AtScopeEnd stop(headless_shutdown);
    ASSERT_NO_FATAL_FAILURE(headless_boot("mfp_timer_mode.rom", MACHINE_STFM));
    const bool finished = headless_run_until_long(STATE, DONE, 50) == DONE;
    const int before = ram_read_word(MODE_RESULT), after = ram_read_word(MODE_RESULT + 2);
    const int lines = ram_read_word(MODE_RESULT + 4), reloaded = ram_read_word(MODE_RESULT + 6);
    stop.now();
    ASSERT_TRUE(finished) << "the program ran to its end";
    EXPECT_GE(before, 100);
    EXPECT_LE(before, 120);
    EXPECT_TRUE(after == before || after == before - 1) << "read " << after << " after " << before;
    // A count of 200 ticks is 652.77 cycles; a line 512.
    EXPECT_NEAR(lines, after * 200 * 8021247.0 / 2457600 / CYCLES_PER_LINE, 2);
    EXPECT_GE(reloaded, 199) << "the data register's count after the expiry";
    EXPECT_LE(reloaded, 200);
}

// ---- a program taking the keyboard over ------------------------------------------

constexpr uint32_t TAKEOVER_STATE = 0x640, MIDI_SEEN = 0x644, KEY_COUNT = 0x646, KEY_BYTES = 0x660;
constexpr int DIK_A = 0x1E, DIK_S = 0x1F;

class MfpAciaTakeover : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(headless_boot("mfp_acia_takeover.rom", MACHINE_STFM)); }
    void TearDown() override {
        headless_clear_script();
        headless_shutdown();
    }
};

// The key typed while the interrupts are masked leaves its byte waiting with
// the ACIA's line low; the program clears the pending request and takes the
// ACIA over with a master reset. The master reset lets the line go, so the
// next key's bytes each bring an edge and arrive in the program's own
// handler; the bytes that waited are gone. MIDI, with nothing connected,
// shows an idle port throughout, whatever the keyboard sends.
TEST_F(MfpAciaTakeover, TheKeysAfterATakeOverWithAByteWaitingReachTheProgramsHandler) {
    ASSERT_EQ(headless_run_until_long(TAKEOVER_STATE, 0x57414954, 50), 0x57414954u)
        << "the program waits, masked, for a byte";
    headless_script_key(headless_presented_frames() + 1, DIK_A, 2);
    ASSERT_EQ(headless_run_until_long(TAKEOVER_STATE, 0x4F574E20, 50), 0x4F574E20u)
        << "the program took the keyboard over";
    EXPECT_EQ(ram_read_word(KEY_COUNT), 0);
    headless_script_key(headless_presented_frames() + 3, DIK_S, 3);
    headless_run_frames(20);
    std::vector<int> got;
    for (uint32_t i = 0; i < ram_read_word(KEY_COUNT) && i < 32; ++i) got.push_back(ram_read_byte(KEY_BYTES + i));
    EXPECT_EQ(got, (std::vector<int>{0x1F, 0x9F})) << "make and break of the key typed after the take-over";
    EXPECT_EQ(ram_read_word(MIDI_SEEN) & 0xFF, 0x02) << "only the empty transmit register";
}

// ---- output to the serial port ------------------------------------------------------

constexpr uint32_t SERIAL_STATE = 0x640, RESULT_9600 = 0x610, RESULT_STOPPED = 0x620;
constexpr int SERIAL_COUNT = 300;

class MfpSerialProgram : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(headless_boot("mfp_serial.rom", MACHINE_STFM)); }
    void TearDown() override { headless_shutdown(); }
    static uint32_t lines_taken(uint32_t result) { return ram_long(result + 4) - ram_long(result); }
    static int interrupts(uint32_t result) { return ram_read_word(result + 8); }
};

// A TOS-like serial driver writes 300 bytes, more than its ring holds, and
// reaches its end: the transmitter shows its buffer empty and raises channel
// 10 once for every byte, at the pace of 9600 baud (10 bits a character),
// within a character; with timer D stopped every byte leaves at once.
TEST_F(MfpSerialProgram, ADriversBytesLeaveAtTheBaudRateAndItsLastCallReturns) {
    ASSERT_EQ(headless_run_until_long(SERIAL_STATE, DONE, 60), DONE) << "the program ran to its end";

    EXPECT_EQ(interrupts(RESULT_9600), SERIAL_COUNT);
    const double expected = SERIAL_COUNT * 10 * 8021247.0 / 9600;
    const double taken = lines_taken(RESULT_9600) * double(CYCLES_PER_LINE);
    EXPECT_NEAR(taken, expected, expected / SERIAL_COUNT) << "cycles for " << SERIAL_COUNT << " characters";

    EXPECT_EQ(interrupts(RESULT_STOPPED), SERIAL_COUNT);
    EXPECT_LT(lines_taken(RESULT_STOPPED) * double(CYCLES_PER_LINE), expected / 10) << "the program's own time only";
}

// ---- a program talking to the keyboard processor ----------------------------------

constexpr uint32_t COMMANDS_STATE = 0x700, COMMANDS_HELD = 0x704, RING_COUNT = 0x5FE, RING_BYTES = 0x600;

// The clock set by the program runs with the emulated machine: 3.5 seconds
// after 23:59:58 on 28 February 2026 it is 00:00:01 on 1 March. A key typed
// while the output is paused waits in the processor and arrives once a
// command resumes it; the status inquiries answer the mode in force.
TEST(KeyboardCommands, AProgramSetsTheClockPausesTheOutputAndAsksForTheModes) {
    AtScopeEnd stop([] {
        headless_clear_script();
        headless_shutdown();
    });
    ASSERT_NO_FATAL_FAILURE(headless_boot("keyboard_commands.rom", MACHINE_STFM));
    ASSERT_EQ(headless_run_until_long(COMMANDS_STATE, 0x50415553, 400), 0x50415553u) << "the program paused the output";
    headless_script_key(headless_presented_frames() + 2, DIK_A, 3);
    const uint32_t state = headless_run_until_long(COMMANDS_STATE, DONE, 100);
    const int held = ram_read_word(COMMANDS_HELD);
    std::vector<int> got;
    for (uint32_t i = 0; i < ram_read_word(RING_COUNT) && i < 64; ++i) got.push_back(ram_read_byte(RING_BYTES + i));
    stop.now();
    ASSERT_EQ(state, DONE) << "the program ran to its end";
    EXPECT_EQ(held, 7) << "nothing came during the pause";
    const std::vector<int> expected = {
        0xFC, 0x26, 0x03, 0x01, 0x00, 0x00, 0x01,  // the clock
        0x1E, 0x9E,                                // the key typed during the pause
        0xF6, 0x08, 0, 0, 0, 0, 0, 0,              // relative mouse
        0xF6, 0x12, 0, 0, 0, 0, 0, 0,              // the mouse off
    };
    EXPECT_EQ(got, expected);
}

}  // namespace
