// The ROM list, the image loaders and the TOS mapping.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cpu68k/cpu.h"
#include "host/host.h"
#include "machine/memory.h"
#include "machine/rom.h"
#include "machine/startup.h"
#include "tests/cpu_fixture.h"
#include "tests/recorded_boxes.h"
#include "tests/scope_restore.h"
#include "tests/scratch_folder.h"
#include "tests/snapshot_scratch.h"
#include "ui/settings.h"

namespace {

std::string temp(const std::string& name) { return scratch::test_file(name); }

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A TOS image: BRA.S over the header, reset PC at 4, base at 8.
std::vector<uint8_t> tos_image(uint32_t base, size_t size) {
    std::vector<uint8_t> d(size, 0);
    const uint8_t head[12] = {0x60, 0x2E, 0x01, 0x02, uint8_t(base >> 24), uint8_t(base >> 16), uint8_t(base >> 8),
                              0x30, uint8_t(base >> 24), uint8_t(base >> 16), uint8_t(base >> 8), uint8_t(base)};
    std::memcpy(d.data(), head, 12);
    for (size_t i = 12; i < size; ++i) d[i] = uint8_t(i);
    return d;
}

TEST(MachineRomList, AddRecognisesKindsAndRefusesDuplicates) {
    CRomList list;
    write_file(temp("tos_a.img"), {0x60, 0x2E, 0, 0});
    write_file(temp("tos_b.img"), {0x60, 0x1E, 0, 0});
    write_file(temp("cart_app.img"), {0xAB, 0xCD, 0xEF, 0x42});
    write_file(temp("cart_diag.img"), {0xFA, 0x52, 0x23, 0x5F});
    write_file(temp("junk.img"), {1, 2, 3, 4});
    EXPECT_EQ(list.Add(temp("tos_a.img").c_str()), 0);
    EXPECT_EQ(list.Add(temp("tos_b.img").c_str()), 1);
    EXPECT_EQ(list.Add(temp("cart_app.img").c_str()), 2);
    EXPECT_EQ(list.Add(temp("junk.img").c_str()), -1) << "unrecognised kind";
    EXPECT_EQ(list.Add(temp("missing.img").c_str()), -1);
    EXPECT_EQ(list.Add(temp("TOS_A.IMG").c_str()), -1) << "a duplicate regardless of case";
    EXPECT_EQ(list.Add(std::string(300, 'a').c_str()), -1) << "a path that cannot be stored whole";
    EXPECT_EQ(list.GetKind(0), ROM_KIND_TOS);
    EXPECT_EQ(list.GetKind(1), ROM_KIND_TOS);
    EXPECT_EQ(list.GetKind(2), ROM_KIND_APPLICATION);
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetIdAt(0), 2);
    EXPECT_EQ(list.GetIdAt(2), 0);
    EXPECT_EQ(list.GetIdAt(3), -1);
    list.Remove(1);
    EXPECT_EQ(list.Add(temp("cart_diag.img").c_str()), 3) << "ids are never reused";
}

// What the list refuses, it says why: for the user, when a file is added.
TEST(MachineRomList, RefusalsSayWhy) {
    CRomList list;
    write_file(temp("why_tos.img"), {0x60, 0x2E, 0, 0});
    write_file(temp("why_cart.img"), {0xFA, 0x52, 0x23, 0x5F, 1, 2});
    write_file(temp("why_junk.img"), {1, 2, 3, 4});
    write_file(temp("why_two.img"), {0xFA, 0x52});
    ASSERT_EQ(list.Add(temp("why_tos.img").c_str()), 0);
    const std::pair<std::string, const char*> cases[] = {
        {temp("WHY_TOS.IMG"), "it is in the ROM list already"},
        {temp("why_junk.img"), "it has no TOS or cartridge header"},
        {temp("why_two.img"), "the file is too short for a TOS or cartridge header (2 bytes)"},
        {temp("why_missing.img"), "no such file"},
        {std::string(300, 'a'), "the path is longer than 255 characters"},
    };
    for (const auto& [path, reason] : cases) {
        EXPECT_EQ(list.Add(path.c_str()), -1) << path;
        EXPECT_STREQ(rom_last_error(), reason) << path;
    }
    EXPECT_EQ(list.Add(temp("why_cart.img").c_str()), 1);
    EXPECT_STREQ(rom_last_error(), "");
    EXPECT_EQ(rom_check_image(temp("why_cart.img").c_str()), ROM_KIND_DIAGNOSTIC);
}

