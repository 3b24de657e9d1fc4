// Bounded, seeded mutation of TOS and cartridge images: cuts at many lengths,
// the header's reset address and base set to hostile values, random bytes.
// A refused TOS image leaves the ROM and its mapping as they were and says
// why; an accepted one has a header that can run, and does run. A cartridge
// is placed word for word within its area, however long the file.
#include <gtest/gtest.h>

#include <string>

#include "cpu68k/cpu.h"
#include "floppy/disk_drive.h"
#include "floppy_test_support.h"
#include "fuzz_mutator.h"
#include "headless_boot.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/rom.h"
#include "machine/startup.h"
#include "ui/settings.h"

using namespace fuzz_test;
using floppy_test::TempDir;
using floppy_test::read_file;
using floppy_test::write_file;

namespace {

uint32_t be32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// What a TOS load may change: the image, its mapping and the reset vectors.
struct RomState {
    Bytes rom, vectors;
    uint32_t low, high;
    std::string path;
    bool operator==(const RomState&) const = default;
};

RomState rom_state() {
    const FetchRegion& fetch = g_cpu.supervisorMap.fetch[1];
    return {Bytes(g_romHost, g_romHost + ROM_AREA_SIZE), Bytes(g_ramHost, g_ramHost + 8), fetch.low, fetch.high,
            g_tosPath};
}

class RomFuzz : public ::testing::Test {
protected:
    void SetUp() override {
        good = build_file("OrvexDefault.ROM");
        seed = read_file(good);
        ASSERT_GT(seed.size(), 0x100u);
        headless_start({.ramSizeIndex = 0});  // each case loads its own ROM
    }
    void TearDown() override { headless_shutdown(); }

    // Loads one image; a refusal must change nothing, an accepted image must
    // have a header that can start and must run a few frames (or halt).
    void try_rom(const Bytes& input, const std::string& what) {
        SCOPED_TRACE(what);
        fuzz_dump(input);
        rom_load_tos(good.c_str());
        ASSERT_TRUE(g_tosLoaded);
        const RomState before = rom_state();
        const std::string path = dir.file("input.rom");
        ASSERT_TRUE(write_file(path, input));
        // The check before an image is listed reads it without placing it, and
        // agrees with the loader about every file with a TOS header.
        const int32_t kind = rom_check_image(path.c_str());
        EXPECT_TRUE(rom_state() == before) << "the check changed the ROM";
        rom_load_tos(path.c_str());
        if (input.size() >= 2 && input[0] == 0x60 && (input[1] == 0x2E || input[1] == 0x1E)) {
            EXPECT_EQ(kind == ROM_KIND_TOS, g_tosLoaded == 1);
        }
        if (!g_tosLoaded) {
            EXPECT_STRNE(rom_last_error(), "") << "a refusal says why";
            EXPECT_TRUE(rom_state() == before) << "a refused image changed the ROM";
            return;
        }
        ++accepted;
        ASSERT_GE(input.size(), 12u);
        const uint32_t base = be32(input, 8), pc = be32(input, 4) & 0xFFFFFF;
        EXPECT_EQ(base & 1, 0u);
        EXPECT_GE(base, 0x400000u);
        EXPECT_EQ(pc & 1, 0u);
        EXPECT_GE(pc, base) << "the reset address lies in the image";
        EXPECT_LT(pc - base, input.size()) << "the reset address lies in the image";
        if (runs++ < 24) {
            machine_power_on();
            machine_set_state(STATE_RUNNING);
            const uint64_t first = g_frameNumber;
            for (int steps = 0; g_frameNumber - first < 3 && g_emulationState == STATE_RUNNING && steps < 12; ++steps)
                machine_step();
            EXPECT_TRUE(g_frameNumber - first == 3 || g_emulationState != STATE_RUNNING)
                << "the machine neither ran nor stopped";
            machine_set_state(STATE_UI);
        }
    }

