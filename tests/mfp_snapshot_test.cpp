// The keyboard ACIA in whole-machine snapshots: a byte waiting with its line
// low comes back with both, an older KEYB chunk comes back with the line let
// go and nothing waiting, and a load that fails leaves the ACIA as it was.
// The timers' cells come back from their places in the MFP! chunk. The serial
// transmitter: a character going and a byte waiting come back, an older MFP!
// chunk brings it back idle with its buffer empty. The ACIAs' transmitters and
// the keyboard's byte times: a machine sending by interrupt through both,
// saved at any frame end, goes on as the run that never stopped.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "floppy_test_support.h"
#include "headless_boot.h"
#include "machine/io_bus.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "machine/snapshot.h"
#include "machine/startup.h"
#include "mfp/mfp.h"
#include "snapshot_scratch.h"

namespace {

constexpr uint32_t ACIA = 0xFFFC00;
constexpr uint8_t ACIA_LINE = 1u << GPIP_ACIA_LINE;
constexpr uint8_t ACIA_CHANNEL = 1u << MFP_CHANNEL_ACIA;

// The payload of the chunk `tag` in the snapshot file d.
uint8_t* payload_of(std::vector<uint8_t>& d, const char* tag) {
    for (size_t at = 0; at + 8 <= d.size(); at += 8 + le32(d, at + 4))
        if (std::memcmp(&d[at], tag, 4) == 0) return &d[at + 8];
    return nullptr;
}

class AciaSnapshot : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(machine_init());
        std::memset(g_cartHost, 0xFF, CART_AREA_SIZE);
        machine_power_on();
        path = dir.file("acia.Orvex");
    }
    // The keyboard taken over by a handler, and a byte waiting that it has
    // not read: the line low, the channel pending.
    static void byte_waiting(uint8_t byte) {
        g_mfpRegs[MFP_IERB] |= ACIA_CHANNEL;
        g_mfpRegs[MFP_IMRB] |= ACIA_CHANNEL;
        acia_write_register(ACIA, 0x96, nullptr, 0);
        acia_write_register(ACIA + 4, 0x15, nullptr, 0);
        acia_write_register(ACIA + 6, 0x5A, nullptr, 0);
        acia_receive_byte(byte);
    }
    static uint32_t status() { return acia_read_kbd_status(ACIA, nullptr, 0) & 0xFF; }
    static uint32_t data() { return acia_read_kbd_data(ACIA + 2, nullptr, 0) & 0xFF; }
    floppy_test::TempDir dir;
    std::string path;
};

TEST_F(AciaSnapshot, AByteWaitingComesBackWithItsLineLow) {
    byte_waiting(0x1E);
    ASSERT_EQ(g_mfpGpipPins & ACIA_LINE, 0);
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false)) << g_snapshot.LastError();

    // The running machine reads the byte and takes another control value.
    EXPECT_EQ(data(), 0x1Eu);
    acia_write_register(ACIA, 0x03, nullptr, 0);
    acia_write_register(ACIA + 6, 0x00, nullptr, 0);
    g_mfpRegs[MFP_IPRB] = 0;
    ASSERT_EQ(g_mfpGpipPins & ACIA_LINE, ACIA_LINE);

    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true)) << g_snapshot.LastError();
    EXPECT_EQ(g_mfpGpipPins & ACIA_LINE, 0) << "the line as saved";
    EXPECT_EQ(g_mfpRegs[MFP_IPRB] & ACIA_CHANNEL, ACIA_CHANNEL);
    EXPECT_EQ(status(), 0x83u) << "receive full and the request";
    EXPECT_EQ(acia_read_midi(ACIA + 6, nullptr, 0) & 0xFF, 0x5Au);
    EXPECT_EQ(data(), 0x1Eu) << "the byte that waited";
    EXPECT_EQ(g_mfpGpipPins & ACIA_LINE, ACIA_LINE) << "released by the read";
    EXPECT_EQ(status(), 0x02u);

    // Saved with nothing waiting, the line comes back high.
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false)) << g_snapshot.LastError();
    byte_waiting(0x2F);
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true)) << g_snapshot.LastError();
    EXPECT_EQ(g_mfpGpipPins & ACIA_LINE, ACIA_LINE);
    EXPECT_EQ(status(), 0x02u);

    // Saved with a byte lost behind the one waiting: the overrun shows after
    // the load as it would have, once the waiting byte is read.
    byte_waiting(0x1E);
    acia_receive_byte(0x9E);
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false)) << g_snapshot.LastError();
    EXPECT_EQ(data(), 0x1Eu);
    EXPECT_EQ(data(), 0x1Eu);
    acia_write_register(ACIA, 0x16, nullptr, 0);
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true)) << g_snapshot.LastError();
    EXPECT_EQ(status(), 0x83u);
    EXPECT_EQ(data(), 0x1Eu);
    EXPECT_EQ(status(), 0xA3u) << "the overrun";
    EXPECT_EQ(g_mfpGpipPins & ACIA_LINE, 0);
    EXPECT_EQ(data(), 0x1Eu);
    EXPECT_EQ(status(), 0x02u);
    EXPECT_EQ(g_mfpGpipPins & ACIA_LINE, ACIA_LINE);
}

