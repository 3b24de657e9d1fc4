// The snapshot container and the machine's chunks: round trip, the chunk
// format, and corrupt files that must be refused without changing the machine.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "cpu68k/core.h"  // the instruction timing carried over and the prefetch latch
#include "cpu68k/cpu.h"
#include "debugger/debugger.h"
#include "floppy/disk_drive.h"
#include "floppy/disk_save.h"
#include "floppy/fdc.h"
#include "floppy_test_support.h"
#include "host/host.h"
#include "machine/io_bus.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/rom.h"
#include "machine/scheduler.h"
#include "machine/snapshot.h"
#include "machine/startup.h"
#include "media/media.h"
#include "mfp/mfp.h"
#include "scope_restore.h"
#include "scratch_folder.h"
#include "snapshot_scratch.h"
#include "sound/sound.h"
#include "sound/ym2149.h"
#include "ui/settings.h"
#include "video/video.h"
#include "zip_test_support.h"

namespace {


// The chunks of a file: (tag, offset of the payload, length).
struct Chunk {
    std::string tag;
    size_t payload;
    uint32_t length;
};
std::vector<Chunk> chunks_of(const std::vector<uint8_t>& d) {
    std::vector<Chunk> out;
    for (size_t at = 0; at + 8 <= d.size();) {
        Chunk c{std::string(d.begin() + long(at), d.begin() + long(at) + 4), at + 8, le32(d, at + 4)};
        out.push_back(c);
        at += 8 + c.length;
    }
    return out;
}

// The file with one chunk's payload cut to `keep` bytes (its length follows).
std::vector<uint8_t> with_payload(const std::vector<uint8_t>& d, const char* tag, uint32_t keep) {
    std::vector<uint8_t> out;
    for (const Chunk& c : chunks_of(d)) {
        const uint32_t n = c.tag == tag ? std::min(keep, c.length) : c.length;
        out.insert(out.end(), d.begin() + long(c.payload) - 8, d.begin() + long(c.payload) - 4);
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(n >> (8 * i)));
        out.insert(out.end(), d.begin() + long(c.payload), d.begin() + long(c.payload + n));
    }
    return out;
}

// The file with `extra` bytes (0xA5) more at the end of one chunk's payload;
// its length says so.
std::vector<uint8_t> with_longer_payload(const std::vector<uint8_t>& d, const char* tag, uint32_t extra) {
    std::vector<uint8_t> out;
    for (const Chunk& c : chunks_of(d)) {
        const uint32_t n = c.tag == tag ? c.length + extra : c.length;
        out.insert(out.end(), d.begin() + long(c.payload) - 8, d.begin() + long(c.payload) - 4);
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(n >> (8 * i)));
        out.insert(out.end(), d.begin() + long(c.payload), d.begin() + long(c.payload + c.length));
        out.insert(out.end(), n - c.length, 0xA5);
    }
    return out;
}

class MachineSnapshot : public ::testing::Test {
protected:
    void SetUp() override {
        machine_init();
        std::memset(g_cartHost, 0xFF, CART_AREA_SIZE);
        machine_power_on();
        dir = scratch::test_folder() + "/";
        path = dir + "orvex_snapshot.Orvex";
    }
    // A disk a test left in drive A lies in a folder that is gone with the
    // test: the next one starts with the drive empty.
    void TearDown() override {
        g_driveA.Eject();
        g_driveAPath[0] = 0;
    }
    // A machine in a state worth saving.
    void make_state() {
        for (uint32_t a = 0x1000; a < 0x9000; a += 2) ram_write_word(a, uint16_t(a * 7));
        for (int i = 0; i < 16; ++i) g_cpu.r[i] = 0x1000u * uint32_t(i) + 3;
        g_cpu.otherSp = 0x7000;
        g_cpu.pc = 0x1234;
        g_cpu.sr = 0x2315;
        g_cpu.cycleCounter = 5000;
        g_cpu.irqState = 0x10;
        g_cpu.irqVector[3] = 28;
        g_mfpRegs[MFP_VR] = 0x48;
        g_timerBEventCount = 0xFF;
        g_schedJitterIndex = 341;
        g_schedNextHbl = 5136;
        // What the blitter's last transfer left on its bus.
        g_blitBus = BlitBus{.pending = false, .holdsBus = false, .clock = 150000, .turnLeft = 44};
    }
    // That machine on the TOS image tos_bytes(1), loaded from the file `tos`,
    // saved to `shot`; a MAIN turned to version 3 records no checksum of the
    // image. Use with ASSERT_NO_FATAL_FAILURE.
    void save_on_tos(const std::string& tos, const std::string& shot, uint32_t mainVersion = 4);
    std::string dir, path;
};

TEST_F(MachineSnapshot, RoundTripRestoresTheMachine) {
    make_state();
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false));
    const CpuContext saved = g_cpu;
    std::vector<uint8_t> ram(g_ramHost, g_ramHost + g_ramSize);

    machine_reset(true);
    g_cpu.cycleCounter = 77;
    g_mfpRegs[MFP_VR] = 0;
    g_timerBEventCount = 0;
    g_schedJitterIndex = 1;
    g_blitBus.clock = 5;
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true));
    EXPECT_EQ(g_blitBus.clock, 150000);
    EXPECT_EQ(g_blitBus.turnLeft, 44);

    EXPECT_EQ(std::memcmp(g_cpu.r, saved.r, sizeof saved.r), 0);
    EXPECT_EQ(g_cpu.pc, saved.pc);
    EXPECT_EQ(g_cpu.sr, saved.sr);
    EXPECT_EQ(g_cpu.cycleCounter, 5000);
    EXPECT_EQ(g_cpu.irqState, 0x10);
    EXPECT_EQ(g_cpu.irqVector[3], 28);
    EXPECT_EQ(g_mfpRegs[MFP_VR], 0x48);
    EXPECT_EQ(g_timerBEventCount, 0xFF);
    EXPECT_EQ(g_schedJitterIndex, 341);
    EXPECT_EQ(std::memcmp(g_ramHost, ram.data(), ram.size()), 0);
}

TEST_F(MachineSnapshot, ChunksStandInRegistrationOrderWithTheirLengths) {
    make_state();
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false));
    const std::vector<uint8_t> d = read_all(path);
    const std::vector<Chunk> c = chunks_of(d);
    const char* order[] = {"MAIN", "68K!", "MFP!", "IT! ", "FDC!", "SHFT", "KEYB", "SND!", "RAM!", "SHOT"};
    ASSERT_EQ(c.size(), 10u);
    size_t total = 0;
    for (size_t i = 0; i < c.size(); ++i) {
        EXPECT_EQ(c[i].tag, order[i]);
        total += 8 + c[i].length;
    }
    EXPECT_EQ(total, d.size());
    EXPECT_EQ(c[1].length, 148u) << "68K!";
    // version, image, 13 timer cells, GPIP pins, transmitter, timer A's event count
    EXPECT_EQ(c[2].length, 328u) << "MFP!";
    EXPECT_EQ(c[3].length, 36u) << "IT! ";
    // SND!: its fixed part, then the YM log's records, the frame's DMA
    // samples so far and the DMA log's unread records.
    const uint32_t sound = 418 + 12 * uint32_t(g_ymLogWrite - g_ymWriteLog) + 4 * uint32_t(g_dmaSoundSampleCount) +
                           12 * uint32_t(g_dmaSoundLogWrite - g_dmaSoundLogRead);
    EXPECT_EQ(c[7].length, sound) << "SND!";
    EXPECT_EQ(le32(d, c[9].payload), 1u) << "SHOT version";
}

// An instruction that writes memory after it has fetched the next opcode (EOR.W
// D0,(A0) onto that opcode) runs the opcode it fetched. A snapshot taken
// between the two, at the end of the slice, keeps it: the loaded machine runs
// the old opcode, as the machine that never stopped does. A 68K! chunk of
// version 2 has no prefetch: the opcode is read where the PC stands.
TEST_F(MachineSnapshot, APrefetchedOpcodeRunsAfterALoad) {
    floppy_test::TempDir files;
    const std::string shot = files.file("prefetch.Orvex");
    enum { RUN_ON, RELOAD, RELOAD_VERSION_2 };
    for (const int how : {RUN_ON, RELOAD, RELOAD_VERSION_2}) {
        SCOPED_TRACE(how == RUN_ON ? "run on" : how == RELOAD ? "saved and loaded" : "loaded from version 2");
        make_state();
        ram_write_word(0x1000, 0xB150);  // eor.w d0,(a0)
        ram_write_word(0x1002, 0x7001);  // moveq #1,d0, which the EOR turns into moveq #2,d1
        g_cpu.pc = 0x1000;
        g_cpu.sr = 0x2700;
        g_cpu.irqState = 0;
        g_cpu.r[0] = 0x7001 ^ 0x7202;
        g_cpu.r[1] = 0;
        g_cpu.r[8] = 0x1002;
        cpu_sync_halt_from_context();
        ASSERT_EQ(cpu_execute(4), CPU_SLICE_DONE);  // the EOR alone: the check point follows it
        ASSERT_EQ(ram_read_word(0x1002), 0x7202);
        if (how != RUN_ON) {
            ASSERT_TRUE(g_snapshot.SaveOrLoad(shot.c_str(), false)) << g_snapshot.LastError();
            if (how == RELOAD_VERSION_2) {
                std::vector<uint8_t> d = with_payload(read_all(shot), "68K!", 124);
                for (const Chunk& c : chunks_of(d))
                    if (c.tag == "68K!") d[c.payload] = 2;
                write_all(shot, d);
            }
            machine_reset(false);
            ASSERT_TRUE(g_snapshot.SaveOrLoad(shot.c_str(), true)) << g_snapshot.LastError();
        }
        ASSERT_EQ(cpu_execute(4), CPU_SLICE_DONE);
        const bool fetched = how != RELOAD_VERSION_2;
        EXPECT_EQ(g_cpu.r[0], fetched ? 1u : 0x7001u ^ 0x7202u) << "the fetched opcode ran";
        EXPECT_EQ(g_cpu.r[1], fetched ? 0u : 2u) << "the opcode in memory ran";
        EXPECT_EQ(g_cpu.pc, 0x1004u);
    }
}