// Orvex's own boot ROM is told by its tag after a TOS header, as the default
// disk's boot sector tells it: the built ROM is, a TOS image without the tag
// (or with it elsewhere) and a cartridge are not.
TEST(MachineRomList, TheBootRomIsToldByItsTag) {
    std::ifstream built(std::string(ORVEX_BUILD_DIR) + "/OrvexDefault.ROM", std::ios::binary);
    std::vector<uint8_t> boot(64);
    ASSERT_TRUE(built.read(reinterpret_cast<char*>(boot.data()), 64)) << "the build's boot ROM";
    const auto with_tag = [](std::vector<uint8_t> head, size_t at) {
        for (size_t k = 0; k < 4; ++k) head.at(at + k) = uint8_t("ORVX"[k]);
        return head;
    };
    std::vector<uint8_t> tos = tos_image(0xFC0000, 64), cartridge = {0xAB, 0xCD, 0xEF, 0x42};
    cartridge.resize(64);
    const struct {
        const char* what;
        std::vector<uint8_t> head;
        bool bootRom;
    } cases[] = {
        {"the built boot ROM", boot, true},
        {"a TOS image", tos, false},
        {"a TOS image with the tag", with_tag(tos, 0x32), true},
        {"the tag two bytes early", with_tag(tos, 0x30), false},
        {"a cartridge with the tag", with_tag(cartridge, 0x32), false},
    };
    for (const auto& c : cases) EXPECT_EQ(rom_is_boot_rom(c.head.data()), c.bootRom) << c.what;
    EXPECT_FALSE(rom_is_boot_rom(nullptr));
}

TEST(MachineRomList, SetActiveKeepsOneOfEachKind) {
    CRomList list;
    write_file(temp("t1.img"), {0x60, 0x2E, 0, 0});
    write_file(temp("t2.img"), {0x60, 0x2E, 0, 1});
    write_file(temp("c1.img"), {0xAB, 0xCD, 0xEF, 0x42});
    write_file(temp("c2.img"), {0xFA, 0x52, 0x23, 0x5F});
    const int t1 = list.Add(temp("t1.img").c_str()), t2 = list.Add(temp("t2.img").c_str());
    const int c1 = list.Add(temp("c1.img").c_str()), c2 = list.Add(temp("c2.img").c_str());
    list.SetActive(t1);
    list.SetActive(t2);
    EXPECT_FALSE(list.IsActive(t1));
    list.SetActive(t2);
    EXPECT_TRUE(list.IsActive(t2)) << "a TOS entry stays active";
    list.SetActive(c1);
    EXPECT_EQ(list.GetActiveId(1), c1);
    list.SetActive(c2);
    EXPECT_FALSE(list.IsActive(c1));
    EXPECT_TRUE(list.IsActive(t2)) << "a cartridge leaves the TOS alone";
    list.SetActive(c2);
    EXPECT_EQ(list.GetActiveId(1), -1) << "an active cartridge toggles off";
    list.SetActive(c1);
    list.SetActive(999);
    EXPECT_EQ(list.GetActiveId(1), -1);
    EXPECT_EQ(list.GetActiveId(0), t2);
}

// An entry of the settings' ROM list whose file is gone, or is no ROM image
// now, is dropped when the list is loaded, and said, in the list's order,
// naming each file and why; the entries that load keep their order and flag.
TEST(MachineRomList, AnEntryOfTheSettingsThatCannotBeUsedIsSaidWhenTheListIsLoaded) {
    const std::string a = temp("a.img"), b = temp("b.img"), c = temp("c.img");
    for (const std::string& path : {a, b, c}) write_file(path, tos_image(0xFC0000, 1024));
    g_romList.Clear();
    for (const std::string& path : {c, b, a}) g_romList.Add(path.c_str());
    g_romList.SetActive(g_romList.GetIdAt(0));
    cfg_save();
    g_romList.Clear();
    const TosFileSpoiled& gone = TOS_FILE_SPOILED[0];
    const TosFileSpoiled& text = TOS_FILE_SPOILED[1];
    spoil_tos_file(b, gone);
    spoil_tos_file(c, text);
    // The backend and the list as every other test has them, however this one ends.
    AtScopeEnd putBack([] {
        host_select_backend(&g_headlessBackend);
        g_romList.Clear();
    });
    host_select_backend(box_recording_backend());
    recorded_boxes().clear();
    cfg_load();
    EXPECT_EQ(recorded_boxes(),
              std::vector<std::string>{"Orvex v1.20|The ROM image " + b + " is dropped from the ROM list: " +
                                       gone.reason + ".\nThe ROM image " + c + " is dropped from the ROM list: " +
                                       text.reason + "."});
    ASSERT_EQ(g_romList.GetCount(), 1);
    EXPECT_STREQ(g_romList.GetPath(g_romList.GetIdAt(0)), a.c_str());
    EXPECT_EQ(g_romList.GetActiveId(0), g_romList.GetIdAt(0));
    // A list that loads whole says nothing.
    cfg_save();
    g_romList.Clear();
    recorded_boxes().clear();
    cfg_load();
    EXPECT_TRUE(recorded_boxes().empty());
    EXPECT_EQ(g_romList.GetCount(), 1);
}

