// STE DMA sound's sound-active signal as the MFP sees it: on TAI, where timer A
// counts frame ends, and XOR'ed with the monitor detect on GPIP 7, with its
// edges at the player's cycles; a program that plays under a TOS-like VBL
// keeps its colour monitor; a snapshot brings the lines back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu68k/cpu.h"
#include "debugger/debugger.h"
#include "headless_boot.h"
#include "machine/io_bus.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "machine/snapshot.h"
#include "machine/startup.h"
#include "mfp/mfp.h"
#include "floppy_test_support.h"
#include "snapshot_scratch.h"
#include "sound/sound.h"
#include "sound_dma_machine.h"
#include "tests/cpu_fixture.h"
#include "tests/scope_restore.h"

namespace {

constexpr uint32_t SOUND = 0xFF8900;
constexpr uint32_t MFP = 0xFFFA00;
constexpr uint8_t GPIP_7 = 0x80;
constexpr uint8_t CHANNEL_15 = 0x80;  // GPIP 7, in IPRA
constexpr uint8_t CHANNEL_13 = 0x20;  // timer A, in IPRA
// 50 mono bytes at 50 kHz: a frame end every 8000 cycles. With play written
// at cycle 1000 the periods still end on the frame's grid of 160: the first
// fetch at 1120, the frame's last byte at 1120 + 49 x 160.
constexpr int32_t PLAY_AT = 1000;
constexpr int32_t FIRST_END = 1120 + 49 * 160;
constexpr int32_t FRAME_END_SPACING = 50 * 160;

class DmaSoundSignal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(memory_allocate());
        machine_connect_chips();
        mfp_init();
        dma_sound_player_reset();
        // Timer A counts events from 0 (256 counts): its data register reads
        // 256 less the events seen.
        g_mfpRegs[MFP_IERA] = 0xA0;
        mfp_write_tadr(MFP + MFP_TADR, 0, nullptr, 0);
        mfp_write_tacr(MFP + MFP_TACR, 0x08, nullptr, 0);
    }
    void TearDown() override { dma_sound_player_stop(); }
    static void write(uint32_t offset, uint32_t value, int32_t cycle) {
        dmasnd_write_register(SOUND + offset, value, nullptr, cycle);
    }
    static void play(uint8_t control, int32_t cycle) {
        write(0x03, 0x01, 0);
        write(0x05, 0x00, 0);
        write(0x07, 0x00, 0);
        write(0x0F, 0x01, 0);
        write(0x11, 0x00, 0);
        write(0x13, 50, 0);
        write(0x21, 0x83, 0);
        write(0x01, control, cycle);
    }
    // Reads as the 68000 makes them, through the MFP's page.
    static uint8_t gpip(int32_t cycle) { return uint8_t(io_read_byte(MFP + MFP_GPIP, nullptr, cycle)); }
    // The frame ends timer A has counted.
    static int events(int32_t cycle) { return (256 - int(io_read_byte(MFP + MFP_TADR, nullptr, cycle))) & 0xFF; }
};