// While the blitter holds the bus the processor may not run. The guard that
// keeps it from running follows the blitter at once: a reset, which stops the
// transfer, hands the bus back, and a snapshot brings the bus as it was saved.
TEST_F(MachineSnapshot, TheProcessorsBusFollowsTheBlitterAfterAResetAndALoad) {
    floppy_test::TempDir files;
    const std::string held = files.file("held.Orvex"), idle = files.file("idle.Orvex");
    const uint32_t machineType = g_machineType;
    g_machineType = MACHINE_STE;
    make_state();
    g_cpu.irqState = 0;
    ASSERT_TRUE(g_snapshot.SaveOrLoad(idle.c_str(), false)) << g_snapshot.LastError();
    // A HOG copy of 61 lines of 1,000 words, 8 cycles a word: three frames.
    const uint16_t regs[][2] = {{0x20, 2},      {0x22, 2},      {0x24, 0x0004}, {0x26, 0x0000}, {0x28, 0xFFFF},
                                {0x2A, 0xFFFF}, {0x2C, 0xFFFF}, {0x2E, 2},      {0x30, 2},      {0x32, 0x0010},
                                {0x34, 0x0000}, {0x36, 1000},   {0x38, 61},     {0x3A, 0x0203}};
    for (const auto& r : regs) io_write_word(0xFF8A00 + r[0], r[1], nullptr, g_cpu.cycleCounter);
    io_write_byte(0xFF8A3C, 0xC0, nullptr, g_cpu.cycleCounter);
    for (int i = 0; i < 4 && !cpu_bus_held(); ++i) sched_next_slice();
    ASSERT_TRUE(cpu_bus_held());
    ASSERT_TRUE(g_blitBus.holdsBus);
    ASSERT_TRUE(g_snapshot.SaveOrLoad(held.c_str(), false)) << g_snapshot.LastError();

    machine_reset(false);
    EXPECT_FALSE(g_blitBus.pending);
    EXPECT_FALSE(cpu_bus_held()) << "the reset gave the bus back";
    ASSERT_TRUE(g_snapshot.SaveOrLoad(held.c_str(), true)) << g_snapshot.LastError();
    EXPECT_TRUE(g_blitBus.holdsBus);
    EXPECT_TRUE(cpu_bus_held()) << "the loaded blitter holds the bus";
    const int32_t cycle = g_cpu.cycleCounter;
    EXPECT_EQ(cpu_execute(4), CPU_SLICE_DONE);
    EXPECT_EQ(g_cpu.cycleCounter, cycle) << "the processor waits";
    ASSERT_TRUE(g_snapshot.SaveOrLoad(idle.c_str(), true)) << g_snapshot.LastError();
    EXPECT_FALSE(g_blitBus.pending);
    EXPECT_FALSE(cpu_bus_held()) << "the loaded machine's processor has the bus";
    g_machineType = machineType;
}

// An MFP! chunk of version 1 comes from a machine that took a level-6 request
// out of its pending bit (and into service) when it latched it in the
// processor. Loaded, the request is pending again and the acknowledge serves it
// once; the GPIP pins are the one byte that version kept.
TEST_F(MachineSnapshot, AnOlderMfpChunkGivesItsLatchedRequestBackToTheMfp) {
    make_state();
    g_mfpRegs[MFP_VR] = 0x48;
    g_mfpRegs[MFP_IERB] |= 0x20;
    g_mfpRegs[MFP_IMRB] |= 0x20;
    g_mfpRegs[MFP_IPRB] = 0x00;
    g_mfpRegs[MFP_ISRB] = 0x20;
    g_mfpRegs[MFP_GPIP] = 0x21;
    g_cpu.irqState |= 0x40;
    g_cpu.irqVector[5] = 0x45;
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false));
    std::vector<uint8_t> d = read_all(path);
    d = with_payload(d, "MFP!", 4 + 256 + 13 * 4);
    for (const Chunk& c : chunks_of(d))
        if (c.tag == "MFP!") d[c.payload] = 1;
    write_all(path, d);

    g_mfpRegs[MFP_ISRB] = 0;
    g_cpu.irqState = 0;
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true)) << g_snapshot.LastError();
    EXPECT_EQ(g_mfpRegs[MFP_IPRB] & 0x20, 0x20);
    EXPECT_EQ(g_mfpRegs[MFP_ISRB] & 0x20, 0);
    EXPECT_EQ(g_mfpGpipPins, 0xB1) << "the ACIA's line follows the KEYB chunk's ACIA, with no byte waiting";
    EXPECT_TRUE(g_cpu.irqState & 0x40);
    EXPECT_EQ(mfp_acknowledge(), 0x45);
    EXPECT_EQ(mfp_acknowledge(), IRQ_NOT_ACKNOWLEDGED);

    // The same file as this version writes it keeps the state as it is (GPIP
    // 7 follows DMA sound, silent here: the colour monitor's level).
    make_state();
    g_mfpGpipPins = 0xB7;
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false));
    g_mfpGpipPins = 0;
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true));
    EXPECT_EQ(g_mfpGpipPins, 0xB7);
}

