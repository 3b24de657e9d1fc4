// The snapshot container and the machine's chunks: round trip, the chunk
// format, and corrupt files that must be refused without changing the machine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cpu68k/cpu.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/rom.h"
#include "machine/scheduler.h"
#include "machine/snapshot.h"
#include "machine/startup.h"
#include "mfp/mfp.h"
#include "ui/settings.h"

namespace {

std::vector<uint8_t> read_all(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}
void write_all(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}
uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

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

class MachineSnapshot : public ::testing::Test {
protected:
    void SetUp() override {
        machine_init();
        std::memset(g_cartHost, 0xFF, CART_AREA_SIZE);
        machine_power_on();
        dir = ::testing::TempDir();
        // Tests run in parallel processes: one file each.
        path = dir + "orvex_snapshot_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".Orvex";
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
    }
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
    ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true));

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
    EXPECT_EQ(c[1].length, 116u) << "68K!";
    EXPECT_EQ(c[2].length, 312u) << "MFP!";
    EXPECT_EQ(c[3].length, 36u) << "IT! ";
    EXPECT_EQ(c[7].length, 22u) << "SND!";
    EXPECT_EQ(le32(d, c[9].payload), 1u) << "SHOT version";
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
        const char* what;
        std::vector<uint8_t> data;
    };
    std::vector<Corruption> cases;
    cases.push_back({"truncated inside RAM!", std::vector<uint8_t>(good.begin(), good.begin() + long(find("RAM!").payload) + 20)});
    {
        auto d = good;
        d[find("68K!").payload - 8] = 'X';  // unknown tag
        cases.push_back({"unknown tag", d});
    }
    {
        auto d = good;
        const size_t len = find("MFP!").payload - 4;
        d[len + 3] = 0x7F;  // a length past the end of the file
        cases.push_back({"huge chunk length", d});
    }
    {
        auto d = good;
        const size_t block = find("RAM!").payload + 8;  // size, packed, data
        d[block + 4] = 0xFF;
        d[block + 5] = 0xFF;
        d[block + 6] = 0xFF;
        d[block + 7] = 0x7F;  // packed size larger than the file
        cases.push_back({"huge packed size", d});
    }
    {
        auto d = good;
        const size_t data = find("RAM!").payload + 16;
        for (size_t i = 0; i < 64; ++i) d[data + i] ^= 0xA5;
        cases.push_back({"bad LZO data", d});
    }
    {
        auto d = good;
        const size_t p = find("MAIN").payload;
        d[p] = 3;  // a MAIN version from the future
        cases.push_back({"MAIN version 3", d});
    }
    {
        auto d = good;
        const size_t cycle = find("68K!").payload + 4 + 8 * 12 + 8;
        d[cycle + 3] = 0x80;  // a frame cycle position far outside the frame
        cases.push_back({"68K! cycle counter", d});
    }
    {
        auto d = good;
        const size_t p = find("MFP!").payload + 4;
        d[p + MFP_IERB] = 0x20;   // timer C enabled...
        d[p + MFP_TCDCR] = 0x10;  // ...and running
        const size_t periodC = p + 256 + 9 * 4;
        std::memset(&d[periodC], 0, 4);  // with a period of 0
        cases.push_back({"MFP! timer period 0", d});
    }

    for (const Corruption& k : cases) {
        make_state();
        const CpuContext before = g_cpu;
        const uint8_t vr = g_mfpRegs[MFP_VR];
        write_all(path, k.data);
        g_cpu.r[0] = 0xDEADBEEF;  // a value the file does not hold
        EXPECT_FALSE(g_snapshot.SaveOrLoad(path.c_str(), true)) << k.what;
        EXPECT_EQ(g_cpu.r[0], 0xDEADBEEFu) << k.what;
        EXPECT_EQ(g_cpu.r[1], before.r[1]) << k.what;
        EXPECT_EQ(g_cpu.cycleCounter, before.cycleCounter) << k.what;
        EXPECT_EQ(g_mfpRegs[MFP_VR], vr) << k.what;
        EXPECT_EQ(ram_read_word(0x1000 + 2 * 0x100), uint16_t((0x1000 + 2 * 0x100) * 7)) << k.what;
    }
}

TEST_F(MachineSnapshot, EmptyFileLoadsAndChangesNothing) {
    write_all(path, {});
    g_cpu.r[2] = 42;
    EXPECT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true));
    EXPECT_EQ(g_cpu.r[2], 42u);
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

TEST(MachineSnapshotHelpers, StringsAreCutToTheirBuffer) {
    const std::string path = ::testing::TempDir() + "orvex_strings.bin";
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