// A KEYB chunk of version 3 kept the ACIA's status and control in one byte: it
// comes back with the control a TOS sets (0x96, receive interrupts on) and the
// byte its interrupt request said was waiting.
TEST_F(AciaSnapshot, AVersionThreeKeyboardChunkComesBackWithTheTosControl) {
    byte_waiting(0x1E);
    acia_write_register(ACIA, 0x16, nullptr, 0);  // the request gone, the byte still there
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false)) << g_snapshot.LastError();
    const std::vector<uint8_t> saved = read_all(path);
    struct Case {
        uint32_t interrupt;  // the version 3 request, value 23 of the chunk
        uint32_t status;
        bool lineLow;
    };
    for (const Case& c : {Case{1, 0x83, true}, Case{0, 0x02, false}}) {
        std::vector<uint8_t> old = with_older_chunk(saved, "KEYB", 3, 25, {0});  // no byte queued
        payload_of(old, "KEYB")[4 * 22] = uint8_t(c.interrupt);
        write_all(path, old);
        ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true)) << g_snapshot.LastError();
        EXPECT_EQ(status(), c.status) << c.interrupt;
        EXPECT_EQ(!(g_mfpGpipPins & ACIA_LINE), c.lineLow) << c.interrupt;
        data();
        acia_receive_byte(0x39);
        EXPECT_EQ(status(), 0x83u) << c.interrupt << ": receive interrupts are on";
        EXPECT_EQ(data(), 0x39u);
    }
}

// A KEYB chunk of version 1 or 2 holds no ACIA: the machine comes back with
// nothing waiting and the line let go, although the MFP! chunk's pins kept it
// low. Letting it go is no edge: with AER selecting the rising edge for the
// line, no request appears.
TEST_F(AciaSnapshot, AnOlderKeyboardChunkComesBackWithTheLineReleased) {
    byte_waiting(0x1E);
    g_mfpRegs[MFP_AER] |= ACIA_LINE;
    g_mfpRegs[MFP_IPRB] = 0;
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false)) << g_snapshot.LastError();
    const std::vector<uint8_t> saved = read_all(path);
    struct Case {
        uint32_t version, values;
    };
    for (const Case& c : {Case{2, 20}, Case{1, 18}}) {
        write_all(path, with_older_chunk(saved, "KEYB", c.version, c.values));
        ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true)) << c.version << ": " << g_snapshot.LastError();
        EXPECT_EQ(g_mfpGpipPins & ACIA_LINE, ACIA_LINE) << c.version;
        EXPECT_FALSE(g_aciaKbdInterrupt) << c.version;
        EXPECT_EQ(g_mfpRegs[MFP_IPRB] & ACIA_CHANNEL, 0) << c.version << ": no request invented";
        EXPECT_EQ(status(), 0x02u) << c.version << ": nothing waiting";
        // The next byte's fall is an edge again.
        g_mfpRegs[MFP_AER] &= uint8_t(~ACIA_LINE);
        acia_receive_byte(0x39);
        EXPECT_EQ(g_mfpRegs[MFP_IPRB] & ACIA_CHANNEL, ACIA_CHANNEL) << c.version << ": the next byte is seen";
        g_mfpRegs[MFP_AER] |= ACIA_LINE;
        g_mfpRegs[MFP_IPRB] = 0;
    }
}