// Each corruption must be refused and leave the machine exactly as it was.
TEST_F(MachineSnapshot, CorruptFilesAreRefusedAndChangeNothing) {
    make_state();
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false));
    const std::vector<uint8_t> good = read_all(path);
    const std::vector<Chunk> c = chunks_of(good);
    auto find = [&](const char* tag) {
        for (const Chunk& k : c)
            if (k.tag == tag) return k;
        return Chunk{};
    };

    struct Corruption {
        std::string what;
        std::vector<uint8_t> data;
        std::string reason;  // words of LastError()
    };
    std::vector<Corruption> cases;
    cases.push_back({"truncated inside RAM!", std::vector<uint8_t>(good.begin(), good.begin() + long(find("RAM!").payload) + 20),
                     "RAM! chunk at byte"});
    {
        auto d = good;
        d[find("68K!").payload - 8] = 'X';  // unknown tag
        cases.push_back({"unknown tag", d, "unknown chunk \"X8K!\""});
    }
    {
        auto d = good;
        const size_t len = find("MFP!").payload - 4;
        d[len + 3] = 0x7F;  // a length past the end of the file
        cases.push_back({"huge chunk length", d, "is cut short"});
    }
    {
        auto d = good;
        const size_t block = find("RAM!").payload + 8;  // size, packed, data
        d[block + 4] = 0xFF;
        d[block + 5] = 0xFF;
        d[block + 6] = 0xFF;
        d[block + 7] = 0x7F;  // packed size larger than the file
        cases.push_back({"huge packed size", d, "RAM! chunk is refused: its payload is cut short"});
    }
    {
        auto d = good;
        const size_t data = find("RAM!").payload + 16;
        for (size_t i = 0; i < 64; ++i) d[data + i] ^= 0xA5;
        cases.push_back({"bad LZO data", d, "RAM! chunk is refused: the RAM does not unpack"});
    }
    {
        auto d = good;
        const size_t p = find("MAIN").payload;
        d[p] = 5;  // a MAIN version from the future
        cases.push_back({"MAIN version 5", d, "MAIN chunk is refused: it is of a later version"});
    }
    {
        auto d = good;
        const size_t cycle = find("68K!").payload + 4 + 8 * 12 + 8;
        d[cycle + 3] = 0x80;  // a frame cycle position far outside the frame
        cases.push_back({"68K! cycle counter", d, "68K! chunk is refused: the frame cycle position lies outside"});
    }
    {
        auto d = good;
        const size_t credit = find("68K!").payload + 4 + 8 * 12 + 16 + 4;
        d[credit] = 5;  // a pairing credit no instruction leaves
        cases.push_back({"68K! pairing credit", d, "68K! chunk is refused: the processor's instruction timing"});
    }
    {
        auto d = good;
        const size_t p = find("MFP!").payload + 4;
        d[p + MFP_IERB] = 0x20;   // timer C enabled...
        d[p + MFP_TCDCR] = 0x10;  // ...and running
        const size_t periodC = p + 256 + 9 * 4;
        std::memset(&d[periodC], 0, 4);  // with a period of 0
        cases.push_back({"MFP! timer period 0", d, "MFP! chunk is refused: MFP timer C runs but has no usable period"});
    }
    {
        auto d = good;
        d[find("IT! ").payload + 4 * 4 + 3] = 0x7F;  // the line counter
        cases.push_back({"IT! line counter", d, "IT!  chunk is refused: line counter out of range"});
    }
    cases.push_back({"SHFT cut short", with_payload(good, "SHFT", 12), "SHFT chunk is refused: its payload is cut short"});
    {
        // A newer layout under an older version: the bytes past the older
        // layout are refused.
        auto d = good;
        d[find("MFP!").payload] = 2;  // the layout of version 4
        cases.push_back({"MFP! version 2 of 328 bytes", d,
                         "MFP! chunk is refused: it is 12 bytes longer than its version's layout"});
        d = good;
        d[find("KEYB").payload] = 2;  // the layout of version 3
        const uint32_t keyb = find("KEYB").length;
        cases.push_back({"KEYB version 2 of " + std::to_string(keyb) + " bytes", d,
                         "KEYB chunk is refused: it is " + std::to_string(keyb - 4 * 20) +
                             " bytes longer than its version's layout"});
    }
    // Payloads a value or more short of their version's layout.
    cases.push_back({"MFP! version 4 of 316 bytes", with_payload(good, "MFP!", 316),
                     "MFP! chunk is refused: its payload is cut short"});
    cases.push_back({"FDC! a value short", with_payload(good, "FDC!", find("FDC!").length - 4),
                     "FDC! chunk is refused: its payload is cut short"});
    cases.push_back({"KEYB a value short", with_payload(good, "KEYB", 4 * 25),
                     "KEYB chunk is refused: its payload is cut short"});
    cases.push_back({"SND! cut short", with_payload(good, "SND!", 100),
                     "SND! chunk is refused: its payload is cut short"});
    {
        // One byte more than the layout, the chunk's length saying so.
        const Chunk snd = find("SND!");
        auto d = good;
        d.insert(d.begin() + long(snd.payload + snd.length), 0);
        for (int i = 0; i < 4; ++i) d[snd.payload - 4 + size_t(i)] = uint8_t((snd.length + 1) >> (8 * i));
        cases.push_back(
            {"SND! a byte more", d, "SND! chunk is refused: it is 1 byte longer than its version's layout"});
    }
    {
        auto d = good;
        d[find("68K!").payload + 128] = 2;  // a prefetch flag that is neither set nor clear
        cases.push_back({"68K! prefetch flag", d,
                         "68K! chunk is refused: the processor's prefetch flag is neither set nor clear"});
    }
    // A slice in progress that no step leaves: open neither nor shut, a budget
    // beyond a frame or past the frame's end, one held by a slice that is not open.
    constexpr const char* SLICE = "68K! chunk is refused: the processor's slice in progress is not one";
    struct SliceFault {
        const char* what;
        uint32_t open, left, trace;  // at 132, 136 and 144 of the payload
    };
    for (const SliceFault& f : {SliceFault{"68K! slice flag", 2, 0, 0}, SliceFault{"68K! slice budget", 1, 0x7FFFFFFF, 0},
                                SliceFault{"68K! slice past the frame", 1, uint32_t(CYCLES_PER_FRAME), 0},
                                SliceFault{"68K! slice trace", 1, 8, 2},
                                SliceFault{"68K! shut slice with a budget", 0, 8, 0}}) {
        auto d = good;
        const size_t at = find("68K!").payload;
        for (const auto& [offset, value] : {std::pair{132, f.open}, std::pair{136, f.left}, std::pair{144, f.trace}})
            for (int i = 0; i < 4; ++i) d[at + size_t(offset) + size_t(i)] = uint8_t(value >> (8 * i));
        cases.push_back({f.what, d, SLICE});
    }
    // Versions a chunk does not know (the u32 at `index` of the payload).
    constexpr const char* LATER = "it is of a later version than this program reads";
    constexpr const char* UNKNOWN = "its version is not one this program knows";
    const PayloadFault versions[] = {
        {"68K!", 0, 5, LATER}, {"68K!", 0, 9, LATER},    {"68K!", 0, 0xFFFFFFFF, LATER}, {"68K!", 0, 0, UNKNOWN},
        {"IT! ", 0, 2, LATER}, {"IT! ", 0, 9, LATER},    {"IT! ", 0, 0xFFFFFFFF, LATER}, {"IT! ", 0, 0, UNKNOWN},
        {"MAIN", 0, 0, UNKNOWN}, {"MAIN", 0, 0xFFFFFFFF, LATER}, {"RAM!", 0, 2, LATER}, {"RAM!", 0, 0, UNKNOWN},
        {"SHOT", 0, 2, LATER}, {"SHOT", 0, 0, UNKNOWN},  {"SHFT", 0, 0, UNKNOWN},
        {"MFP!", 0, 5, LATER}, {"MFP!", 0, 0, UNKNOWN},  {"KEYB", 0, 7, LATER},       {"KEYB", 0, 0, UNKNOWN},
        {"FDC!", 0, 9, LATER}, {"FDC!", 0, 0, UNKNOWN},  {"SND!", 0, 7, LATER},       {"SND!", 0, 0, UNKNOWN},
        // The YM2149 state's own version, after the chunk's.
        {"SND!", 1, 5, LATER}, {"SND!", 1, 0, UNKNOWN},
    };
    for (const PayloadFault& v : versions) {
        auto d = good;
        const size_t at = find(v.name).payload + 4 * size_t(v.index);
        for (int i = 0; i < 4; ++i) d[at + size_t(i)] = uint8_t(v.value >> (8 * i));
        cases.push_back({std::string(v.name) + " version " + std::to_string(v.value) +
                             (v.index ? " at value " + std::to_string(v.index) : ""),
                         d,
                         std::string(v.name) + " chunk is refused: " + v.reason});
    }
    // Payloads longer than their version's layout, each refused.
    for (const char* tag : {"MAIN", "68K!", "MFP!", "IT! ", "FDC!", "SHFT", "KEYB", "SND!", "RAM!", "SHOT"}) {
        for (const uint32_t extra : {1u, 4u}) {
            cases.push_back({std::string(tag) + " " + std::to_string(extra) + " bytes longer",
                             with_longer_payload(good, tag, extra),
                             std::string(tag) + " chunk is refused: it is " + std::to_string(extra) +
                                 (extra == 1 ? " byte" : " bytes") + " longer than its version's layout"});
        }
    }

    for (const Corruption& k : cases) {
        make_state();
        const CpuContext before = g_cpu;
        const uint8_t vr = g_mfpRegs[MFP_VR];
        write_all(path, k.data);
        g_cpu.r[0] = 0xDEADBEEF;  // a value the file does not hold
        g_ymRegs[15] = 0xA5;
        g_dmaSoundAddress = 0x2468;
        EXPECT_FALSE(g_snapshot.SaveOrLoad(path.c_str(), true)) << k.what;
        EXPECT_EQ(g_ymRegs[15], 0xA5) << k.what;
        EXPECT_EQ(g_dmaSoundAddress, 0x2468u) << k.what;
        EXPECT_NE(std::strstr(g_snapshot.LastError(), k.reason.c_str()), nullptr)
            << k.what << ": " << g_snapshot.LastError();
        EXPECT_EQ(g_cpu.r[0], 0xDEADBEEFu) << k.what;
        EXPECT_EQ(g_cpu.r[1], before.r[1]) << k.what;
        EXPECT_EQ(g_cpu.cycleCounter, before.cycleCounter) << k.what;
        EXPECT_EQ(g_mfpRegs[MFP_VR], vr) << k.what;
        EXPECT_EQ(g_blitBus.clock, 150000) << k.what;
        EXPECT_EQ(g_blitBus.turnLeft, 44) << k.what;
        EXPECT_EQ(ram_read_word(0x1000 + 2 * 0x100), uint16_t((0x1000 + 2 * 0x100) * 7)) << k.what;
    }
}

// Files that cannot make a machine are refused with their reason before
// anything changes; nothing that is not a regular file is opened.
TEST_F(MachineSnapshot, BrokenFilesAreRefusedWithTheirReason) {
    make_state();
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false));
    const std::vector<uint8_t> good = read_all(path);
    const std::vector<Chunk> c = chunks_of(good);
    const std::string fifo = dir + "orvex_snapshot_fifo";
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        const char* what;
        std::string file;
        std::vector<uint8_t> data;  // written to `file` when not empty and the file is ours
        const char* reason;
    };
    std::vector<uint8_t> mainOnly(good.begin(), good.begin() + long(c[1].payload) - 8);
    std::vector<uint8_t> mainCoversAll = good;
    const uint32_t rest = uint32_t(good.size() - 8);
    for (int i = 0; i < 4; ++i) mainCoversAll[4 + size_t(i)] = uint8_t(rest >> (8 * i));
    std::vector<uint8_t> trailing = good;
    trailing.insert(trailing.end(), {'M', 'A', 'I'});
    const Case cases[] = {
        {"empty", path, {}, "is empty"},
        {"a folder", dir, {}, "folder"},
        {"a FIFO", fifo, {}, "FIFO"},
        {"a device", "/dev/zero", {}, "device"},
        {"missing", dir + "no_such.Orvex", {}, "no such file"},
        {"MAIN only", path, mainOnly, "lacks chunks a machine needs: 68K!, MFP!, IT! , FDC!, SHFT, KEYB, SND!, RAM!"},
        {"MAIN covers the file", path, mainCoversAll, "lacks chunks a machine needs: 68K!"},
        {"a header cut short", path, trailing, "ends inside a chunk header"},
    };
    for (const Case& k : cases) {
        if (k.file == path) write_all(path, k.data);
        g_cpu.r[2] = 42;
        EXPECT_FALSE(g_snapshot.SaveOrLoad(k.file.c_str(), true)) << k.what;
        EXPECT_NE(std::strstr(g_snapshot.LastError(), k.reason), nullptr) << k.what << ": " << g_snapshot.LastError();
        EXPECT_EQ(g_cpu.r[2], 42u) << k.what;
    }
    std::remove(fifo.c_str());
}

// The frame cycle counter at a debugger stop just past the frame end (a long
// instruction that started before it) is a state the program saves, so it
// must load.
TEST_F(MachineSnapshot, ADebuggerStopPastTheFrameEndSavesAndLoads) {
    d3d_init();
    dinput_init();
    dsound_init();
    make_state();
    for (uint32_t a = 0x1000; a < 0x1006; a += 2) ram_write_word(a, 0);
    ram_write_word(0x1000, 0x4CD0);  // MOVEM.L (A0),D0-D7/A0-A6: 132 cycles
    ram_write_word(0x1002, 0x7FFF);
    ram_write_word(0x1004, 0x60FA);  // BRA.S back
    g_cpu.pc = 0x1000;
    g_cpu.r[8] = 0x2000;
    g_cpu.sr = 0x2700;
    g_cpu.irqState = 0;
    g_cpu.cycleCounter = CYCLES_PER_FRAME - 4;
    cpu_sync_halt_from_context();
    g_cycleBreak = CYCLES_PER_FRAME - 4;
    machine_set_state(STATE_DEBUG_RUNNING);
    for (int i = 0; i < 100 && g_emulationState == STATE_DEBUG_RUNNING; ++i) machine_step();
    ASSERT_EQ(g_emulationState, STATE_UI) << "the cycle break stopped the run";
    ASSERT_EQ(machine_stop_reason(), nullptr);
    ASSERT_GT(g_cpu.cycleCounter, CYCLES_PER_FRAME + 64);
    const CpuContext stopped = g_cpu;
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false)) << g_snapshot.LastError();

    machine_reset(true);
    g_cpu.cycleCounter = 5;
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true)) << g_snapshot.LastError();
    EXPECT_EQ(g_cpu.cycleCounter, stopped.cycleCounter);
    EXPECT_EQ(g_cpu.pc, stopped.pc);
    EXPECT_EQ(sched_next_slice(), -1) << "the frame end comes at once";
    EXPECT_EQ(g_cpu.cycleCounter, stopped.cycleCounter - CYCLES_PER_FRAME);
}