// The signal rises with play and stays up through a looped frame end, where
// timer A counts one event; GPIP 7 shows the colour monitor with the signal
// taken out, low while the sound plays. A GPIP read brings the player to its
// own cycle.
TEST_F(DmaSoundSignal, LoopedPlayCountsEachFrameEnd) {
    EXPECT_EQ(gpip(0) & GPIP_7, GPIP_7) << "a colour monitor, no sound";
    EXPECT_FALSE(g_mfpTimerAInput);
    play(0x03, PLAY_AT);
    EXPECT_EQ(gpip(PLAY_AT - 4) & GPIP_7, GPIP_7) << "not yet playing";
    EXPECT_EQ(gpip(PLAY_AT) & GPIP_7, 0) << "playing from the write's cycle";
    EXPECT_TRUE(g_mfpTimerAInput);
    EXPECT_EQ(g_dmaSoundNextEdge, FIRST_END);
    EXPECT_EQ(events(FIRST_END - 1), 0);
    EXPECT_EQ(gpip(FIRST_END - 1) & GPIP_7, 0);
    EXPECT_EQ(gpip(FIRST_END) & GPIP_7, 0) << "the frame end's pulse is too short to read";
    EXPECT_EQ(events(FIRST_END), 1);
    EXPECT_TRUE(g_mfpTimerAInput);
    EXPECT_EQ(g_dmaSoundNextEdge, FIRST_END + FRAME_END_SPACING);
    dmasnd_catch_up(FIRST_END + 10 * FRAME_END_SPACING);
    EXPECT_EQ(events(FIRST_END + 10 * FRAME_END_SPACING), 11);
    // The frame's periods end up to cycle 160160: 18 frame ends after the
    // first. 995 bytes have played (periods 7-1001), 45 of the 50 of the
    // frame in progress: the next frame's grid, from its cycle 0, reaches the
    // end after 5 more.
    dmasnd_end_frame();
    EXPECT_EQ(events(0), 19);
    dmasnd_begin_frame();
    EXPECT_EQ(g_dmaSoundNextEdge, 5 * 160);
}

// A frame address written while the sound plays moves no edge: the frame in
// progress ends, and timer A counts it, at the end the frame took; the next
// frame ends at the new one.
TEST_F(DmaSoundSignal, AFrameEndWrittenWhilePlayingMovesNoEdge) {
    play(0x03, PLAY_AT);
    write(0x13, 20, PLAY_AT + 10 * 160);  // ahead of the counter, 10 bytes on
    EXPECT_EQ(events(FIRST_END - 1), 0);
    EXPECT_EQ(events(FIRST_END), 1) << "the frame in progress ends at its own end";
    EXPECT_EQ(events(FIRST_END + 20 * 160 - 1), 1);
    EXPECT_EQ(events(FIRST_END + 20 * 160), 2) << "the next frame's 20 bytes";
}