// A load refused at a chunk after KEYB puts the ACIAs back as they were, with
// the line.
TEST_F(AciaSnapshot, AFailedLoadLeavesTheAciaAsItWas) {
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false)) << g_snapshot.LastError();
    std::vector<uint8_t> bad = read_all(path);
    uint8_t* const ram = payload_of(bad, "RAM!");
    ASSERT_NE(ram, nullptr);
    for (size_t i = 0; i < 64; ++i) ram[16 + i] ^= 0xA5;  // the RAM does not unpack
    write_all(path, bad);

    byte_waiting(0x4B);
    acia_receive_byte(0x5C);  // lost
    AciaState before{};
    acia_get_state(before);
    const uint8_t pins = g_mfpGpipPins;
    EXPECT_FALSE(g_snapshot.SaveOrLoad(path.c_str(), true));
    EXPECT_NE(std::strstr(g_snapshot.LastError(), "RAM!"), nullptr) << g_snapshot.LastError();
    AciaState after{};
    acia_get_state(after);
    EXPECT_EQ(after.kbdControl, before.kbdControl);
    EXPECT_EQ(after.kbdStatus, before.kbdStatus);
    EXPECT_EQ(after.kbdByteLost, before.kbdByteLost);
    EXPECT_EQ(after.kbdData, before.kbdData);
    EXPECT_EQ(after.kbdInterrupt, before.kbdInterrupt);
    EXPECT_EQ(after.midiControl, before.midiControl);
    EXPECT_EQ(after.midiData, before.midiData);
    EXPECT_EQ(g_mfpGpipPins, pins);
    EXPECT_EQ(data(), 0x4Bu);
}

// A KEYB chunk of version 4 saved while the keyboard ACIA was held in master
// reset with a byte in it (the older receiver took bytes while held) comes
// back with nothing received and no request: a held ACIA receives nothing.
TEST_F(AciaSnapshot, AVersionFourChunkHeldInMasterResetComesBackWithNothingReceived) {
    byte_waiting(0x1E);
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false)) << g_snapshot.LastError();
    std::vector<uint8_t> old = with_older_chunk(read_all(path), "KEYB", 4, 40, {0});  // no byte queued
    payload_of(old, "KEYB")[4 * 25] = 0x03;  // the control: held
    write_all(path, old);
    data();
    acia_write_register(ACIA, 0x96, nullptr, 0);
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true)) << g_snapshot.LastError();
    EXPECT_EQ(status(), 0x02u);
    EXPECT_FALSE(g_aciaKbdInterrupt);
    EXPECT_EQ(g_mfpGpipPins & ACIA_LINE, ACIA_LINE);
    acia_write_register(ACIA, 0x96, nullptr, 0);
    EXPECT_EQ(status(), 0x02u) << "let go, no byte waits";
    acia_receive_byte(0x39);
    EXPECT_EQ(data(), 0x39u);
}

// A KEYB chunk of version 3 or 4 was saved by a build whose transmit register
// was never full: a transmit interrupt enabled held its ACIA's request (the
// MIDI ACIA's none), and the handler that served its one edge got no other. It
// comes back with the line low and that edge pending, as a machine running
// here would hold it after the last byte sent: unless the channel is in
// service (its handler goes on), disabled or set for the rising edge. Nothing
// is invented for a chunk without a transmit interrupt on, nor for a later
// one, which holds its transmitters.
TEST_F(AciaSnapshot, AnOlderChunkWithATransmitInterruptOnComesBackWithItsEdgePending) {
    struct Case {
        const char* name;
        uint32_t version;
        uint8_t kbdControl, midiControl;
        uint8_t aer, isrb, ierb;  // the ACIA's bit of each
        bool pending;
    };
    const Case cases[] = {
        {"the keyboard's, version 4", 4, 0xB6, 0x95, 0, 0, ACIA_CHANNEL, true},
        {"MIDI's, version 4", 4, 0x96, 0xB5, 0, 0, ACIA_CHANNEL, true},
        {"MIDI's, version 3", 3, 0x96, 0xB5, 0, 0, ACIA_CHANNEL, true},
        {"none on, version 4", 4, 0x96, 0x95, 0, 0, ACIA_CHANNEL, false},
        {"the keyboard's, its handler in service", 4, 0xB6, 0x95, 0, ACIA_CHANNEL, ACIA_CHANNEL, false},
        {"the keyboard's, the channel disabled", 4, 0xB6, 0x95, 0, 0, 0, false},
        {"the keyboard's, on the rising edge", 4, 0xB6, 0x95, ACIA_LINE, 0, ACIA_CHANNEL, false},
        {"the keyboard's, version 6", 6, 0xB6, 0x95, 0, 0, ACIA_CHANNEL, false},
    };
    for (const Case& c : cases) {
        machine_power_on();
        g_mfpRegs[MFP_VR] = 0x48;
        g_mfpRegs[MFP_IMRB] |= ACIA_CHANNEL;
        g_mfpRegs[MFP_IERB] = uint8_t((g_mfpRegs[MFP_IERB] & ~ACIA_CHANNEL) | c.ierb);
        g_mfpRegs[MFP_AER] = uint8_t((g_mfpRegs[MFP_AER] & ~ACIA_LINE) | c.aer);
        acia_write_register(ACIA, c.kbdControl, nullptr, 0);
        acia_write_register(ACIA + 4, c.midiControl, nullptr, 0);
        g_mfpRegs[MFP_IPRB] &= uint8_t(~ACIA_CHANNEL);  // the one edge served
        g_mfpRegs[MFP_ISRB] = uint8_t((g_mfpRegs[MFP_ISRB] & ~ACIA_CHANNEL) | c.isrb);
        ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false)) << g_snapshot.LastError();
        const std::vector<uint8_t> saved = read_all(path);
        if (c.version < 6) write_all(path, with_older_chunk(saved, "KEYB", c.version, c.version == 3 ? 25 : 40, {0}));
        g_mfpRegs[MFP_IPRB] |= ACIA_CHANNEL;
        ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true)) << c.name << ": " << g_snapshot.LastError();
        EXPECT_EQ(g_mfpGpipPins & ACIA_LINE, c.kbdControl == 0xB6 || c.midiControl == 0xB5 ? 0 : ACIA_LINE) << c.name;
        EXPECT_EQ(bool(g_mfpRegs[MFP_IPRB] & ACIA_CHANNEL), c.pending) << c.name;
    }
}