TEST(MachineRomLoader, OddSizedFileInWordOrder) {
    write_file(temp("five.img"), {0xB0, 0xB1, 0xB2, 0xB3, 0xB4});
    uint8_t area[8];
    std::memset(area, 0xEE, sizeof area);
    EXPECT_EQ(machine_load_rom_file(temp("five.img").c_str(), area, sizeof area), 5);
    const uint8_t want[8] = {0xB1, 0xB0, 0xB3, 0xB2, 0xEE, 0xB4, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(area, want, 8), 0);
    // An area of an odd size takes its whole words: no byte lands past it.
    write_file(temp("nine.img"), {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8});
    std::memset(area, 0xEE, sizeof area);
    EXPECT_EQ(machine_load_rom_file(temp("nine.img").c_str(), area, 7), 6);
    const uint8_t cut[8] = {0xC1, 0xC0, 0xC3, 0xC2, 0xC5, 0xC4, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(area, cut, 8), 0);
    EXPECT_EQ(machine_load_rom_file(temp("missing.img").c_str(), area, sizeof area), -1);
    EXPECT_EQ(machine_load_rom_file(scratch::test_folder().c_str(), area, sizeof area), -1) << "a directory";
}

class MachineTos : public CpuFixture {};

TEST_F(MachineTos, ImageIsMappedAtItsBase) {
    write_file(temp("tos_e0.img"), tos_image(0xE00000, 256 * 1024));
    rom_load_tos(temp("tos_e0.img").c_str());
    ASSERT_TRUE(g_tosLoaded);
    EXPECT_EQ(cpu_debug_read_word(0xE00000), 0x602Eu);
    code({0x4A79, 0x00FC, 0x0000});  // TST.W $FC0000: no memory answers there now
    run(4);
    EXPECT_EQ(g_cpu.pc, HANDLER) << "the old range ends a read in a bus error";
    EXPECT_EQ(peek_long(4), 0x00E00030u) << "the reset PC at address 4";
    EXPECT_STREQ(g_tosPath, temp("tos_e0.img").c_str());

    write_file(temp("tos_fc.img"), tos_image(0xFC0000, 192 * 1024));
    rom_load_tos(temp("tos_fc.img").c_str());
    EXPECT_EQ(cpu_debug_read_word(0xFC000C), 0x0C0Du);
    EXPECT_EQ(g_readWordList[1].high, 0xFEFFFFu);
    EXPECT_EQ(cpu_reset(), 0);
    EXPECT_EQ(g_cpu.pc, 0xFC0030u);
}