// Each edge of the signal, as GPIP 7 makes it, is seen through AER: falling
// edges of GPIP 7 at the start and at the end of each frame end's pulse,
// rising ones at each frame end and at the stop. Timer A counts TAI's edges as
// AER bit 4 selects them: each frame end either way, the stop when falling,
// the start when rising.
TEST_F(DmaSoundSignal, EveryEdgeReachesTheMfpThroughAer) {
    struct Case {
        const char* name;
        uint8_t aer;
        uint8_t control;   // how it plays
        int32_t stopAt;    // a stop written then, or 0
        int32_t until;     // the player brought to here
        bool gpipPending;  // channel 15, once the start's edge is cleared
        int timerEvents;   // TAI's edges counted, the start's included
    };
    const Case cases[] = {
        {"falling: a frame end's pulse ends", 0x00, 0x03, 0, FIRST_END, true, 1},
        {"rising: a frame end's pulse begins", 0x80, 0x03, 0, FIRST_END, true, 1},
        {"falling: nothing before the frame end", 0x00, 0x03, 0, FIRST_END - 1, false, 0},
        {"rising: a stop written", 0x80, 0x03, 5000, 6000, true, 1},
        {"falling: a stop written", 0x00, 0x03, 5000, 6000, false, 1},
        {"rising: a single pass ends", 0x80, 0x01, 0, FIRST_END + 100, true, 1},
        {"TAI rising: the start counts, the end of a pass not", 0x10, 0x01, 0, FIRST_END + 100, false, 1},
        {"TAI rising: the start and the pulse's end", 0x10, 0x03, 0, FIRST_END, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        g_mfpRegs[MFP_AER] = c.aer;
        play(c.control, PLAY_AT);
        dmasnd_catch_up(PLAY_AT);
        EXPECT_EQ(bool(g_mfpRegs[MFP_IPRA] & CHANNEL_15), !(c.aer & 0x80)) << "the start is GPIP 7 falling";
        g_mfpRegs[MFP_IPRA] = 0;
        if (c.stopAt) write(0x01, 0x00, c.stopAt);
        dmasnd_catch_up(c.until);
        EXPECT_EQ(bool(g_mfpRegs[MFP_IPRA] & CHANNEL_15), c.gpipPending);
        EXPECT_EQ(events(c.until), c.timerEvents);
        TearDown();
    }
}

// A timer A event count of 1 is an interrupt at every frame end; with the
// channel disabled the edges still move the count but raise nothing, and a
// timer not in event-count mode does not count at all.
TEST_F(DmaSoundSignal, TimerACountsDownToItsInterrupt) {
    mfp_write_tadr(MFP + MFP_TADR, 2, nullptr, 0);
    play(0x03, PLAY_AT);
    dmasnd_catch_up(FIRST_END);
    EXPECT_EQ(g_mfpRegs[MFP_IPRA] & CHANNEL_13, 0) << "1 of 2";
    EXPECT_EQ(mfp_read_timer_a_data(MFP + MFP_TADR, nullptr, FIRST_END) & 0xFF, 1u);
    dmasnd_catch_up(FIRST_END + FRAME_END_SPACING);
    EXPECT_EQ(g_mfpRegs[MFP_IPRA] & CHANNEL_13, CHANNEL_13);
    EXPECT_EQ(mfp_read_timer_a_data(MFP + MFP_TADR, nullptr, FIRST_END) & 0xFF, 2u) << "reloaded";

    g_mfpRegs[MFP_IPRA] = 0;
    mfp_write_tacr(MFP + MFP_TACR, 0x01, nullptr, FIRST_END + FRAME_END_SPACING);  // delay mode
    g_timerAEventCount = 7;
    dmasnd_catch_up(FIRST_END + 3 * FRAME_END_SPACING);
    EXPECT_EQ(g_timerAEventCount, 7) << "delay mode counts no event";
    mfp_write_tacr(MFP + MFP_TACR, 0x09, nullptr, FIRST_END + 3 * FRAME_END_SPACING);  // pulse width: stopped
    dmasnd_catch_up(FIRST_END + 5 * FRAME_END_SPACING);
    EXPECT_EQ(g_timerAEventCount, 7) << "nor does a pulse-width mode";
    EXPECT_EQ(g_mfpRegs[MFP_IPRA] & CHANNEL_13, 0);
}

// Every read that can show what a frame end did brings the player to the
// read's own cycle first: a read in the instruction that crosses the frame
// end, before the scheduler has run, sees it. A write that clears timer A's
// pending bit after the frame end leaves it clear.
TEST_F(DmaSoundSignal, ReadsThatShowTheSignalBringThePlayerOn) {
    using Read = uint32_t (*)(uint32_t, const MemRegion*, int32_t);
    const struct {
        const char* name;
        Read read;
        uint32_t address;
        uint8_t data, control;          // timer A's data; how the sound plays
        uint32_t mask, before, after;  // of the value read before the frame end and at it
    } cases[] = {
        {"timer A's data", io_read_byte, MFP + MFP_TADR, 2, 0x03, 0xFF, 2, 1},
        {"IPRA", io_read_byte, MFP + MFP_IPRA, 1, 0x03, CHANNEL_13, 0, CHANNEL_13},
        {"IPRA as a word", io_read_word, MFP + MFP_IPRA - 1, 1, 0x03, CHANNEL_13, 0, CHANNEL_13},
        {"GPIP, a single pass ending", io_read_byte, MFP + MFP_GPIP, 1, 0x01, GPIP_7, 0, GPIP_7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        mfp_write_tadr(MFP + MFP_TADR, c.data, nullptr, 0);
        play(c.control, PLAY_AT);
        EXPECT_EQ(c.read(c.address, nullptr, FIRST_END - 4) & c.mask, c.before) << "before";
        EXPECT_EQ(c.read(c.address, nullptr, FIRST_END) & c.mask, c.after) << "at the frame end";
        TearDown();
    }

    mfp_write_tadr(MFP + MFP_TADR, 1, nullptr, 0);
    play(0x03, PLAY_AT);
    dmasnd_catch_up(PLAY_AT);
    io_write_byte(MFP + MFP_IPRA, uint8_t(~CHANNEL_13), nullptr, FIRST_END + 4);
    dmasnd_catch_up(FIRST_END + 100);
    EXPECT_EQ(g_mfpRegs[MFP_IPRA] & CHANNEL_13, 0) << "cleared after the frame end";
}

// ---- an edge inside the instruction that writes the MFP ----------------------------

// The 68000 writes an MFP register in an instruction that spans a frame end:
// the instruction starts before it and its write comes after. No scheduler
// runs in between, so only the MFP's page brings the player to the write's
// cycle first: the edge acts through the registers as they were, and the
// write then acts on what it made.
class DmaSoundEdgeInAnInstruction : public CpuFixture {
protected:
    // Two mono bytes at 50 kHz, played once from cycle 0: the sound stops,
    // GPIP 7 rising and TAI falling, at the end of the second period.
    static constexpr int32_t EDGE = 2 * 160;
    void SetUp() override {
        CpuFixture::SetUp();
        machine_connect_chips();
        mfp_init();
        dma_sound_player_reset();
        const uint32_t frame[][2] = {{0x03, 0x01}, {0x05, 0x00}, {0x07, 0x00}, {0x0F, 0x01},
                                     {0x11, 0x00}, {0x13, 0x02}, {0x21, 0x83}, {0x01, 0x01}};
        for (const auto& w : frame) dmasnd_write_register(SOUND + w[0], w[1], nullptr, 0);
        dmasnd_catch_up(0);
    }
    void TearDown() override { dma_sound_player_stop(); }
    RestoreAfter<uint32_t> machine{g_machineType, MACHINE_STE};
};

TEST_F(DmaSoundEdgeInAnInstruction, TheWriteActsAfterTheEdge) {
    const struct {
        const char* name;
        uint8_t aer, iera, tadr, tacr;  // before the instruction
        uint8_t reg, value;             // what it writes
        uint8_t ipra;                   // IPRA's two lazy channels, 15 and 13, after it
    } cases[] = {
        {"AER: the edge seen through the old AER", 0x80, CHANNEL_15, 0, 0, MFP_AER, 0x00, CHANNEL_15},
        {"IERA: the edge came while disabled", 0x80, 0x00, 0, 0, MFP_IERA, CHANNEL_15, 0},
        {"IPRA: the edge's request cleared", 0x80, CHANNEL_15, 0, 0, MFP_IPRA, uint8_t(~CHANNEL_15), 0},
        {"TACR: counted before the stop", 0x00, CHANNEL_13, 1, 0x08, MFP_TACR, 0x00, CHANNEL_13},
        {"TADR: counted before the restart", 0x00, CHANNEL_13, 1, 0x08, MFP_TADR, 5, CHANNEL_13},
    };
    constexpr int NOPS = 76;  // the write's instruction starts 16 cycles before the edge
    static_assert(4 * NOPS < EDGE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        g_mfpRegs[MFP_AER] = c.aer;
        g_mfpRegs[MFP_IERA] = c.iera;
        mfp_write_tadr(MFP + MFP_TADR, c.tadr, nullptr, 0);
        mfp_write_tacr(MFP + MFP_TACR, c.tacr, nullptr, 0);
        for (int i = 0; i < NOPS; ++i) poke_word(CODE + 2 * uint32_t(i), 0x4E71);
        code({0x13FC, c.value, 0xFFFF, uint16_t(0xFA00 + c.reg)}, CODE + 2 * NOPS);  // MOVE.B #value,$FFFAxx
        ASSERT_EQ(run(4 * NOPS), 4 * NOPS);
        ASSERT_LT(g_dmaSoundPosition, EDGE) << "nothing brought the player on before the instruction";
        ASSERT_EQ(g_dmaSoundNextEdge, EDGE);
        run(1);
        ASSERT_EQ(g_cpu.pc, CODE + 2 * NOPS + 8);
        EXPECT_GE(g_dmaSoundPosition, EDGE) << "the write's cycle lies past the edge";
        dmasnd_catch_up(EDGE + 1000);  // late edges, were they not seen before the write
        EXPECT_EQ(g_mfpRegs[MFP_IPRA] & (CHANNEL_15 | CHANNEL_13), c.ipra);
        EXPECT_EQ(g_mfpRegs[MFP_TADR], c.reg == MFP_TADR ? c.value : c.tadr);
        TearDown();
    }
}

// ---- a program under a TOS-like VBL -------------------------------------------------

// tests/programs/sound_dma_vbl.s: its RAM cells.
constexpr uint32_t VBLS = 0x600, CHANGES = 0x604, TA_COUNT = 0x608, TA_AT_20 = 0x614, TA_AT_70 = 0x618,
                   GP7_AT_50 = 0x61C, GP7_AT_100 = 0x620, GPIP_PLAY = 0x624, GPIP_STOP = 0x625,
                   IPRA_ONCE = 0x626, GPIP_ONCE = 0x627, PLAY_ONCE = 0x628, LATE_MOST = 0x62A, DONE = 0x62C;

// 100 VBLs of looped DMA sound: the VBL never finds another monitor, timer A
// counts five frame ends in every frame (250.3 a second), the GPIP 7 interrupt
// comes at each active edge AER selects, and a masked one waits pending.
TEST(DmaSoundProgram, PlaysUnderATosVblWithoutAMonitorChange) {
    AtScopeEnd stop(dma_sound_machine_stop);
    ASSERT_NO_FATAL_FAILURE(headless_boot("sound_dma_vbl.rom", MACHINE_STE));
    ASSERT_EQ(headless_run_until_long(DONE, 0x4F4B, 130), 0x4F4Bu) << "the program ends";
    EXPECT_EQ(ram_long(CHANGES), 0u) << "no monitor change at any of " << ram_long(VBLS) << " VBLs";
    EXPECT_GE(ram_long(VBLS), 110u);
    // Frames 20-70 hold 250 frame ends; at 50.05 frames a second, 250.3 a second.
    EXPECT_EQ(ram_long(TA_AT_70) - ram_long(TA_AT_20), 250u);
    // GPIP 7 falling for 50 VBLs: the start and one per frame end; rising for
    // the next 50: one per frame end.
    const uint32_t falling = ram_long(GP7_AT_50);
    const uint32_t rising = ram_long(GP7_AT_100) - falling;
    EXPECT_EQ(rising, 250u);
    EXPECT_GE(falling, 240u);
    EXPECT_LE(falling, 251u);
    EXPECT_EQ(ram_read_byte(GPIP_PLAY) & GPIP_7, 0) << "GPIP 7 low while the sound plays";
    EXPECT_EQ(ram_read_byte(GPIP_STOP) & GPIP_7, GPIP_7) << "high again once it stops";
    EXPECT_EQ(ram_read_byte(IPRA_ONCE) & CHANNEL_15, CHANNEL_15) << "the single pass's end waits pending, masked";
    EXPECT_EQ(ram_read_byte(GPIP_ONCE) & GPIP_7, GPIP_7);
    EXPECT_EQ(ram_read_byte(PLAY_ONCE) & 1, 0);
    // At 50 kHz a sample lasts 160 cycles: the interrupt comes within the
    // first sample after each frame end.
    EXPECT_EQ(ram_read_byte(LATE_MOST), 0) << "samples played past a frame end when timer A's handler ran";
    EXPECT_EQ(g_emulationState, STATE_RUNNING);
}

// ---- snapshots ----------------------------------------------------------------------

// tests/programs/sound_dma_vbl.s 10 frames on, its looped sound playing, and a
// file to save it to.
class DmaSoundSnapshot : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(headless_boot("sound_dma_vbl.rom", MACHINE_STE));
        headless_run_frames(10);
    }
    void TearDown() override { dma_sound_machine_stop(); }
    floppy_test::TempDir dir;
    const std::string path = dir.file("signal.Orvex");
};