// tests/programs/acia_irq_midi.s sending MIDI by interrupt, saved by a build
// whose MIDI ACIA raised no request (a KEYB chunk of version 4, nothing
// pending): loaded here, where its transmit interrupt holds the line low, it
// sends the rest of its bytes and ends, and the keyboard's bytes come through
// the same line after it.
TEST(AciaOlderSnapshot, AnInterruptDrivenMidiSenderOfAnOlderBuildGoesOn) {
    constexpr uint32_t COUNT = 0x504, MIDI_SENT = 0x508, MIDI_TX_ON = 0x50B, STATE = 0x520, BYTES = 0x600;
    constexpr uint32_t DONE = 0x444F4E45;
    constexpr int DIK_A = 0x1E;
    floppy_test::TempDir dir;
    const std::string path = dir.file("midi.Orvex");
    AtScopeEnd stop([] {
        headless_clear_script();
        headless_shutdown();
    });
    ASSERT_NO_FATAL_FAILURE(headless_boot("acia_irq_midi.rom", MACHINE_STFM));
    for (int frame = 0; frame < 20 && !ram_read_byte(MIDI_TX_ON); ++frame) headless_run_frames(1);
    const int sentAtSave = ram_read_word(MIDI_SENT);
    ASSERT_TRUE(ram_read_byte(MIDI_TX_ON)) << "saved while sending";
    ASSERT_LT(sentAtSave, 100);
    ASSERT_EQ(g_mfpRegs[MFP_ISRB] & ACIA_CHANNEL, 0) << "outside its handler";
    ASSERT_EQ(g_ikbdQueueCount, 0);
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false)) << g_snapshot.LastError();
    std::vector<uint8_t> old = with_older_chunk(read_all(path), "KEYB", 4, 40, {0});
    payload_of(old, "MFP!")[4 + MFP_IPRB] &= uint8_t(~ACIA_CHANNEL);
    write_all(path, old);
    headless_shutdown();

    ASSERT_NO_FATAL_FAILURE(headless_boot("acia_irq_midi.rom", MACHINE_STFM));
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true)) << g_snapshot.LastError();
    ASSERT_EQ(ram_read_word(MIDI_SENT), sentAtSave);
    ASSERT_EQ(g_mfpGpipPins & ACIA_LINE, 0) << "the transmit interrupt holds the line";
    EXPECT_EQ(headless_run_until_long(STATE, DONE, 20), DONE) << "sent " << ram_read_word(MIDI_SENT);
    EXPECT_EQ(ram_read_word(MIDI_SENT), 100);
    headless_script_key(headless_presented_frames() + 2, DIK_A, 3);
    headless_run_frames(10);
    std::vector<int> keys;
    for (uint32_t i = 0; i < ram_read_word(COUNT) && i < 16; ++i) keys.push_back(ram_read_byte(BYTES + i));
    EXPECT_EQ(keys, (std::vector<int>{0x1E, 0x9E})) << "the keyboard's interrupts go on";
}