// A TOS image must place itself above RAM and below the I/O area and start
// the processor on a word of its own; anything else is refused with its
// reason and changes nothing.
TEST_F(MachineTos, UnusableImagesChangeNothingAndSayWhy) {
    write_file(temp("tos_fc2.img"), tos_image(0xFC0000, 1024));
    rom_load_tos(temp("tos_fc2.img").c_str());
    ASSERT_TRUE(g_tosLoaded);
    EXPECT_STREQ(rom_last_error(), "");
    EXPECT_EQ(rom_check_image(temp("tos_fc2.img").c_str()), ROM_KIND_TOS);
    const MemRegion before = g_readWordList[1];
    const std::string path = g_tosPath;
    auto with_pc = [](std::vector<uint8_t> d, uint32_t pc) {
        for (int i = 0; i < 4; ++i) d[4 + size_t(i)] = uint8_t(pc >> (24 - 8 * i));
        return d;
    };
    std::vector<std::pair<std::string, const char*>> bad;  // path, words of the reason
    auto add = [&](const char* name, const std::vector<uint8_t>& data, const char* reason) {
        write_file(temp(name), data);
        bad.emplace_back(temp(name), reason);
    };
    add("empty.img", {}, "empty");
    add("short.img", {0x60, 0x2E, 0, 0, 0, 0}, "too short");
    add("odd_base.img", tos_image(0xFC0001, 64), "odd");
    add("ram_base.img", tos_image(0x001000, 64), "not in the ROM space");
    add("io_base.img", tos_image(0xFF8000, 64), "not in the ROM space");
    add("end_marker.img", tos_image(0xFFFFFFFF, 64), "odd");
    add("header_only.img", tos_image(0xFC0000, 48), "outside the image");
    add("twelve.img", tos_image(0xFC0000, 12), "outside the image");
    add("pc_below.img", with_pc(tos_image(0xFC0000, 1024), 0xFB0000), "outside the image");
    add("pc_past.img", with_pc(tos_image(0xFC0000, 1024), 0xFC0400), "outside the image");
    add("pc_odd.img", with_pc(tos_image(0xFC0000, 1024), 0xFC0031), "odd");
    std::vector<uint8_t> noHeader = tos_image(0xFC0000, 1024);
    noHeader[0] = 0x4E, noHeader[1] = 0x71;  // a NOP where the branch over the header goes
    add("no_header.img", noHeader, "it has no TOS or cartridge header");
    const std::string fifo = temp("tos_fifo");
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    bad.emplace_back(fifo, "FIFO");
    bad.emplace_back("/dev/zero", "device");
    bad.emplace_back(scratch::test_folder(), "folder");
    bad.emplace_back(temp("no_such_tos.img"), "no such file");
    // A real image whose path is longer than the TOS path holds: cut, it would name another file.
    std::string deep = scratch::test_folder();
    while (deep.size() < sizeof g_tosPath) deep += "/" + std::string(60, 'd');
    std::filesystem::create_directories(deep);
    write_file(deep + "/tos.img", tos_image(0xFC0000, 1024));
    ASSERT_TRUE(std::filesystem::is_regular_file(deep + "/tos.img")) << "a real image";
    bad.emplace_back(deep + "/tos.img", "the path is longer than 259 characters");
    for (const auto& [file, reason] : bad) {
        // The check made before a file is added to the ROM list refuses what the loader would.
        EXPECT_EQ(rom_check_image(file.c_str()), -1) << file;
        EXPECT_NE(std::strstr(rom_last_error(), reason), nullptr) << file << ": " << rom_last_error();
        rom_load_tos(file.c_str());
        EXPECT_FALSE(g_tosLoaded) << file;
        EXPECT_NE(std::strstr(rom_last_error(), reason), nullptr) << file << ": " << rom_last_error();
        EXPECT_EQ(g_readWordList[1].low, before.low) << file;
        EXPECT_EQ(g_readWordList[1].high, before.high) << file;
        EXPECT_EQ(g_tosPath, path) << file;
        EXPECT_EQ(cpu_debug_read_word(0xFC0000), 0x602Eu) << "the old image stays in place: " << file;
    }
    // A cartridge is listed as one, but it is no TOS to load.
    std::vector<uint8_t> cartridge = tos_image(0xFC0000, 1024);
    cartridge[0] = 0xAB, cartridge[1] = 0xCD, cartridge[2] = 0xEF, cartridge[3] = 0x42;
    write_file(temp("cartridge.img"), cartridge);
    rom_load_tos(temp("cartridge.img").c_str());
    EXPECT_FALSE(g_tosLoaded);
    EXPECT_STREQ(rom_last_error(), "it is a cartridge image, not a TOS image");
    EXPECT_EQ(g_tosPath, path);
    uint8_t area[16];
    for (const char* file : {fifo.c_str(), "/dev/zero"}) {
        EXPECT_EQ(machine_load_rom_file(file, area, sizeof area), -1) << "a cartridge from " << file;
        EXPECT_NE(std::strstr(rom_last_error(), "not a regular file"), nullptr) << rom_last_error();
    }
    std::remove(fifo.c_str());
}