    TempDir dir;
    std::string good;
    Bytes seed;
    int accepted = 0, runs = 0;
};

}  // namespace

TEST_F(RomFuzz, TosImagesCutAtManyLengths) {
    for (size_t n : cut_lengths(seed.size(), 64, 24, {0x30, 0x100})) try_rom(Bytes(seed.begin(), seed.begin() + long(n)), "cut at " + std::to_string(n));
    // Longer than the ROM area: cut to it.
    Bytes longer = seed;
    longer.resize(ROM_AREA_SIZE + 3, 0x4E);
    try_rom(longer, "longer than the ROM area");
    EXPECT_GT(accepted, 0);
}

TEST_F(RomFuzz, TosHeaderFields) {
    const std::vector<Field> fields = {
        {0, 4, true, "first long"}, {4, 4, true, "reset address"}, {8, 4, true, "base"}, {8, 1, true, "base top byte"}};
    for_each_field_edit(seed, fields, [&](const Bytes& b, const std::string& what) { try_rom(b, what); });
    // A reset address at the last word of the image, and one past it.
    Bytes edge = seed;
    const uint32_t base = be32(seed, 8);
    set_field(edge, {4, 4, true, ""}, base + uint32_t(seed.size()) - 2);
    try_rom(edge, "reset at the last word");
    set_field(edge, {4, 4, true, ""}, base + uint32_t(seed.size()));
    try_rom(edge, "reset past the end");
}

TEST_F(RomFuzz, TosRandomEdits) {
    Rng rng(0x7055);
    for (int i = 0; i < 60 * fuzz_scale(); ++i) {
        try_rom(mutate(seed, rng, 64), "edit #" + std::to_string(i));
        if (HasFatalFailure()) return;
    }
}

TEST_F(RomFuzz, Cartridges) {
    // An application cartridge: the magic, then one program header.
    Bytes cart(4096);
    Rng rng(0xCA27);
    for (auto& b : cart) b = rng.byte();
    const uint8_t magic[] = {0xAB, 0xCD, 0xEF, 0x42};
    std::copy(magic, magic + 4, cart.begin());
    std::vector<Bytes> inputs;
    for (size_t n : cut_lengths(cart.size(), 16, 16)) inputs.push_back(Bytes(cart.begin(), cart.begin() + long(n)));
    for (size_t n : {size_t(CART_AREA_SIZE) - 1, size_t(CART_AREA_SIZE), size_t(CART_AREA_SIZE) + 1,
                     size_t(CART_AREA_SIZE) + 4097}) {
        Bytes big(n);
        for (auto& b : big) b = rng.byte();
        inputs.push_back(big);
    }
    for (int i = 0; i < 20; ++i) inputs.push_back(mutate(cart, rng, 64));
    for (const Bytes& input : inputs) {
        SCOPED_TRACE("cartridge of " + std::to_string(input.size()) + " bytes");
        const std::string path = dir.file("cart.img");
        ASSERT_TRUE(write_file(path, input));
        std::memset(g_cartHost, 0x5A, CART_AREA_SIZE);
        const int32_t placed = machine_load_rom_file(path.c_str(), g_cartHost, CART_AREA_SIZE);
        // The area keeps an even count when the file fills it.
        const size_t expected = input.size() >= CART_AREA_SIZE ? CART_AREA_SIZE : input.size();
        ASSERT_EQ(placed, int32_t(expected));
        bool same = true;
        for (size_t k = 0; k < expected && same; ++k) same = g_cartHost[k ^ 1] == input[k];
        EXPECT_TRUE(same) << "the area holds the file's words";
        for (size_t k = expected + (expected & 1); k < CART_AREA_SIZE && same; ++k) same = g_cartHost[k] == 0x5A;
        EXPECT_TRUE(same) << "nothing placed past the file";
    }
    std::memset(g_cartHost, 0xFF, CART_AREA_SIZE);
}