// The lines follow the loaded player, whatever the pins were before the load
// and whatever the MFP chunk held for them.
TEST_F(DmaSoundSnapshot, TheLinesComeBackWithThePlayer) {
    ASSERT_EQ(g_dmaSoundRegs[0x01] & 1, 1);
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false)) << g_snapshot.LastError();
    const int32_t edge = g_dmaSoundNextEdge;
    ASSERT_NE(edge, DMA_NO_EDGE);
    mfp_gpip_restore(GPIP_MONITOR_LINE, true);
    mfp_gpip_restore(MFP_TIMER_A_INPUT, false);
    g_dmaSoundNextEdge = DMA_NO_EDGE;
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true)) << g_snapshot.LastError();
    EXPECT_EQ(g_mfpGpipPins & GPIP_7, 0);
    EXPECT_TRUE(g_mfpTimerAInput);
    EXPECT_EQ(g_dmaSoundNextEdge, edge);
    const uint32_t counted = ram_long(TA_COUNT);
    headless_run_frames(10);
    EXPECT_EQ(ram_long(TA_COUNT) - counted, 50u) << "five frame ends a frame after the load";
    EXPECT_EQ(ram_long(CHANGES), 0u);
}

// A snapshot saved where the scheduler's next event is DMA sound's edge (a
// debugger stop shortly before a frame end) loads in the build that saved
// it, and the machine goes on as the run that never stopped: the same frame
// ends counted, the same sound.
TEST_F(DmaSoundSnapshot, ASaveWithTheSoundsEdgeNextLoadsAndGoesOn) {
    bool edgeNext = false;
    for (int32_t cycle = 2000; cycle < CYCLES_PER_FRAME - 2000 && !edgeNext; cycle += 96) {
        g_cycleBreak = cycle;
        machine_set_state(STATE_DEBUG_RUNNING);
        for (int i = 0; i < 200000 && g_emulationState == STATE_DEBUG_RUNNING; ++i) machine_step();
        ASSERT_EQ(g_emulationState, STATE_UI) << "the cycle break stopped the run";
        edgeNext = g_schedEventKind == EVENT_DMA_SOUND;
    }
    ASSERT_TRUE(edgeNext) << "a stop with DMA sound's edge the next event";
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false)) << g_snapshot.LastError();
    machine_set_state(STATE_RUNNING);
    headless_run_frames(5);
    const uint32_t counted = ram_long(TA_COUNT);
    const std::vector<int16_t> sound(g_soundOutput, g_soundOutput + g_soundOutputCount);
    dma_sound_machine_stop();

    ASSERT_NO_FATAL_FAILURE(headless_boot("sound_dma_vbl.rom", MACHINE_STE));
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true)) << g_snapshot.LastError();
    EXPECT_EQ(g_schedEventKind, EVENT_DMA_SOUND);
    machine_set_state(STATE_RUNNING);
    headless_run_frames(5);
    EXPECT_EQ(ram_long(TA_COUNT), counted);
    EXPECT_TRUE(std::vector<int16_t>(g_soundOutput, g_soundOutput + g_soundOutputCount) == sound)
        << "the last frame's sound";
}

// An MFP! chunk of version 3 knew no timer A event count: a timer A set to
// count comes back holding its data register and counts on.
TEST_F(DmaSoundSnapshot, AnOlderMfpChunkCountsOnFromItsDataRegister) {
    ASSERT_EQ(g_mfpRegs[MFP_TACR], 0x08);
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false)) << g_snapshot.LastError();
    // Version 3's payload: the version, the image (64 words), 13 timer cells,
    // the pins and the serial transmitter's two.
    write_all(path, with_older_chunk(read_all(path), "MFP!", 3, 81));
    g_timerAEventCount = 99;
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true)) << g_snapshot.LastError();
    EXPECT_EQ(g_timerAEventCount, g_mfpRegs[MFP_TADR]);
    const uint32_t counted = ram_long(TA_COUNT);
    headless_run_frames(10);
    EXPECT_EQ(ram_long(TA_COUNT) - counted, 50u);
}

}  // namespace