// Each load fills the whole ROM area first: a smaller image leaves no byte of
// a larger one behind it.
TEST_F(MachineTos, SmallerImageLeavesNothingOfTheLargerOne) {
    write_file(temp("tos_large.img"), tos_image(0xE00000, 256 * 1024));
    rom_load_tos(temp("tos_large.img").c_str());
    ASSERT_TRUE(g_tosLoaded);
    write_file(temp("tos_small.img"), tos_image(0xFC0000, 1024));
    rom_load_tos(temp("tos_small.img").c_str());
    ASSERT_TRUE(g_tosLoaded);
    size_t stale = 0;
    for (uint32_t i = 1024; i < ROM_AREA_SIZE; ++i) stale += g_romHost[i] != 0xFF;
    EXPECT_EQ(stale, 0u);
}

// An image larger than the ROM area loads its first 256 KB, as it always has,
// and the note names the file and its size; one that fits has nothing to
// say. A reset address past the loaded part is refused as before, and a
// refusal leaves no note of an earlier image behind.
TEST_F(MachineTos, AnImageLargerThanTheRomAreaLoadsItsFirst256KbAndSaysSo) {
    struct Case {
        size_t size;
        const char* said;  // words of the note, or none
    };
    const Case cases[] = {
        {192 * 1024, nullptr},
        {256 * 1024, nullptr},
        {256 * 1024 + 1, "is 262145 bytes, more than the 256 KB of the ROM area"},  // one stray byte
        {256 * 1024 + 2, "is 262146 bytes, more than the 256 KB of the ROM area"},
        {512 * 1024, "is 524288 bytes (512 KB), more than the 256 KB of the ROM area"},
        {1024 * 1024, "is 1048576 bytes (1024 KB), more than the 256 KB of the ROM area"},
    };
    for (const Case& c : cases) {
        const std::string file = temp("tos_" + std::to_string(c.size) + ".img");
        const std::vector<uint8_t> image = tos_image(0xE00000, c.size);
        write_file(file, image);
        rom_load_tos(file.c_str());
        ASSERT_TRUE(g_tosLoaded) << c.size;
        const size_t loaded = std::min<size_t>(c.size, ROM_AREA_SIZE);
        EXPECT_EQ(g_readWordList[1].high, 0xE00000u + loaded - 1) << c.size;
        EXPECT_EQ(cpu_debug_read_word(uint32_t(0xE00000 + loaded - 2)),
                  uint32_t(image[loaded - 2]) << 8 | image[loaded - 1]) << c.size;
        const std::string note = rom_cut_note("TOS.IMG", g_tosFileSize);
        if (!c.said) {
            EXPECT_EQ(note, "") << c.size;
            continue;
        }
        EXPECT_EQ(note.rfind("TOS.IMG ", 0), 0u) << note;
        EXPECT_NE(note.find(c.said), std::string::npos) << note;
        EXPECT_NE(note.find("only its first 256 KB are loaded, so a TOS whose code runs past the first 256 KB fails."),
                  std::string::npos)
            << note;
        uint64_t checked = 0;
        EXPECT_EQ(rom_check_image(file.c_str(), &checked), ROM_KIND_TOS);
        EXPECT_EQ(rom_cut_note("TOS.IMG", checked), note) << "the check before Add reads the same";
    }
    std::vector<uint8_t> past = tos_image(0xE00000, 512 * 1024);
    past[5] = 0xE4;  // the reset address 0xE40030, in the part that is not loaded
    write_file(temp("tos_pc_past.img"), past);
    uint64_t checked = 1;
    EXPECT_EQ(rom_check_image(temp("tos_pc_past.img").c_str(), &checked), -1);
    rom_load_tos(temp("tos_pc_past.img").c_str());
    EXPECT_FALSE(g_tosLoaded);
    EXPECT_NE(std::strstr(rom_last_error(), "the reset address 0xE40030 lies outside the image (0xE00000-0xE3FFFF)"),
              nullptr)
        << rom_last_error();
    EXPECT_EQ(rom_cut_note("TOS.IMG", checked), "") << "a refused file has no size to tell of";
}

TEST_F(MachineTos, ImageNeverReachesTheIoArea) {
    write_file(temp("tos_big.img"), tos_image(0xFC0000, 256 * 1024));
    rom_load_tos(temp("tos_big.img").c_str());
    ASSERT_TRUE(g_tosLoaded);
    EXPECT_EQ(g_readByteList[1].high, 0xFF7FFFu);
}

}  // namespace