// A load that fails late, after every other chunk has loaded, leaves the
// machine as it was: the disk in drive A with what the program wrote to it,
// the preview picture, the sound generator mid-envelope and the bytes the
// keyboard processor has queued.
TEST_F(MachineSnapshot, FailedLoadKeepsTheDiskPictureSoundAndKeyboardQueue) {
    const std::string diskA = dir + "orvex_snapshot_a.st", diskB = dir + "orvex_snapshot_b.st";
    write_all(diskA, std::vector<uint8_t>(368640, 0));
    write_all(diskB, std::vector<uint8_t>(368640, 0));
    make_state();
    std::snprintf(g_driveAPath, sizeof g_driveAPath, "%s", diskB.c_str());
    ASSERT_TRUE(g_driveA.Insert(g_driveAPath));
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false));
    std::vector<uint8_t> bad = read_all(path);
    size_t ram = 0;
    for (const Chunk& k : chunks_of(bad))
        if (k.tag == "RAM!") ram = k.payload;
    for (size_t i = 0; i < 64; ++i) bad[ram + 16 + i] ^= 0xA5;  // the RAM's packed data
    write_all(path, bad);

    std::snprintf(g_driveAPath, sizeof g_driveAPath, "%s", diskA.c_str());
    ASSERT_TRUE(g_driveA.Insert(g_driveAPath));
    for (uint32_t a = 0x3000; a < 0x3200; ++a) ram_write_byte(a, 0xAB);
    ASSERT_TRUE(g_driveA.WriteSector(0, 0, 1, 0x3000));
    for (uint16_t& p : g_shotPreview) p = 0x1234;
    g_ym.WriteEnvelopeShape(0x0E);
    g_ym.envelopePhase = 777;
    g_ym.shapeWritten = 0;
    ikbd_queue_push(0x1E);
    ikbd_queue_push(0x9E);
    const int32_t queued = g_ikbdQueueCount;

    EXPECT_FALSE(g_snapshot.SaveOrLoad(path.c_str(), true));
    EXPECT_STREQ(g_driveAPath, diskA.c_str());
    EXPECT_TRUE(g_driveA.IsModified()) << "the written disk is still in the drive";
    EXPECT_EQ(g_driveA.Image().data[0], 0xAB);
    EXPECT_EQ(g_driveA.Image().data[511], 0xAB);
    size_t changed = 0;
    for (uint16_t p : g_shotPreview) changed += p != 0x1234;
    EXPECT_EQ(changed, 0u) << "the preview picture";
    EXPECT_EQ(g_ym.envelopePhase, 777u) << "the envelope was not restarted";
    EXPECT_EQ(g_ym.shapeWritten, 0);
    EXPECT_EQ(g_ikbdQueueCount, queued);
    ASSERT_TRUE(ikbd_queue_has_data());
    EXPECT_EQ(ikbd_queue_pop(), 0x1E);
}

// A snapshot whose disk file is gone, or is no regular file, still loads,
// with drive A empty; so does one whose TOS file is gone, or is no regular
// file, while the ROM in place is the image it was saved with. It says which
// file it could not use.
TEST_F(MachineSnapshot, MissingDiskAndTosFilesLoadAndAreNamed) {
    const std::string disk = dir + "orvex_snapshot_gone.st";
    const std::string fifo = dir + "orvex_snapshot_disk_fifo";
    const std::string tos = dir + "orvex_snapshot_tos.img";
    write_all(tos, tos_bytes(1));
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string disk, tos;
        const char* diskReason;
        const char* tosReason;
    };
    const Case cases[] = {
        {disk, dir + "orvex_snapshot_gone.img", "no such file", "no such file"},
        {fifo, "/dev/zero", "FIFO", "device"},
    };
    for (const Case& k : cases) {
        make_state();
        rom_load_tos(tos.c_str());
        ASSERT_TRUE(g_tosLoaded);
        std::snprintf(g_driveAPath, sizeof g_driveAPath, "%s", k.disk.c_str());
        // The snapshot names a file that is no TOS image, while it records the image in place.
        std::snprintf(g_tosPath, sizeof g_tosPath, "%s", k.tos.c_str());
        ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false));
        g_driveAPath[0] = 0;
        g_cpu.pc = 0;
        ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true)) << g_snapshot.LastError();
        EXPECT_EQ(g_cpu.pc, 0x1234u) << "the machine's state loaded";
        const std::string notice = g_snapshot.LastNotice();
        EXPECT_NE(notice.find("disk image " + k.disk + " cannot be inserted: "), std::string::npos) << notice;
        EXPECT_NE(notice.find(k.diskReason), std::string::npos) << notice;
        EXPECT_NE(notice.find("TOS image " + k.tos + " cannot be loaded: "), std::string::npos) << notice;
        EXPECT_NE(notice.find(k.tosReason), std::string::npos) << notice;
        EXPECT_NE(notice.find("The ROM in place is that image and stays."), std::string::npos) << notice;
        EXPECT_TRUE(g_tosLoaded) << "the machine runs on";
    }
    std::remove(fifo.c_str());
    make_state();
    g_driveAPath[0] = 0;
    g_tosLoaded = 0;
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false));
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true));
    EXPECT_STREQ(g_snapshot.LastNotice(), "") << "an empty drive and no TOS are nothing missing";
}

// A snapshot may come from anywhere and name any file as its disk: one whose
// name is no disk image's, or that only its size takes for a raw image
// without being a .st, is not inserted (drive A is left empty, and the notice
// names the file and says why), so no save of the disk can write into it.
TEST_F(MachineSnapshot, ASnapshotsDiskIsInsertedOnlyWhenItsNameAndContentSaySo) {
    using floppy_test::Bytes;
    floppy_test::TempDir files;
    floppy_test::DiskTraceScope quiet;
    std::filesystem::create_directories(files.file("victim"));
    std::string text;
    while (text.size() < 36864) text += "Lorem ipsum dolor sit amet, consectetur adipiscing elit.\n";
    text.resize(36864);  // 72 sectors: a multiple of 9
    const Bytes notes(text.begin(), text.end());
    const std::string kept = files.file("kept.st");
    Bytes img = floppy_test::make_sector_image({2, 1, 9}, 3);
    floppy_test::set_boot_sector(img, 9, 1, 18);
    ASSERT_TRUE(floppy_test::write_file(kept, img));
    ASSERT_TRUE(floppy_test::write_file(files.file("pack.zip"),
                                        floppy_test::make_archive({{"notes.db", notes, true, false},
                                                                   {"DISK.ST", img, true, false},
                                                                   {"notes.st", notes, false, false}})));
    const std::string notAnImage =
        "its name is not a disk image's (.st, .msa, .dim, .fdi or a member of a .zip archive)";
    const std::string bySize = "nothing but its size says it is a disk image, and such a file is taken only as a .st";
    struct Case {
        std::string name;  // in the scratch folder
        Bytes content;     // none: the file is there already
        std::string why;   // "": inserted
    } cases[] = {
        {"victim/notes.db", notes, notAnImage},
        {"victim/notes.zip", notes, notAnImage},  // no archive inside
        {"victim/notes.dim", notes, bySize},
        {"victim/notes.msa", notes, bySize},
        {"victim/short.msa", Bytes(notes.begin(), notes.begin() + 1000), "Unknown disk image format"},
        {"pack.zip/notes.db", {}, bySize},
        {"victim/notes.ST", notes, ""},  // a raw image by its size, as a .st says
        {"pack.zip/DISK.ST", {}, ""},
        {"pack.zip/notes.st", {}, ""},
        {"pack.zip", {}, bySize},  // the archive alone stands for its first member read as a disk
    };
    g_diskSaveAlways = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string disk = files.file(c.name);
        if (!c.content.empty()) {
            ASSERT_TRUE(floppy_test::write_file(disk, c.content));
        }
        make_state();
        std::snprintf(g_driveAPath, sizeof g_driveAPath, "%s", disk.c_str());
        ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false));
        std::snprintf(g_driveAPath, sizeof g_driveAPath, "%s", kept.c_str());
        ASSERT_TRUE(g_driveA.Insert(g_driveAPath));
        ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true)) << g_snapshot.LastError();
        EXPECT_EQ(g_cpu.pc, 0x1234u) << "the machine's state loaded";
        if (c.why.empty()) {
            EXPECT_STREQ(g_snapshot.LastNotice(), "");
            EXPECT_TRUE(g_driveA.IsLoaded());
            EXPECT_EQ(g_driveA.Path(), disk);
            continue;
        }
        EXPECT_EQ(std::string(g_snapshot.LastNotice()),
                  "The snapshot's disk image " + disk + " cannot be inserted: " + c.why + ". Drive A is empty.");
        EXPECT_FALSE(g_driveA.IsLoaded()) << "neither the file named nor the disk before";
        EXPECT_STREQ(g_driveAPath, "");
        EXPECT_TRUE(disk_confirm_drop(false)) << "nothing to save";
        if (!c.content.empty()) {
            EXPECT_EQ(floppy_test::read_file(disk), c.content) << "the file is untouched";
        }
    }
    g_diskSaveAlways = false;
    g_driveA.Eject();
    g_driveAPath[0] = 0;
}

// The file with one chunk's payload replaced (its length follows).
std::vector<uint8_t> with_chunk(const std::vector<uint8_t>& d, const char* tag, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out;
    for (const Chunk& c : chunks_of(d)) {
        const bool replaced = c.tag == tag;
        const uint32_t n = replaced ? uint32_t(payload.size()) : c.length;
        out.insert(out.end(), d.begin() + long(c.payload) - 8, d.begin() + long(c.payload) - 4);
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(n >> (8 * i)));
        if (replaced)
            out.insert(out.end(), payload.begin(), payload.end());
        else
            out.insert(out.end(), d.begin() + long(c.payload), d.begin() + long(c.payload + n));
    }
    return out;
}

std::vector<uint8_t> payload_of(const std::vector<uint8_t>& d, const char* tag) {
    for (const Chunk& c : chunks_of(d))
        if (c.tag == tag)
            return std::vector<uint8_t>(d.begin() + long(c.payload), d.begin() + long(c.payload + c.length));
    return {};
}

void put32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// An older payload: the first `bytes` of this version's (or all), then `more`,
// under `version`.
std::vector<uint8_t> older(const std::vector<uint8_t>& payload, uint32_t version, size_t bytes,
                           const std::vector<uint8_t>& more = {}) {
    std::vector<uint8_t> p(payload.begin(), payload.begin() + long(std::min(bytes, payload.size())));
    p.insert(p.end(), more.begin(), more.end());
    put32(p, 0, version);
    return p;
}

std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> out;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