// tests/programs/acia_irq_stream.s keeps both transmitters busy by interrupt,
// the keyboard's replies coming back to back, for longer than the saves. A
// snapshot at each frame end, loaded into a freshly started machine, goes on
// as the run that never stopped: the same memory (every byte received with
// its HBL count, the MIDI log), the same byte times and characters going.
TEST(AciaTransmitterSnapshot, EveryFrameEndOfTwoSendersGoesOnAsTheRunThatNeverStopped) {
    constexpr int WARM_UP = 2, SAVES = 14, LAST = WARM_UP + SAVES + 4;
    struct End {
        std::vector<uint8_t> ram;
        int32_t nextIkbd;
        uint32_t nextIkbdPart;
        AciaTransmitter tx[2];
    };
    const auto end_of_run = [] {
        End e{std::vector<uint8_t>(g_ramHost, g_ramHost + g_ramSize), g_schedNextIkbd, g_schedNextIkbdPart, {}};
        e.tx[0] = g_aciaTransmitters[0];
        e.tx[1] = g_aciaTransmitters[1];
        return e;
    };
    floppy_test::TempDir dir;
    AtScopeEnd stop(headless_shutdown);
    ASSERT_NO_FATAL_FAILURE(headless_boot("acia_irq_stream.rom", MACHINE_STFM));
    headless_run_frames(WARM_UP);
    int kbdWaiting = 0, midiWaiting = 0, kbdGoing = 0, midiGoing = 0;
    for (int frame = WARM_UP; frame < LAST; ++frame) {
        if (frame < WARM_UP + SAVES) {
            const std::string path = dir.file(std::to_string(frame) + ".Orvex");
            ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false)) << g_snapshot.LastError();
            kbdGoing += g_aciaTransmitters[ACIA_KEYBOARD].shiftEnd != ACIA_SHIFT_IDLE;
            midiGoing += g_aciaTransmitters[ACIA_MIDI].shiftEnd != ACIA_SHIFT_IDLE;
            kbdWaiting += g_aciaTransmitters[ACIA_KEYBOARD].dataFull;
            midiWaiting += g_aciaTransmitters[ACIA_MIDI].dataFull;
        }
        headless_run_frames(1);
    }
    const End whole = end_of_run();
    stop.now();
    EXPECT_GT(ram_read_word(0x504), 100) << "keyboard bytes came back";
    EXPECT_EQ(kbdGoing, SAVES) << "a keyboard character going at every save";
    EXPECT_EQ(midiGoing, SAVES);
    EXPECT_GE(kbdWaiting, 1) << "and a byte waiting behind it at some";
    EXPECT_GE(midiWaiting, 1);

    for (int saved = WARM_UP; saved < WARM_UP + SAVES; ++saved) {
        AtScopeEnd stopLoaded(headless_shutdown);
        ASSERT_NO_FATAL_FAILURE(headless_boot("acia_irq_stream.rom", MACHINE_STFM));
        if (saved % 2) headless_run_frames(1);
        const std::string path = dir.file(std::to_string(saved) + ".Orvex");
        ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true)) << saved << ": " << g_snapshot.LastError();
        headless_run_frames(LAST - saved);
        const End loaded = end_of_run();
        stopLoaded.now();
        EXPECT_TRUE(loaded.ram == whole.ram) << "saved at frame " << saved << ": the memory at the end";
        EXPECT_EQ(loaded.nextIkbd, whole.nextIkbd) << saved;
        EXPECT_EQ(loaded.nextIkbdPart, whole.nextIkbdPart) << saved;
        for (int a : {ACIA_KEYBOARD, ACIA_MIDI}) {
            EXPECT_EQ(loaded.tx[a].shiftEnd, whole.tx[a].shiftEnd) << saved << " " << a;
            EXPECT_EQ(loaded.tx[a].shiftEndPart, whole.tx[a].shiftEndPart) << saved << " " << a;
            EXPECT_EQ(loaded.tx[a].dataFull, whole.tx[a].dataFull) << saved << " " << a;
        }
    }
}

// ---- the timers --------------------------------------------------------------------

using MfpSnapshot = AciaSnapshot;

