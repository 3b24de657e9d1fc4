// Keyboard ACIA as a 6850: the status from the receiver and the transmitter,
// the control byte's interrupt enables and master reset, the overrun, the
// data read with its wait cycles and the interrupt line, the transmitters'
// timing and their interrupts, and the MIDI ACIA with nothing connected.
#include <gtest/gtest.h>

#include <vector>

#include "cpu68k/cpu.h"
#include "headless_boot.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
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
// set here: nothing is sent), OVRN (bit 5) and IRQ (bit 7), never the control
// byte.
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
        {"the transmit interrupt holds IRQ while the transmit register is empty",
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
        // Held in master reset IRQ is inactive whatever the enables say, and
        // nothing is received.
        {"a master reset with the enables set",
         {{CONTROL, 0x96, 0x02, false}, {RECEIVE, 0x1E, 0x83, true}, {CONTROL, 0x97, 0x02, false},
          {CONTROL, 0xB7, 0x02, false}, {RECEIVE, 0x2A, 0x02, false}, {CONTROL, 0x96, 0x02, false},
          {READ, 0x1E, 0x02, false}}},
        {"held in master reset while bytes come",
         {{CONTROL, 0x03, 0x02, false}, {RECEIVE, 0x1E, 0x02, false}, {RECEIVE, 0x9E, 0x02, false},
          {CONTROL, 0x96, 0x02, false}, {RECEIVE, 0x30, 0x83, true}, {READ, 0x30, 0x02, false}}},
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

// ---- the transmitters -------------------------------------------------------------

constexpr int32_t KEYBOARD_CHARACTER = 10267;  // 10,267.19616 cycles
constexpr int32_t MIDI_CHARACTER = 2566;       // 2,566.79904

// A command byte reaches the keyboard processor once it has gone: 10 bits at
// 7,812.5 baud after the write.
TEST_F(AciaKeyboard, DataWriteReachesTheKeyboardProcessorOnceSent) {
    control(0x96);
    acia_write_kbd_data(ACIA + 2, 0x16, nullptr, 100);
    acia_characters_sent(100 + KEYBOARD_CHARACTER - 1);
    EXPECT_FALSE(ikbd_queue_has_data()) << "still on its way";
    EXPECT_EQ(acia_next_character_end(), 100 + KEYBOARD_CHARACTER);
    acia_characters_sent(100 + KEYBOARD_CHARACTER);
    EXPECT_EQ(acia_next_character_end(), ACIA_SHIFT_IDLE);
    ASSERT_TRUE(ikbd_queue_has_data());
    EXPECT_EQ(ikbd_queue_pop(), 0xFD) << "the joystick reply";
}

// Each case is a sequence of accesses at frame cycles and of the scheduler's
// visits; after every step both ACIAs' status, the shared line (GPIP 4, the
// wired OR of both IRQs, active low) and a new fall of it (channel 6 pending)
// are checked. A byte written to an idle transmitter goes into the shift
// register at once, the request falling and rising again; one written while a
// character goes waits, TDRE clear, until that character has gone. The
// keyboard's characters last 10,267.19616 cycles, MIDI's 2,566.79904.
TEST_F(AciaKeyboard, TransmittersClearTdreWhileAByteWaits) {
    enum Op { KBD_CONTROL, MIDI_CONTROL, KBD_WRITE, MIDI_WRITE, RECEIVE, READ, SCHEDULER };
    struct Step {
        Op op;
        uint8_t value;  // the byte written or received
        int32_t at;     // the frame cycle of the access or the visit
        uint8_t kbdStatus, midiStatus;
        bool lineLow, edge;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<uint8_t> keyboardGot;  // the keyboard processor's reply bytes, from its command bytes
    };
    constexpr int32_t K = KEYBOARD_CHARACTER, M = MIDI_CHARACTER;
    const Case cases[] = {
        {"polled bytes, the transmit interrupt off",
         {{KBD_CONTROL, 0x96, 0, 0x02, 0x02, false, false}, {KBD_WRITE, 0x16, 0, 0x02, 0x02, false, false},
          {KBD_WRITE, 0x0D, 50, 0x00, 0x02, false, false}, {SCHEDULER, 0, K - 1, 0x00, 0x02, false, false},
          {SCHEDULER, 0, K, 0x02, 0x02, false, false}, {SCHEDULER, 0, 2 * K, 0x02, 0x02, false, false}},
         {0xFD, 0x00, 0x00, 0xF7, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"a byte written over one that waits replaces it",
         {{KBD_CONTROL, 0x96, 0, 0x02, 0x02, false, false}, {KBD_WRITE, 0x1A, 0, 0x02, 0x02, false, false},
          {KBD_WRITE, 0x0D, 10, 0x00, 0x02, false, false}, {KBD_WRITE, 0x16, 20, 0x00, 0x02, false, false},
          {SCHEDULER, 0, 3 * K, 0x02, 0x02, false, false}},
         {0xFD, 0x00, 0x00}},
        {"the transmit interrupt: a new fall for each byte",
         {{KBD_CONTROL, 0xB6, 0, 0x82, 0x02, true, true}, {KBD_WRITE, 0x16, 4, 0x82, 0x02, true, true},
          {KBD_WRITE, 0x16, 40, 0x00, 0x02, false, false}, {SCHEDULER, 0, K + 4, 0x82, 0x02, true, true},
          {KBD_CONTROL, 0x96, K + 90, 0x02, 0x02, false, false},
          {SCHEDULER, 0, 2 * K + 4, 0x02, 0x02, false, false}},
         {0xFD, 0x00, 0x00, 0xFD, 0x00, 0x00}},
        // A second character follows the first from the moment it has gone,
        // however late the visit: the parts of a cycle carry.
        {"a late visit",
         {{KBD_CONTROL, 0xB6, 0, 0x82, 0x02, true, true}, {KBD_WRITE, 0x16, 0, 0x82, 0x02, true, true},
          {KBD_WRITE, 0x16, 8, 0x00, 0x02, false, false}, {SCHEDULER, 0, 2 * K, 0x82, 0x02, true, true},
          {KBD_WRITE, 0x16, 2 * K + 8, 0x82, 0x02, true, true},
          {SCHEDULER, 0, 3 * K + 8, 0x82, 0x02, true, false}},
         {0xFD, 0x00, 0x00, 0xFD, 0x00, 0x00, 0xFD, 0x00, 0x00}},
        {"a byte waiting to be read holds the line through a write",
         {{KBD_CONTROL, 0xB6, 0, 0x82, 0x02, true, true}, {RECEIVE, 0x1E, 0, 0x83, 0x02, true, false},
          {KBD_WRITE, 0x16, 0, 0x83, 0x02, true, false}, {KBD_WRITE, 0x1A, 8, 0x81, 0x02, true, false},
          {READ, 0x1E, 16, 0x00, 0x02, false, false}, {SCHEDULER, 0, K, 0x82, 0x02, true, true}},
         {0xFD, 0x00, 0x00}},
        // A master reset drops the byte going out and the one waiting; held,
        // the transmitter takes nothing.
        {"a master reset empties the transmitter",
         {{KBD_CONTROL, 0xB6, 0, 0x82, 0x02, true, true}, {KBD_WRITE, 0x16, 0, 0x82, 0x02, true, true},
          {KBD_WRITE, 0x16, 8, 0x00, 0x02, false, false}, {KBD_CONTROL, 0x03, 100, 0x02, 0x02, false, false},
          {KBD_WRITE, 0x16, 120, 0x02, 0x02, false, false}, {SCHEDULER, 0, 3 * K, 0x02, 0x02, false, false},
          {KBD_CONTROL, 0x96, 3 * K, 0x02, 0x02, false, false}, {KBD_WRITE, 0x0D, 3 * K, 0x02, 0x02, false, false},
          {SCHEDULER, 0, 4 * K, 0x02, 0x02, false, false}},
         {0xF7, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"MIDI by interrupt",
         {{MIDI_CONTROL, 0x95, 0, 0x02, 0x02, false, false}, {MIDI_CONTROL, 0xB5, 0, 0x02, 0x82, true, true},
          {MIDI_WRITE, 0xF8, 10, 0x02, 0x82, true, true}, {MIDI_WRITE, 0x90, 20, 0x02, 0x00, false, false},
          {SCHEDULER, 0, 10 + M - 1, 0x02, 0x00, false, false}, {SCHEDULER, 0, 10 + M, 0x02, 0x82, true, true},
          {MIDI_WRITE, 0x3C, 10 + M + 30, 0x02, 0x00, false, false},
          {SCHEDULER, 0, 10 + 3 * M + 2, 0x02, 0x82, true, true},
          {MIDI_CONTROL, 0x95, 10 + 3 * M + 40, 0x02, 0x02, false, false}},
         {}},
        // The two requests share the line: it stays low while either holds it.
        {"the keyboard and MIDI on one line",
         {{KBD_CONTROL, 0x96, 0, 0x02, 0x02, false, false}, {MIDI_CONTROL, 0xB5, 0, 0x02, 0x82, true, true},
          {RECEIVE, 0x1E, 10, 0x83, 0x82, true, false}, {READ, 0x1E, 20, 0x02, 0x82, true, false},
          {MIDI_WRITE, 0x01, 30, 0x02, 0x82, true, true}, {MIDI_WRITE, 0x02, 40, 0x02, 0x00, false, false},
          {RECEIVE, 0x30, 50, 0x83, 0x00, true, true}, {SCHEDULER, 0, 30 + M, 0x83, 0x82, true, false},
          {MIDI_CONTROL, 0x03, 60 + M, 0x83, 0x02, true, false}, {READ, 0x30, 70 + M, 0x02, 0x02, false, false}},
         {}},
    };
    for (const Case& c : cases) {
        SetUp();
        g_mfpRegs[MFP_IERB] = ACIA_CHANNEL;
        int n = 0;
        for (const Step& s : c.steps) {
            ++n;
            switch (s.op) {
                case KBD_CONTROL: acia_write_register(ACIA, s.value, nullptr, s.at); break;
                case MIDI_CONTROL: acia_write_register(ACIA + 4, s.value, nullptr, s.at); break;
                case KBD_WRITE: acia_write_kbd_data(ACIA + 2, s.value, nullptr, s.at); break;
                case MIDI_WRITE: acia_write_register(ACIA + 6, s.value, nullptr, s.at); break;
                case RECEIVE: acia_receive_byte(s.value); break;
                case READ: EXPECT_EQ(data(), s.value) << c.name << ", step " << n; break;
                case SCHEDULER: acia_characters_sent(s.at); break;
            }
            EXPECT_EQ(status(), s.kbdStatus) << c.name << ", step " << n;
            EXPECT_EQ(midi_status(), s.midiStatus) << c.name << ", step " << n;
            EXPECT_EQ(line_low(), s.lineLow) << c.name << ", step " << n;
            EXPECT_EQ(bool(g_mfpRegs[MFP_IPRB] & ACIA_CHANNEL), s.edge) << c.name << ", step " << n;
            g_mfpRegs[MFP_IPRB] = 0;
        }
        std::vector<uint8_t> got;
        while (ikbd_queue_has_data()) got.push_back(ikbd_queue_pop());
        EXPECT_EQ(got, c.keyboardGot) << c.name;
    }
}

// A character's end, byte after byte, is exact: 3125 keyboard characters sent
// back to back take 32,084,988 cycles, 3125 MIDI ones 8,021,247.
TEST_F(AciaKeyboard, CharactersBackToBackKeepTheExactRate) {
    using Write = void (*)(uint32_t, uint32_t, const MemRegion*, int32_t);
    struct Case {
        uint32_t control;
        Write write;
        uint32_t data;
        int32_t total;
    };
    for (const Case& c : {Case{ACIA, acia_write_kbd_data, ACIA + 2, 32084988},
                          Case{ACIA + 4, acia_write_register, ACIA + 6, 8021247}}) {
        SetUp();
        acia_write_register(c.control, 0x15, nullptr, 0);
        int64_t movedBack = 0;
        c.write(c.data, 0x1A, nullptr, 0);
        for (int k = 1; k < 3125; ++k) {
            c.write(c.data, 0x1A, nullptr, 0);  // waits behind the character going
            const int32_t end = acia_next_character_end();
            acia_characters_sent(end);
            for (AciaTransmitter& tx : g_aciaTransmitters)  // moved back as the frame end does
                if (tx.shiftEnd != ACIA_SHIFT_IDLE && tx.shiftEnd > 100000) {
                    tx.shiftEnd -= 100000;
                    movedBack += 100000;
                }
        }
        const int32_t last = acia_next_character_end();
        EXPECT_EQ(movedBack + last, c.total) << std::hex << c.control;
        acia_characters_sent(last);
        EXPECT_EQ(acia_next_character_end(), ACIA_SHIFT_IDLE);
    }
}

// ---- programs that drive the ACIAs by interrupt ---------------------------------------

// Where tests/programs/acia_irq.inc keeps its counts and what it received.
constexpr uint32_t COUNT = 0x504, KBD_SENT = 0x506, MIDI_SENT = 0x508;
constexpr uint32_t STATE = 0x520, BYTES = 0x600, MIDI_LOG = 0xC00;
constexpr uint32_t DONE = 0x444F4E45;
constexpr int DIK_A = 0x1E, DIK_S = 0x1F, DIK_D = 0x20, DIK_F = 0x21;

// The keyboard's 24 bytes for the eight 0x16 (joystick interrogation) the
// programs send: 0xFD and both joysticks at rest, eight times.
const std::vector<int> JOYSTICK_REPLIES = [] {
    std::vector<int> replies;
    for (int i = 0; i < 8; ++i) replies.insert(replies.end(), {0xFD, 0x00, 0x00});
    return replies;
}();

std::vector<int> ram_bytes(uint32_t address, uint32_t count) {
    std::vector<int> out;
    for (uint32_t i = 0; i < count && i < 256; ++i) out.push_back(ram_read_byte(address + i));
    return out;
}

class AciaProgram : public ::testing::Test {
protected:
    void TearDown() override {
        headless_clear_script();
        headless_shutdown();
    }
};

// A program sending eight 0x16 by interrupt, one byte an interrupt (control
// 0xB6), sends all eight: each byte empties the transmit register anew, a new
// fall of GPIP 4 for the next. It gets the 24 reply bytes, and the keyboard
// goes on working once the transmit interrupt is off again.
TEST_F(AciaProgram, AnInterruptDrivenSenderSendsEveryCommandAndGetsEveryReply) {
    ASSERT_NO_FATAL_FAILURE(headless_boot("acia_irq_commands.rom", MACHINE_STFM));
    ASSERT_EQ(headless_run_until_long(STATE, DONE, 50), DONE)
        << "sent " << ram_read_word(KBD_SENT) << ", received " << ram_read_word(COUNT);
    EXPECT_EQ(ram_read_word(KBD_SENT), 8);
    EXPECT_EQ(ram_bytes(BYTES, ram_read_word(COUNT)), JOYSTICK_REPLIES);

    headless_script_key(headless_presented_frames() + 2, DIK_A, 3);
    headless_run_frames(10);
    EXPECT_EQ(ram_bytes(BYTES + 24, ram_read_word(COUNT) - 24u), (std::vector<int>{0x1E, 0x9E})) << "the key typed";
}

// MIDI by interrupt (control 0xB5): all 100 bytes go, the status a 6850's at
// every step: each interrupt finds the register empty with its request
// (0x82); a byte written while one goes fills it (0x00), the first, written to
// an idle port, goes out at once (0x82 again). The main loop sees the register
// full, then empty with the transmit interrupt off; nothing is ever received.
// The keyboard's bytes, on the same line, come meanwhile.
TEST_F(AciaProgram, MidiByInterruptSendsEveryByteWithTheStatusOfA6850) {
    constexpr uint32_t MIDI_SEEN = 0x524;
    ASSERT_NO_FATAL_FAILURE(headless_boot("acia_irq_midi.rom", MACHINE_STFM));
    const int start = headless_presented_frames();
    headless_script_key(start + 1, DIK_A, 2);
    ASSERT_EQ(headless_run_until_long(STATE, DONE, 50), DONE) << "sent " << ram_read_word(MIDI_SENT);
    headless_run_frames(5);
    EXPECT_EQ(ram_read_word(MIDI_SENT), 100);
    for (uint32_t k = 0; k < 100; ++k) {
        EXPECT_EQ(ram_read_byte(MIDI_LOG + 2 * k), 0x82) << "before byte " << k;
        EXPECT_EQ(ram_read_byte(MIDI_LOG + 2 * k + 1), k == 0 ? 0x82 : 0x00) << "after byte " << k;
    }
    EXPECT_EQ(ram_read_word(MIDI_SEEN) & 0xFF, 0x02) << "the OR of the statuses the main loop read";
    EXPECT_EQ(ram_read_word(MIDI_SEEN) >> 8, 0x00) << "their AND: the register was seen full";
    EXPECT_EQ(acia_read_midi(0xFFFC04, nullptr, 0), 0x02u) << "the transmit interrupt off, the port idle";
    EXPECT_EQ(ram_bytes(BYTES, ram_read_word(COUNT)), (std::vector<int>{0x1E, 0x9E}));
}

// The rates a program polling both ACIAs measures in HBLs: 99 MIDI characters
// at 31,250 baud (2,566.8 cycles each) and 23 of the keyboard's at 7,812.5
// baud (10,267.2), 10 bits each; the keyboard's replies come back to back.
TEST_F(AciaProgram, CharactersTakeTheirBaudRates) {
    constexpr uint32_t TIMING_STATE = 0x504, MIDI_LINES = 0x508, KEYBOARD_LINES = 0x50C;
    ASSERT_NO_FATAL_FAILURE(headless_boot("acia_timing.rom", MACHINE_STFM));
    ASSERT_EQ(headless_run_until_long(TIMING_STATE, DONE, 50), DONE);
    EXPECT_NEAR(double(ram_long(MIDI_LINES)), 99 * 2566.79904 / CYCLES_PER_LINE, 1.0);
    EXPECT_NEAR(double(ram_long(KEYBOARD_LINES)), 23 * 10267.19616 / CYCLES_PER_LINE, 1.0);
    EXPECT_EQ(ram_bytes(BYTES, 24), JOYSTICK_REPLIES);
}

// Held in master reset while keys come, the ACIA receives nothing: let go
// (control 0x96) it has no byte waiting and raises no request, and the keys
// typed after it arrive whole and in order.
TEST_F(AciaProgram, HeldInMasterResetTheAciaReceivesNothing) {
    constexpr uint32_t HELD_COUNT = 0x586, AFTER_STATUS = 0x588, AFTER_IPRB = 0x58A, AFTER_COUNT = 0x58C;
    constexpr uint32_t RING_COUNT = 0x5FE, RING_BYTES = 0x600;
    ASSERT_NO_FATAL_FAILURE(headless_boot("acia_master_reset.rom", MACHINE_STFM));
    const int start = headless_presented_frames();
    headless_script_key(start + 4, DIK_S, 2);   // before the hold
    headless_script_key(start + 15, DIK_A, 3);  // during it
    headless_script_key(start + 25, DIK_D, 8);
    headless_script_key(start + 50, DIK_F, 3);  // after it
    headless_script_key(start + 56, DIK_S, 3);
    ASSERT_EQ(headless_run_until_long(0x580, 0x46524545, 60), 0x46524545u) << "the program let the ACIA go";
    headless_run_frames(25);
    EXPECT_EQ(ram_read_word(HELD_COUNT), 2);
    EXPECT_EQ(ram_read_word(AFTER_STATUS) & 0xFF, 0x02) << "no byte waiting, no overrun, no request";
    EXPECT_EQ(ram_read_word(AFTER_IPRB) & 0x40, 0) << "no request pending";
    EXPECT_EQ(ram_read_word(AFTER_COUNT), 2) << "nothing came with the release";
    EXPECT_EQ(ram_bytes(RING_BYTES, ram_read_word(RING_COUNT)),
              (std::vector<int>{0x1F, 0x9F, 0x21, 0xA1, 0x1F, 0x9F}));
}

}  // namespace