// Every older version of the processor's, the floppy controller's, the
// shifter's and blitter's and the machine's chunks, made from this version's
// file, loads as it did: what it holds is taken, and the rest takes its
// default, never what the machine held before the load (two machines that
// differ before it are the same after it). The loaded machine is read back
// through a save of its own.
TEST_F(MachineSnapshot, EachOlderVersionOfAChunkLoadsAsThatVersionDid) {
    floppy_test::TempDir files;
    const std::string disk = files.file("older.st"), tos = std::string(ORVEX_BUILD_DIR) + "/OrvexDefault.ROM";
    write_all(disk, std::vector<uint8_t>(368640, 0x11));
    const std::string shot = files.file("older.Orvex"), again = files.file("again.Orvex");
    const uint32_t machineType = g_machineType;

    // The saved machine, its blitter registers as at power-on whatever an
    // earlier test of the process left in them.
    make_state();
    std::memset(g_blitterRegs, 0, sizeof g_blitterRegs);
    g_driveAPath[0] = 0;
    g_driveA.Eject();
    g_instructionEnd.lastCycles = 6;  // saved as 2: a short branch refunds from its low bits
    g_pairingCredit = 4;
    g_prefetchLatch = 0x4E714E71;
    g_prefetchPending = 1;
    g_openSlice = {-12, 40, 1, 1};  // a debugger step's stop inside a traced slice
    fdc_write_command(0xD8, g_cpu.cycleCounter);  // Force Interrupt, immediate: the held line
    g_fdcTypeIStatus = false;
    g_fdcFinalStatus = 0xA0;
    g_fdcDiskChangeFrames = 9;
    g_fdcRotation = 5000;
    g_ymRegs[14] = 0x04;
    g_shifterRegs[0x60] = 1;
    g_videoResolution = 1;
    blit_write(0xFF8A36, 7, 2, 0);  // the blitter's words per line
    g_blitterRegs[0x36] = 0;
    g_blitterRegs[0x37] = 16;                // the words left of the line
    ASSERT_TRUE(g_snapshot.SaveOrLoad(shot.c_str(), false)) << g_snapshot.LastError();
    const std::vector<uint8_t> file = read_all(shot);
    const std::vector<uint8_t> cpu = payload_of(file, "68K!"), fdc = payload_of(file, "FDC!"),
                               shft = payload_of(file, "SHFT"), snd = payload_of(file, "SND!");
    ASSERT_EQ(cpu.size(), 148u);
    ASSERT_EQ(fdc.size(), 92u);
    constexpr size_t SHFT_V5 = 610;  // the frame under way follows
    ASSERT_GT(shft.size(), SHFT_V5);
    const std::vector<uint8_t> sndVersion1 = [&] {
        std::vector<uint8_t> p = older(snd, 1, 22);
        put32(p, 4, 1);  // the generator's state of version 1: its registers
        return p;
    }();
    constexpr size_t BLITTER = 336;  // the blitter's part of SHFT: registers, then its cells
    std::vector<uint8_t> busyRegs(shft.begin(), shft.begin() + long(BLITTER + 256));
    // Busy, and nothing else in that register, whatever an earlier test left there.
    busyRegs[BLITTER + 0x3C] = 0x80;

    // Two machines before each load: every value another than the saved one,
    // and than the other machine's.
    auto other_machine = [&](uint32_t k) {
        g_instructionEnd.lastCycles = 3 - k;
        g_pairingCredit = 4 * k;
        g_prefetchLatch = 0x11112222 + k;
        g_prefetchPending = 1 - k;
        g_openSlice = {int32_t(100 + k), 0, 1, 0};
        fdc_init();
        g_fdcTypeIStatus = k == 0;
        g_fdcDiskChangeFrames = 3 + k;
        g_fdcRotation = 777 + k;
        g_ymRegs[14] = uint8_t(0x06 + k);
        g_videoResolution = uint8_t(2 + k);
        blit_write(0xFF8A36, 9 + k, 2, 0);
        g_blitterRegs[0x05] = uint8_t(0x77 + k);
        g_blitterRegs[0x3C] = uint8_t(0x80 + k);
        g_ymSelect = 3 + k;
        g_ymRegs[15] = uint8_t(0x40 + k);
        g_lowPassHistory[0] = int32_t(100 + k);
        g_microwireVolume[1] = int32_t(64 + k);
        g_dmaSoundPeriod = g_dmaSoundPeriods[k];
        g_dmaSoundRegs[0x21] = uint8_t(0x80 | k);
        g_topBorderOpen = int32_t(k);
        g_counterRestart = int32_t(k);
        g_videoCounter = 0x1234 + k;
        video_append_event(int32_t(1000 + k), VIDEO_EVENT_PALETTE, int32_t(7 + k));
    };

    struct Value {
        const char* tag;
        size_t at;
        uint32_t expected;
        int size = 4;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::vector<uint8_t>>> payloads;
        std::vector<Value> values;  // of the machine saved again after the load
    };
    enum : size_t { LAST_CYCLES = 116, CREDIT = 120, LATCH = 124, PREFETCH = 128 };
    enum : size_t { SLICE_OPEN = 132, SLICE_LEFT = 136, SLICE_PARKED = 140, SLICE_TRACE = 144 };
    enum : size_t { TYPE_I = 18 * 4, HELD = 19 * 4, CHANGE = 20 * 4, TURN = 21 * 4, SELECTED = 22 * 4, PORT_A = 16 * 4 };
    enum : size_t { RESOLUTION = 332, X_RELOAD = BLITTER + 256, BUFFER = X_RELOAD + 4, PENDING = X_RELOAD + 8 };
    enum : size_t { FIRST_LINE = SHFT_V5 + 8, END_LINE = SHFT_V5 + 12, RESTART = SHFT_V5 + 16, TOP = SHFT_V5 + 28 };
    const uint32_t idle = FDC_INDEX_CYCLES;
    const std::vector<uint8_t> v3Cells = words({1, 1, 77, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    const Case cases[] = {
        {"68K! version 1", {{"68K!", older(cpu, 1, 116)}},
         {{"68K!", 104, 0x1234},
          {"68K!", LAST_CYCLES, 0},
          {"68K!", CREDIT, 0},
          {"68K!", LATCH, 0},
          {"68K!", PREFETCH, 0}}},
        {"68K! version 2", {{"68K!", older(cpu, 2, 124)}},
         {{"68K!", LAST_CYCLES, 2}, {"68K!", CREDIT, 4}, {"68K!", LATCH, 0}, {"68K!", PREFETCH, 0}}},
        // Before version 4 no slice was left open between two instructions.
        {"68K! version 3", {{"68K!", older(cpu, 3, 132)}},
         {{"68K!", PREFETCH, 1},
          {"68K!", SLICE_OPEN, 0},
          {"68K!", SLICE_LEFT, 0},
          {"68K!", SLICE_PARKED, 0},
          {"68K!", SLICE_TRACE, 0}}},
        {"68K! version 4", {{"68K!", cpu}},
         {{"68K!", SLICE_OPEN, 1},
          {"68K!", SLICE_LEFT, uint32_t(-12)},
          {"68K!", SLICE_PARKED, 40},
          {"68K!", SLICE_TRACE, 1}}},
        {"FDC! version 1", {{"FDC!", older(fdc, 1, 16 * 4)}, {"SND!", sndVersion1}},
         {{"FDC!", PORT_A, 0}, {"FDC!", TYPE_I, 1}, {"FDC!", HELD, 0}, {"FDC!", CHANGE, 0}, {"FDC!", TURN, idle}}},
        {"FDC! version 2", {{"FDC!", older(fdc, 2, 17 * 4)}, {"SND!", sndVersion1}},
         {{"FDC!", PORT_A, 0x04}, {"FDC!", TYPE_I, 1}, {"FDC!", HELD, 0}, {"FDC!", CHANGE, 0}, {"FDC!", TURN, idle}}},
        {"FDC! version 3", {{"FDC!", older(fdc, 3, 19 * 4)}},
         {{"FDC!", TYPE_I, 0}, {"FDC!", HELD, 0}, {"FDC!", CHANGE, 0}, {"FDC!", TURN, idle}}},
        {"FDC! version 4", {{"FDC!", older(fdc, 4, 20 * 4)}},
         {{"FDC!", TYPE_I, 0}, {"FDC!", HELD, 1}, {"FDC!", CHANGE, 0}, {"FDC!", TURN, idle}}},
        {"FDC! version 5", {{"FDC!", older(fdc, 5, 22 * 4)}},
         {{"FDC!", HELD, 1}, {"FDC!", CHANGE, 9}, {"FDC!", TURN, 5000}, {"FDC!", SELECTED, 0}}},
        // Before version 2 only the generator's registers: the rest of the sound as at power-on.
        {"SND! version 1", {{"SND!", sndVersion1}}, {}},
        // Before version 2 the resolution is the register's; before 3 the blitter is as at power-on.
        {"SHFT version 1", {{"SHFT", older(shft, 1, 332)}},
         {{"SHFT", RESOLUTION, 1}, {"SHFT", BLITTER + 0x05, 0, 1}, {"SHFT", BLITTER + 0x3C, 0, 1},
          {"SHFT", X_RELOAD, 65536}, {"SHFT", BUFFER, 0}, {"SHFT", PENDING, 0, 1}}},
        {"SHFT version 2", {{"SHFT", older(shft, 2, 336)}},
         {{"SHFT", RESOLUTION, 1}, {"SHFT", BLITTER + 0x05, 0, 1}, {"SHFT", BLITTER + 0x3C, 0, 1},
          {"SHFT", X_RELOAD, 65536}, {"SHFT", BUFFER, 0}}},
        {"SHFT version 3", {{"SHFT", older(busyRegs, 3, busyRegs.size(), v3Cells)}},
         {{"SHFT", RESOLUTION, 1}, {"SHFT", BLITTER + 0x05, 0, 1}, {"SHFT", BLITTER + 0x3C, 0, 1},
          {"SHFT", X_RELOAD, 16}, {"SHFT", BUFFER, 0}, {"SHFT", PENDING, 0, 1}}},
        {"SHFT version 4", {{"SHFT", older(busyRegs, 4, busyRegs.size(), words({1, 1, 77, 5, 1}))}},
         {{"SHFT", BLITTER + 0x3C, 0, 1}, {"SHFT", X_RELOAD, 77}, {"SHFT", BUFFER, 0}, {"SHFT", PENDING, 0, 1}}},
        {"SHFT version 4 without words per line",
         {{"SHFT", older(busyRegs, 4, busyRegs.size(), words({1, 1, 0, 5, 1}))}},
         {{"SHFT", X_RELOAD, 16}}},
        // Before version 6 no frame under way: the counter starts again, no border is open.
        {"SHFT version 5", {{"SHFT", older(shft, 5, SHFT_V5)}},
         {{"SHFT", FIRST_LINE, 63}, {"SHFT", END_LINE, 263}, {"SHFT", RESTART, 1}, {"SHFT", TOP, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> d = file;
        for (const auto& [tag, payload] : c.payloads) d = with_chunk(d, tag, payload);
        write_all(shot, d);
        std::vector<uint8_t> saved;
        for (const uint32_t machine : {0u, 1u}) {
            other_machine(machine);
            ASSERT_TRUE(g_snapshot.SaveOrLoad(shot.c_str(), true)) << g_snapshot.LastError();
            ASSERT_TRUE(g_snapshot.SaveOrLoad(again.c_str(), false)) << g_snapshot.LastError();
            if (machine == 0) saved = read_all(again);
        }
        EXPECT_TRUE(read_all(again) == saved) << "the machine before the load shows through";
        for (const Value& v : c.values) {
            const std::vector<uint8_t> p = payload_of(saved, v.tag);
            ASSERT_LE(v.at + size_t(v.size), p.size()) << v.tag << " " << v.at;
            EXPECT_EQ(v.size == 4 ? le32(p, v.at) : p[v.at], v.expected) << v.tag << " at " << v.at;
        }
    }

    // MAIN of version 1 names the disk alone: the TOS stays as it is. Of
    // version 2 it names the TOS too. Either puts its disk in as a new one.
    g_machineType = MACHINE_STE;
    std::snprintf(g_driveAPath, sizeof g_driveAPath, "%s", disk.c_str());
    ASSERT_TRUE(g_driveA.Insert(g_driveAPath));
    rom_load_tos(tos.c_str());
    ASSERT_TRUE(g_tosLoaded);
    g_fdcDiskChangeFrames = 0;
    ASSERT_TRUE(g_snapshot.SaveOrLoad(shot.c_str(), false)) << g_snapshot.LastError();
    const std::vector<uint8_t> main = payload_of(read_all(shot), "MAIN");
    const size_t text = 8 + 4 + std::strlen(g_versionText) + 1, driveEnd = text + 4 + disk.size() + 1;
    const size_t tosEnd = driveEnd + 4 + 4 + tos.size() + 1;
    for (const uint32_t version : {1u, 2u}) {
        SCOPED_TRACE("MAIN version " + std::to_string(version));
        write_all(shot, with_chunk(read_all(shot), "MAIN", older(main, version, version == 1 ? driveEnd : tosEnd)));
        g_machineType = MACHINE_STFM;
        g_driveA.Eject();
        g_driveAPath[0] = 0;
        g_tosLoaded = 0;
        g_fdcDiskChangeFrames = 0;
        ASSERT_TRUE(g_snapshot.SaveOrLoad(shot.c_str(), true)) << g_snapshot.LastError();
        EXPECT_EQ(g_machineType, uint32_t(MACHINE_STE));
        EXPECT_STREQ(g_driveAPath, disk.c_str());
        EXPECT_TRUE(g_driveA.IsLoaded());
        EXPECT_EQ(g_fdcDiskChangeFrames, FDC_DISK_CHANGE_FRAMES) << "the disk went in as a new one";
        EXPECT_EQ(g_tosLoaded, version == 2 ? 1 : 0);
    }
    g_driveA.Eject();
    g_driveAPath[0] = 0;
    g_machineType = machineType;
}

void MachineSnapshot::save_on_tos(const std::string& tos, const std::string& shot, uint32_t mainVersion) {
    write_all(tos, tos_bytes(1));
    make_state();
    rom_load_tos(tos.c_str());
    ASSERT_TRUE(g_tosLoaded);
    ASSERT_TRUE(g_snapshot.SaveOrLoad(shot.c_str(), false)) << g_snapshot.LastError();
    if (mainVersion == 3) {
        const std::vector<uint8_t> file = read_all(shot), main = payload_of(file, "MAIN");
        write_all(shot, with_chunk(file, "MAIN", older(main, 3, main.size() - 8)));
    }
}

// A snapshot runs its RAM on its TOS: when the TOS file it names is gone, or
// is no TOS image, and the ROM in place is another image, the load is refused
// whole, naming the file: the machine, the ROM and the ROM list stay as they
// were (the machine's own snapshot of itself is the witness).
TEST_F(MachineSnapshot, ASnapshotWhoseTosCannotBeUsedIsRefusedAndChangesNothing) {
    floppy_test::TempDir files;
    const std::string saved = files.file("saved.img"), inPlace = files.file("in_place.img");
    const std::string shot = files.file("shot.Orvex"), witness = files.file("witness.Orvex");
    write_all(inPlace, tos_bytes(2));
    std::vector<uint8_t> cartridge = tos_bytes(1);
    const uint8_t application[4] = {0xAB, 0xCD, 0xEF, 0x42};
    std::memcpy(cartridge.data(), application, 4);
    std::vector<uint8_t> inRam = tos_bytes(1);
    inRam[9] = 0x00, inRam[10] = 0x10;  // the base 0x001000, in RAM
    // DELETED and TEXT: as every test takes a TOS file away (TOS_FILE_SPOILED).
    enum Spoil { DELETED, TEXT, CARTRIDGE, HEADER, FIFO };
    const struct {
        const char* name;
        Spoil spoil;
        const char* reason;
    } cases[] = {
        {TOS_FILE_SPOILED[DELETED].name, DELETED, TOS_FILE_SPOILED[DELETED].reason},
        {TOS_FILE_SPOILED[TEXT].name, TEXT, TOS_FILE_SPOILED[TEXT].reason},
        {"replaced by a cartridge image", CARTRIDGE, "it is a cartridge image, not a TOS image"},
        {"replaced by a TOS header that cannot run", HEADER, "not in the ROM space"},
        {"replaced by a FIFO", FIFO, "FIFO"},
    };
    const auto boots = restore_after(g_romListBoots, true);
    AtScopeEnd clearList([] { g_romList.Clear(); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(save_on_tos(saved, shot));
        if (c.spoil == DELETED || c.spoil == TEXT) {
            spoil_tos_file(saved, TOS_FILE_SPOILED[c.spoil]);
        } else {
            std::remove(saved.c_str());
        }
        if (c.spoil == CARTRIDGE) write_all(saved, cartridge);
        if (c.spoil == HEADER) write_all(saved, inRam);
        if (c.spoil == FIFO) {
            ASSERT_EQ(mkfifo(saved.c_str(), 0600), 0);
        }
        // Another machine, on another image, marked in the ROM list.
        g_romList.Clear();
        const int32_t listed = g_romList.Add(inPlace.c_str());
        g_romList.SetActive(listed);
        rom_load_tos(inPlace.c_str());
        ASSERT_TRUE(g_tosLoaded);
        g_cpu.pc = 0xFC0030;
        ram_write_word(0x2000, 0x5151);
        const std::vector<uint8_t> before = machine_as_snapshot(witness);
        ASSERT_FALSE(before.empty());

        EXPECT_FALSE(g_snapshot.SaveOrLoad(shot.c_str(), true));
        EXPECT_EQ(std::string(g_snapshot.LastError()),
                  "the snapshot " + shot + " cannot be loaded: its TOS image " + saved + " cannot be used: " +
                      rom_last_error());
        EXPECT_NE(std::strstr(g_snapshot.LastError(), c.reason), nullptr) << g_snapshot.LastError();
        EXPECT_STREQ(g_tosPath, inPlace.c_str());
        EXPECT_TRUE(g_tosLoaded);
        EXPECT_EQ(cpu_debug_read_word(0xFC0030), 0x0202u) << "the ROM in place";
        EXPECT_EQ(g_romList.GetActiveId(0), listed);
        EXPECT_EQ(g_romList.GetCount(), 1);
        EXPECT_TRUE(machine_as_snapshot(witness) == before) << "the machine as it was";
        std::remove(saved.c_str());
    }
}

// When the TOS file is gone, the ROM in place may be the image the snapshot
// ran: a snapshot that recorded what the image held (version 4 on) knows it
// by its checksum, from whatever file it was loaded; an older one knows only
// the name, and goes on where the ROM in place was loaded from the file it
// names. The load then says the file is gone and the machine runs on.
TEST_F(MachineSnapshot, ATosFileGoneLoadsWhereTheRomInPlaceIsThatImage) {
    floppy_test::TempDir files;
    const std::string saved = files.file("saved.img"), copy = files.file("copy.img");
    const std::string shot = files.file("shot.Orvex");
    const struct {
        const char* name;
        uint32_t version;
        bool fromTheCopy;  // the ROM in place was loaded from another file of the same bytes
        bool loads;
    } cases[] = {
        {"a checksum, the image from the file named", 4, false, true},
        {"a checksum, the image from another file", 4, true, true},
        {"no checksum, the image from the file named", 3, false, true},
        {"no checksum, the image from another file", 3, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(save_on_tos(saved, shot, c.version));
        write_all(copy, tos_bytes(1));
        const std::string inPlace = c.fromTheCopy ? copy : saved;
        rom_load_tos(inPlace.c_str());
        ASSERT_TRUE(g_tosLoaded);
        std::remove(saved.c_str());
        g_cpu.pc = 0;
        const bool loaded = g_snapshot.SaveOrLoad(shot.c_str(), true);
        EXPECT_EQ(loaded, c.loads) << g_snapshot.LastError();
        EXPECT_TRUE(g_tosLoaded);
        EXPECT_EQ(std::string(g_tosPath), inPlace) << "the ROM in place stays";
        if (loaded) {
            EXPECT_EQ(g_cpu.pc, 0x1234u);
            EXPECT_EQ(std::string(g_snapshot.LastNotice()), "The snapshot's TOS image " + saved +
                                                               " cannot be loaded: no such file. The ROM in place is "
                                                               "that image and stays.");
        } else {
            EXPECT_EQ(g_cpu.pc, 0u);
            EXPECT_NE(std::string(g_snapshot.LastError()).find("its TOS image " + saved + " cannot be used: no such file"),
                      std::string::npos)
                << g_snapshot.LastError();
        }
    }
}

// A TOS file that holds another image now (the user updated it) counts as a
// file that is gone: the load goes on where the ROM in place is the image
// saved, and says so; else it is refused whole, naming the file, the machine
// and the ROM list as they were. A snapshot with a checksum knows its image
// by it; an older one by the image's first bytes, which its RAM holds at 0-7,
// and by the ROM in place where that was loaded from the file before the file
// changed. Where nothing tells the two images apart, the file's is taken.
TEST_F(MachineSnapshot, ATosFileHoldingAnotherImageCountsAsGone) {
    floppy_test::TempDir files;
    const std::string saved = files.file("saved.img"), copy = files.file("copy.img"), other = files.file("other.img");
    const std::string shot = files.file("shot.Orvex"), witness = files.file("witness.Orvex");
    // Another version of the image (its version word differs), and one that differs only past its first bytes.
    std::vector<uint8_t> update = tos_bytes(3);
    update[3] = 0x06;
    const std::vector<uint8_t> patched = tos_bytes(3);
    std::vector<uint8_t> another = tos_bytes(2);
    another[3] = 0x04;
    write_all(copy, tos_bytes(1));
    write_all(other, another);
    enum InPlace { BEFORE_THE_CHANGE, A_COPY, AS_THE_FILE_IS_NOW, ANOTHER };
    const struct {
        const char* name;
        uint32_t version;
        const std::vector<uint8_t>* now;  // what the file holds at the load
        InPlace inPlace;                  // where the ROM in place came from
        bool loads;
        uint16_t rom;  // the word the ROM holds at 0xFC0030 afterwards
    } cases[] = {
        {"checksum, the ROM from the file before it changed", 4, &patched, BEFORE_THE_CHANGE, true, 0x0101},
        {"checksum, the ROM from a copy", 4, &patched, A_COPY, true, 0x0101},
        {"checksum, the ROM from the file as it is now", 4, &patched, AS_THE_FILE_IS_NOW, false, 0x0303},
        {"checksum, another ROM", 4, &update, ANOTHER, false, 0x0202},
        {"first bytes, the ROM from the file as it is now", 3, &update, AS_THE_FILE_IS_NOW, false, 0x0303},
        {"first bytes, the ROM from the file before it changed", 3, &update, BEFORE_THE_CHANGE, true, 0x0101},
        {"by name, the ROM from the file before it changed", 3, &patched, BEFORE_THE_CHANGE, true, 0x0101},
        {"nothing tells them apart", 3, &patched, AS_THE_FILE_IS_NOW, true, 0x0303},
    };
    const auto boots = restore_after(g_romListBoots, true);
    AtScopeEnd clearList([] { g_romList.Clear(); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(save_on_tos(saved, shot, c.version));
        const std::string inPlace = c.inPlace == A_COPY ? copy : c.inPlace == ANOTHER ? other : saved;
        if (c.inPlace != AS_THE_FILE_IS_NOW) rom_load_tos(inPlace.c_str());
        write_all(saved, *c.now);
        if (c.inPlace == AS_THE_FILE_IS_NOW) rom_load_tos(inPlace.c_str());
        ASSERT_TRUE(g_tosLoaded);
        g_romList.Clear();
        const int32_t listed = g_romList.Add(inPlace.c_str());
        g_romList.SetActive(listed);
        g_cpu.pc = 0;
        const std::vector<uint8_t> before = machine_as_snapshot(witness);
        ASSERT_FALSE(before.empty());

        const bool loaded = g_snapshot.SaveOrLoad(shot.c_str(), true);
        EXPECT_EQ(loaded, c.loads) << g_snapshot.LastError();
        EXPECT_TRUE(g_tosLoaded);
        EXPECT_EQ(std::string(g_tosPath), inPlace) << "the ROM in place stays";
        EXPECT_EQ(cpu_debug_read_word(0xFC0030), c.rom);
        EXPECT_EQ(g_romList.GetCount(), 1);
        EXPECT_EQ(g_romList.GetActiveId(0), listed);
        const std::string gone = "TOS image " + saved + " cannot be ";
        const std::string why = std::string(": it is not the image the snapshot was saved with");
        if (!c.loads) {
            EXPECT_EQ(std::string(g_snapshot.LastError()),
                      "the snapshot " + shot + " cannot be loaded: its " + gone + "used" + why);
            EXPECT_TRUE(machine_as_snapshot(witness) == before) << "the machine as it was";
        } else if (c.rom == 0x0101) {
            EXPECT_EQ(g_cpu.pc, 0x1234u);
            EXPECT_EQ(std::string(g_snapshot.LastNotice()),
                      "The snapshot's " + gone + "loaded" + why + ". The ROM in place is that image and stays.");
        } else {
            EXPECT_EQ(g_cpu.pc, 0x1234u);
            EXPECT_STREQ(g_snapshot.LastNotice(), "") << "the file's image is taken as the one saved";
        }
    }

    // The image the snapshot ran put back in its file: the snapshot loads.
    write_all(saved, tos_bytes(1));
    rom_load_tos(other.c_str());
    ASSERT_TRUE(g_snapshot.SaveOrLoad(shot.c_str(), true)) << g_snapshot.LastError();
    EXPECT_STREQ(g_tosPath, saved.c_str());
    EXPECT_EQ(cpu_debug_read_word(0xFC0030), 0x0101u);
    EXPECT_STREQ(g_snapshot.LastNotice(), "");
}

// A MAIN that records a TOS image but names no file for it (a hostile or cut
// file) is refused whole: its RAM would run on whatever ROM is in place. A
// machine with no TOS names none and records none; its snapshot loads with no
// TOS and leaves the ROM list's mark alone, for a cold reset to boot.
TEST_F(MachineSnapshot, ATosRecordedWithoutItsFileIsRefusedAndNoTosLeavesTheListAlone) {
    floppy_test::TempDir files;
    const std::string tos = files.file("tos.img"), other = files.file("other.img");
    const std::string shot = files.file("shot.Orvex"), witness = files.file("witness.Orvex");
    write_all(tos, tos_bytes(1));
    write_all(other, tos_bytes(2));
    const auto boots = restore_after(g_romListBoots, true);
    AtScopeEnd clearList([] { g_romList.Clear(); });
    g_romList.Clear();
    const int32_t listed = g_romList.Add(other.c_str());
    g_romList.SetActive(listed);

    make_state();
    rom_load_tos(tos.c_str());
    g_tosPath[0] = 0;
    ASSERT_TRUE(g_snapshot.SaveOrLoad(shot.c_str(), false)) << g_snapshot.LastError();
    rom_load_tos(other.c_str());
    g_cpu.pc = 0;
    const std::vector<uint8_t> before = machine_as_snapshot(witness);
    ASSERT_FALSE(before.empty());
    EXPECT_FALSE(g_snapshot.SaveOrLoad(shot.c_str(), true));
    EXPECT_EQ(std::string(g_snapshot.LastError()), "the snapshot " + shot +
                                                       " cannot be loaded: its MAIN chunk is refused: it records a "
                                                       "TOS image but names no file for it");
    EXPECT_TRUE(machine_as_snapshot(witness) == before) << "the machine as it was";

    // A machine with no TOS, the path of the last one it had still kept.
    make_state();
    rom_load_tos(tos.c_str());
    g_tosLoaded = 0;
    ASSERT_TRUE(g_snapshot.SaveOrLoad(shot.c_str(), false)) << g_snapshot.LastError();
    const std::vector<uint8_t> main = payload_of(read_all(shot), "MAIN");
    EXPECT_EQ(le32(main, main.size() - 4), 0u) << "no image recorded";
    EXPECT_EQ(le32(main, main.size() - 4 * 4 - 1 - 4), 1u) << "and no file named: an empty string";
    rom_load_tos(other.c_str());
    g_cpu.pc = 0;
    ASSERT_TRUE(g_snapshot.SaveOrLoad(shot.c_str(), true)) << g_snapshot.LastError();
    EXPECT_EQ(g_cpu.pc, 0x1234u);
    EXPECT_EQ(g_tosLoaded, 0);
    EXPECT_STREQ(g_snapshot.LastNotice(), "");
    EXPECT_EQ(g_romList.GetActiveId(0), listed) << "the user's mark stays";
    EXPECT_EQ(g_romList.GetCount(), 1);
}

TEST_F(MachineSnapshot, FailedSaveKeepsThePreviousFile) {
    make_state();
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false));
    const std::vector<uint8_t> before = read_all(path);
    // A save into a folder that does not exist fails and touches nothing.
    EXPECT_FALSE(g_snapshot.SaveOrLoad((dir + "no/such/folder/x.Orvex").c_str(), false));
    EXPECT_EQ(read_all(path), before);
}

TEST_F(MachineSnapshot, PreviewFindsTheShotChunkOnly) {
    machine_make_folders();
    make_state();
    ASSERT_TRUE(g_snapshot.SaveSlot(9));
    EXPECT_TRUE(g_snapshot.LoadPreview(9));
    EXPECT_TRUE(g_snapshot.EraseSlot(9));
    EXPECT_FALSE(g_snapshot.EraseSlot(9));
    EXPECT_FALSE(g_snapshot.LoadPreview(9));
    EXPECT_STREQ(snap_slot_path(0), "MemoryShot/OrvexMemoryShot_1.Orvex");
}

// A layout of three versions over cells of every kind: each version's payload
// holds its own fields (a cell that moved between versions included), a field
// newer than the file takes its value or 0, never what its cell held, and a
// refused payload changes no cell.
struct LayoutCells {
    uint32_t word;
    int32_t count;  // moved in version 3
    bool flag;
    uint8_t bytes[3];
    uint32_t items;
    int32_t list[4];
};
LayoutCells g_layoutCells;
constexpr SnapField LAYOUT_FIELDS[] = {
    snap_cell(g_layoutCells.word),
    snap_cell(g_layoutCells.count).until(2).range(-1, 9, "a count past 9"),
    snap_retired(),
    snap_cell(g_layoutCells.flag).since(2).or_else(true),
    snap_bytes(g_layoutCells.bytes).since(2),
    snap_cell(g_layoutCells.count).since(3).range(-1, 9, "a count past 9"),
    snap_list(g_layoutCells.items, g_layoutCells.list, "too many items").since(3),
};
const char* layout_check(const SnapStage& stage, uint32_t) {
    return stage.at(g_layoutCells.count) < 0 && stage.at(g_layoutCells.flag) ? "a count of -1 with the flag" : nullptr;
}
constexpr SnapChunk LAYOUT_CHUNK{1, 3, SnapLayout(LAYOUT_FIELDS, nullptr, layout_check)};

class SnapshotLayout : public ::testing::Test, protected SnapshotScratch {
protected:
    bool load(const std::vector<uint8_t>& payload) {
        std::rewind(file_.f);
        std::fwrite(payload.data(), 1, payload.size(), file_.f);
        rewind_for_load();
        file_.why = nullptr;
        const bool ok = snap_load(file_, LAYOUT_CHUNK);
        read = std::ftell(file_.f);
        return ok;
    }
    long read = 0;
};

TEST_F(SnapshotLayout, EachVersionReadsItsFieldsAndARefusalChangesNoCell) {
    g_layoutCells = {7, 3, true, {1, 2, 3}, 2, {-5, 6, 0, 0}};
    ASSERT_TRUE(snap_save(file_, LAYOUT_CHUNK));
    rewind_for_load();
    std::vector<uint8_t> v3(size_t(file_.limit));
    ASSERT_EQ(std::fread(v3.data(), 1, v3.size(), file_.f), v3.size());
    EXPECT_EQ(v3, (std::vector<uint8_t>{3, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 2, 3, 3, 0, 0, 0,
                                        2, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF, 6, 0, 0, 0}));

    const LayoutCells kept = {9, 8, false, {4, 5, 6}, 1, {1, 0, 0, 0}};
    g_layoutCells = kept;
    ASSERT_TRUE(load(v3));
    EXPECT_EQ(read, long(v3.size()));
    EXPECT_EQ(g_layoutCells.count, 3);
    EXPECT_EQ(g_layoutCells.items, 2u);
    EXPECT_EQ(g_layoutCells.list[0], -5);
    EXPECT_EQ(g_layoutCells.list[1], 6);

    // Version 1: the word, the count in its old place, a retired value; a
    // field newer than the file takes its value (the flag), else 0.
    g_layoutCells = kept;
    ASSERT_TRUE(load(words({1, 70, 4, 0xFFFFFFFF})));
    EXPECT_EQ(read, 16);
    const LayoutCells v1 = {70, 4, true, {0, 0, 0}, 0, {0, 0, 0, 0}};
    EXPECT_EQ(std::memcmp(&g_layoutCells, &v1, sizeof v1), 0) << "nothing of the cells before the load";
    // Version 2: the flag and the block too.
    g_layoutCells = kept;
    std::vector<uint8_t> v2 = words({2, 71, 5, 0, 0});
    v2.insert(v2.end(), {9, 9, 9});
    ASSERT_TRUE(load(v2));
    EXPECT_EQ(read, long(v2.size()));
    EXPECT_EQ(g_layoutCells.count, 5);
    EXPECT_FALSE(g_layoutCells.flag);
    EXPECT_EQ(g_layoutCells.bytes[2], 9);
    EXPECT_EQ(g_layoutCells.items, 0u) << "the list newer than the file is empty";
    EXPECT_EQ(g_layoutCells.list[0], 0);

    struct Refusal {
        const char* name;
        std::vector<uint8_t> payload;
        const char* why;  // nullptr: cut short
    };
    std::vector<uint8_t> manyItems = v3, badFlag = v3, badCount = v3, crossed = v3;
    put32(manyItems, 23, 5);
    badFlag[12] = 2;
    put32(badCount, 19, 10);
    put32(crossed, 19, uint32_t(-1));
    const Refusal refusals[] = {
        {"a version past the newest", words({4}), SNAP_LATER_VERSION},
        {"version 0", words({0}), SNAP_UNKNOWN_VERSION},
        {"cut short", std::vector<uint8_t>(v3.begin(), v3.end() - 1), nullptr},
        {"a value past its range", words({1, 70, 10, 0}), "a count past 9"},
        {"a count past the list's room", manyItems, "too many items"},
        {"a flag of 2", badFlag, "a flag is neither 0 nor 1"},
        {"a count past 9 in its new place", badCount, "a count past 9"},
        {"fields that do not go together", crossed, "a count of -1 with the flag"},
    };
    for (const Refusal& r : refusals) {
        g_layoutCells = kept;
        EXPECT_FALSE(load(r.payload)) << r.name;
        EXPECT_STREQ(file_.why, r.why) << r.name;
        EXPECT_EQ(file_.error, r.why == nullptr || r.why == std::string("too many items")) << r.name;
        EXPECT_EQ(std::memcmp(&g_layoutCells, &kept, sizeof kept), 0) << r.name << ": a cell changed";
    }
}

// A list of bytes is its count, then the bytes as they are; a struct whose
// members are cells is read and set whole in the stage (here the fix-up
// gives an older version's pair, the check looks at the pair read).
struct Pair {
    uint8_t low;
    int32_t high;
};
struct ByteCells {
    Pair pair;
    uint32_t count;
    uint8_t bytes[5];
};
ByteCells g_byteCells;
constexpr SnapField BYTE_FIELDS[] = {
    snap_cell(g_byteCells.pair.low),
    snap_list(g_byteCells.count, g_byteCells.bytes, "too many bytes").since(2),
    snap_cell(g_byteCells.pair.high).since(2),
};
void byte_fixup(SnapStage& stage, uint32_t version) {
    if (version < 2) stage.scatter(g_byteCells.pair, Pair{stage.at(g_byteCells.pair.low), 1000});
}
const char* byte_check(const SnapStage& stage, uint32_t) {
    const Pair p = stage.gather(g_byteCells.pair);
    return p.high < p.low ? "the high half below the low" : nullptr;
}
constexpr SnapChunk BYTE_CHUNK{1, 2, SnapLayout(BYTE_FIELDS, byte_fixup, byte_check)};

class SnapshotByteList : public SnapshotLayout {
protected:
    bool load_bytes(const std::vector<uint8_t>& payload) {
        std::rewind(file_.f);
        std::fwrite(payload.data(), 1, payload.size(), file_.f);
        rewind_for_load();
        file_.why = nullptr;
        const bool ok = snap_load(file_, BYTE_CHUNK);
        read = std::ftell(file_.f);
        return ok;
    }
};

TEST_F(SnapshotByteList, AByteListIsItsCountAndItsBytesAndAStructIsTakenWhole) {
    g_byteCells = {{9, -300}, 3, {0xA1, 0xB2, 0xC3, 0x44, 0x55}};
    ASSERT_TRUE(snap_save(file_, BYTE_CHUNK));
    rewind_for_load();
    std::vector<uint8_t> v2(size_t(file_.limit));
    ASSERT_EQ(std::fread(v2.data(), 1, v2.size(), file_.f), v2.size());
    EXPECT_EQ(v2, (std::vector<uint8_t>{2, 0, 0, 0, 9, 0, 0, 0, 3, 0, 0, 0, 0xA1, 0xB2, 0xC3, 0xD4, 0xFE, 0xFF, 0xFF}))
        << "no byte past the count";
    put32(v2, 15, 0x2000);

    const ByteCells kept = {{1, 2}, 1, {7, 7, 7, 7, 7}};
    g_byteCells = kept;
    ASSERT_TRUE(load_bytes(v2)) << file_.why;
    EXPECT_EQ(read, long(v2.size()));
    EXPECT_EQ(g_byteCells.pair.low, 9);
    EXPECT_EQ(g_byteCells.pair.high, 0x2000);
    EXPECT_EQ(g_byteCells.count, 3u);
    EXPECT_EQ(g_byteCells.bytes[0], 0xA1);
    EXPECT_EQ(g_byteCells.bytes[2], 0xC3);
    EXPECT_EQ(g_byteCells.bytes[3], 0) << "past the count, nothing of the cells before the load";

    // Version 1: the list is empty, the pair takes the fix-up's value.
    g_byteCells = kept;
    ASSERT_TRUE(load_bytes(words({1, 5}))) << file_.why;
    EXPECT_EQ(g_byteCells.pair.low, 5);
    EXPECT_EQ(g_byteCells.pair.high, 1000);
    EXPECT_EQ(g_byteCells.count, 0u);
    for (const uint8_t b : g_byteCells.bytes) EXPECT_EQ(b, 0);

    std::vector<uint8_t> tooMany = v2, fewer = v2, below = v2;
    put32(tooMany, 8, 6);
    fewer.resize(14);  // two of the three bytes
    put32(below, 15, 8);
    const struct {
        const char* name;
        std::vector<uint8_t> payload;
        const char* why;  // nullptr: cut short
        bool stopsTheRead;
    } refusals[] = {
        {"a count past the room", tooMany, "too many bytes", true},
        {"fewer bytes than the count", fewer, nullptr, true},
        {"a pair the check refuses", below, "the high half below the low", false},
    };
    for (const auto& r : refusals) {
        g_byteCells = kept;
        EXPECT_FALSE(load_bytes(r.payload)) << r.name;
        EXPECT_STREQ(file_.why, r.why) << r.name;
        EXPECT_EQ(file_.error, r.stopsTheRead) << r.name;
        EXPECT_EQ(g_byteCells.pair.low, kept.pair.low) << r.name;
        EXPECT_EQ(g_byteCells.pair.high, kept.pair.high) << r.name;
        EXPECT_EQ(g_byteCells.count, kept.count) << r.name;
        EXPECT_EQ(std::memcmp(g_byteCells.bytes, kept.bytes, sizeof kept.bytes), 0) << r.name;
    }
}

TEST(MachineSnapshotHelpers, StringsAreCutToTheirBuffer) {
    const std::string path = scratch::test_file("orvex_strings.bin");
    SnapshotFile out;
    out.f = std::fopen(path.c_str(), "wb+");
    out.limit = 0x7FFFFFFF;
    snap_write_string(out, std::string(300, 'x').c_str());
    std::fclose(out.f);
    SnapshotFile in;
    in.f = std::fopen(path.c_str(), "rb");
    in.limit = 1000;
    char buf[260];
    snap_read_string(in, buf, sizeof buf);
    EXPECT_FALSE(in.error);
    EXPECT_EQ(std::strlen(buf), 259u);
    in.limit = 0;
    snap_read_u32(in);
    EXPECT_TRUE(in.error) << "a read past the chunk's end fails";
    std::fclose(in.f);
}

}  // namespace