// The timers' cells follow the register image in the MFP! chunk, timer by
// timer (A, B and its event count, C, D), timer A's event count at its end,
// and come back from their places.
TEST_F(MfpSnapshot, EveryTimerCellComesBackFromItsPlace) {
    const MfpTimerCells saved = {{1001, 1002, 1003, 1004}, {11, 12, 13, 14}, {2001, 2002, 2003, 2004}, 0x77, 0x55};
    mfp_set_timer_cells(saved);
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false)) << g_snapshot.LastError();
    const std::vector<uint8_t> d = read_all(path);
    size_t cells = 0;
    for (size_t at = 0; at + 8 <= d.size(); at += 8 + le32(d, at + 4))
        if (std::memcmp(&d[at], "MFP!", 4) == 0) cells = at + 8 + 4 + 256;
    ASSERT_NE(cells, 0u);
    const uint32_t inFile[] = {1001, 11, 2001, 1002, 12, 2002, 0x77, 1003, 13, 2003, 1004, 14, 2004};
    for (size_t i = 0; i < std::size(inFile); ++i) EXPECT_EQ(le32(d, cells + 4 * i), inFile[i]) << i;
    EXPECT_EQ(le32(d, cells + 4 * 16), 0x55u) << "timer A's, after the GPIP pins and the serial transmitter";

    mfp_set_timer_cells(MfpTimerCells{});
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true)) << g_snapshot.LastError();
    MfpTimerCells loaded{};
    mfp_get_timer_cells(loaded);
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(loaded.next[t], saved.next[t]) << t;
        EXPECT_EQ(loaded.tickCycles[t], saved.tickCycles[t]) << t;
        EXPECT_EQ(loaded.period[t], saved.period[t]) << t;
    }
    EXPECT_EQ(loaded.eventCount, 0x77);
    EXPECT_EQ(loaded.timerAEventCount, 0x55);
}

// ---- the serial transmitter --------------------------------------------------------

using SerialSnapshot = AciaSnapshot;

TEST_F(SerialSnapshot, ACharacterGoingAndAByteWaitingComeBack) {
    constexpr uint32_t MFP = 0xFFFA00;
    auto write = [](int reg, uint8_t v, int32_t at) { io_write_byte(MFP + uint32_t(reg), v, nullptr, at); };
    write(MFP_TDDR, 2, 0);
    write(MFP_TCDCR, 0x01, 0);
    write(MFP_UCR, 0x88, 0);
    write(MFP_TSR, 0x01, 0);
    write(MFP_UDR, 0x41, 1000);
    write(MFP_UDR, 0x42, 1100);
    ASSERT_EQ(g_mfpSerial.shiftEnd, 1000 + 8355);
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false)) << g_snapshot.LastError();
    const std::vector<uint8_t> saved = read_all(path);

    mfp_serial_character_sent();
    mfp_serial_character_sent();
    ASSERT_EQ(g_mfpSerial.shiftEnd, MFP_SERIAL_IDLE);
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true)) << g_snapshot.LastError();
    EXPECT_EQ(g_mfpSerial.shiftEnd, 1000 + 8355);
    EXPECT_EQ(g_mfpSerial.buffer, 0x42);
    EXPECT_EQ(g_mfpRegs[MFP_TSR], 0x01) << "enabled, the buffer full";

    // Versions 1 and 2 knew no transmitter: it comes back idle with its
    // buffer empty, and sends again.
    for (const uint32_t version : {2u, 1u}) {
        write_all(path, with_older_chunk(saved, "MFP!", version, version == 2 ? 79 : 78));
        ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true)) << version << ": " << g_snapshot.LastError();
        EXPECT_EQ(g_mfpSerial.shiftEnd, MFP_SERIAL_IDLE) << version;
        EXPECT_EQ(g_mfpRegs[MFP_TSR], 0x81) << version;
        write(MFP_UDR, 0x43, 2000);
        EXPECT_EQ(g_mfpSerial.shiftEnd, 2000 + 8355) << version;
    }

    // A buffer of more than a byte is refused, and changes nothing.
    std::vector<uint8_t> bad = saved;
    for (size_t at = 0; at + 8 <= bad.size(); at += 8 + le32(bad, at + 4))  // the buffer, before timer A's count
        if (std::memcmp(&bad[at], "MFP!", 4) == 0) bad[at + 8 + le32(bad, at + 4) - 7] = 0x01;
    write_all(path, bad);
    const MfpSerial before = g_mfpSerial;
    EXPECT_FALSE(g_snapshot.SaveOrLoad(path.c_str(), true));
    EXPECT_NE(std::strstr(g_snapshot.LastError(), "serial transmit buffer"), nullptr) << g_snapshot.LastError();
    EXPECT_EQ(g_mfpSerial.shiftEnd, before.shiftEnd);
}

}  // namespace
