// orvex-run as a script uses it: inputs that are no regular file are refused
// before anything could wait on them, a refused file says why (naming it
// once), a disk may be a member of an archive, and an output that cannot be
// written fails the run, as does one with an empty name or onto an input of
// the run. No save removes a file of the user's. Each run has a time limit,
// so an open that blocks shows as a failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "floppy_test_support.h"
#include "machine/output_file.h"
#include "output_target_support.h"
#include "snapshot_scratch.h"
#include "zip_test_support.h"

using namespace floppy_test;

namespace {


const std::string kTool = std::string(ORVEX_TOOLS_DIR) + "/orvex-run";
const std::string kMkdisk = std::string(ORVEX_TOOLS_DIR) + "/orvex-mkdisk";
const std::string kRom = std::string(ORVEX_BUILD_DIR) + "/OrvexDefault.ROM";
const std::string kDisk = std::string(ORVEX_BUILD_DIR) + "/OrvexDefault.ST";
// Writes sectors 2-4 of track 0 and formats track 1 of side 0 of drive A.
const std::string kWriter = std::string(ORVEX_PROGRAMS_DIR) + "/floppy_write.rom";

// A double-sided disk of three tracks of nine sectors, and what floppy_write.rom leaves on it.
const Geometry kGeometry{3, 2, 9};
Bytes small_disk(uint32_t seed) {
    Bytes img = make_sector_image(kGeometry, seed);
    set_boot_sector(img, 9, 2, 3 * 2 * 9);
    return img;
}
Bytes after_writer(Bytes img) {
    for (uint32_t i = 0; i < 1536; ++i) img[sector_offset(kGeometry, 0, 0, 2) + i] = uint8_t(i * 7 + 3);
    for (int s = 1; s <= 9; ++s)
        for (int k = 0; k < 512; ++k) img[sector_offset(kGeometry, 1, 0, s) + size_t(k)] = uint8_t((s * 16 + k) & 0x7F);
    return img;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct ToolRun {
    int status;  // the exit code, 124 when the time limit stopped it, -1 on a signal
    std::string err;
};

ToolRun run_tool(const TempDir& dir, const std::string& args, const std::string& tool = kTool, int seconds = 60) {
    const std::string errPath = dir.file("stderr.txt");
    const std::string cmd =
        "timeout -s KILL " + std::to_string(seconds) + " " + tool + " " + args + " >/dev/null 2>" + errPath;
    const int st = std::system(cmd.c_str());
    const Bytes err = read_file(errPath);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, std::string(err.begin(), err.end())};
}

// A run whose output is refused: the reason, said before the run starts.
struct RefusedOutput {
    std::string args, output, what, why;
};

// Each case's run stops with the reason before its first frame, and every one
// of `inputs` keeps its content.
void expect_outputs_refused(const TempDir& dir, const std::vector<RefusedOutput>& cases,
                            const std::vector<std::string>& inputs) {
    for (const RefusedOutput& c : cases) {
        std::vector<Bytes> before;
        for (const std::string& path : inputs) before.push_back(read_file(path));
        const ToolRun r = run_tool(dir, c.args + " --frames 2 --save-disk");
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find("cannot write the " + c.what + " " + c.output + ": " + c.why), std::string::npos)
            << c.args << "\n" << r.err;
        EXPECT_EQ(r.err.find("frames "), std::string::npos) << "refused before the run: " << r.err;
        for (size_t i = 0; i < inputs.size(); ++i)
            EXPECT_EQ(read_file(inputs[i]), before[i]) << c.args << ": " << inputs[i];
    }
}

class OrvexRun : public ::testing::Test {
protected:
    void SetUp() override {
        fifo = dir.file("fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        folder = dir.file("folder");
        std::filesystem::create_directory(folder);
    }
    TempDir dir;
    std::string fifo, folder;
};

}  // namespace

TEST_F(OrvexRun, InputsThatAreNoRegularFileAreRefusedWithoutWaiting) {
    struct Case {
        const char* option;
        const std::string* path;
        const char* why;
    };
    const std::string zero = "/dev/zero";
    const Case cases[] = {
        {"--rom", &fifo, "is a FIFO"},           {"--rom", &zero, "is a device"},
        {"--rom", &folder, "is a folder"},       {"--disk", &fifo, "is a FIFO"},
        {"--disk", &zero, "is a device"},        {"--disk", &folder, "is a folder"},
        {"--cart", &fifo, "is a FIFO"},          {"--cart", &zero, "is a device"},
        {"--snapshot-load", &fifo, "is a FIFO"}, {"--snapshot-load", &zero, "is a device"},
        {"--snapshot-load", &folder, "is a folder"},
    };
    for (const Case& c : cases) {
        const std::string option = c.option;
        const std::string args = option == "--rom" ? "--rom " + *c.path : "--rom " + kRom + " " + option + " " + *c.path;
        const ToolRun r = run_tool(dir, args + " --frames 1");
        EXPECT_EQ(r.status, 2) << args << "\n" << r.err;
        EXPECT_NE(r.err.find(*c.path + ": " + c.why), std::string::npos) << args << "\n" << r.err;
    }
}

TEST_F(OrvexRun, ARefusedFileSaysWhy) {
    const std::string junk = dir.file("junk.st");
    ASSERT_TRUE(write_file(junk, Bytes(700, 0x5A)));
    const std::string shortRom = dir.file("short.rom");
    Bytes rom = read_file(kRom);
    ASSERT_GT(rom.size(), 64u);
    rom.resize(20);
    ASSERT_TRUE(write_file(shortRom, rom));
    struct Case {
        std::string args, what, file;
    } cases[] = {
        {"--rom " + kRom + " --disk " + junk, "not a usable disk image " + junk + ": ", junk},
        {"--rom " + shortRom, "not a usable TOS image " + shortRom + ": ", shortRom},
        {"--rom " + kRom + " --snapshot-load " + junk, "the snapshot " + junk + " ", junk},
    };
    for (const Case& c : cases) {
        const ToolRun r = run_tool(dir, c.args + " --frames 1");
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.err;
        const size_t at = r.err.find(c.what);
        ASSERT_NE(at, std::string::npos) << c.args << "\n" << r.err;
        const std::string reason = r.err.substr(at + c.what.size());
        EXPECT_NE(reason.find_first_not_of(" \n"), std::string::npos) << "a reason follows: " << r.err;
        EXPECT_EQ(count_of(r.err, c.file), 1u) << "the file is named once: " << r.err;
    }
}

// A TOS image larger than the ROM area runs on its first 256 KB, and the run
// says so, naming the file as given and its size; one that fits says nothing
// of it. Orvex's boot ROM padded to 512 KB still boots: its code lies in the
// part loaded.
TEST_F(OrvexRun, AnImageLargerThanTheRomAreaRunsCutAndTheRunSaysSo) {
    Bytes rom = read_file(kRom);
    ASSERT_GT(rom.size(), 64u);
    rom.resize(256 * 1024, 0);
    const std::string fits = dir.file("rom256.img"), large = dir.file("rom512.img");
    ASSERT_TRUE(write_file(fits, rom));
    rom.resize(512 * 1024, 0);
    ASSERT_TRUE(write_file(large, rom));
    const ToolRun whole = run_tool(dir, "--rom " + fits + " --frames 2");
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.err.find("ROM area"), std::string::npos) << whole.err;
    const ToolRun cut = run_tool(dir, "--rom " + large + " --frames 2");
    EXPECT_EQ(cut.status, 0) << cut.err;
    EXPECT_NE(cut.err.find("orvex-run: " + large +
                           " is 524288 bytes (512 KB), more than the 256 KB of the ROM area: only its first 256 KB "
                           "are loaded, so a TOS whose code runs past the first 256 KB fails.\n"),
              std::string::npos)
        << cut.err;
}

// A cartridge too short for a header is refused with the reason the ROM list
// gives for it.
TEST_F(OrvexRun, ACartridgeTooShortForAHeaderIsRefused) {
    const struct {
        Bytes file;
        const char* why;
    } cases[] = {
        {{}, "the file is empty"},
        {{0xAB}, "the file is too short for a TOS or cartridge header (1 bytes)"},
        {{0xAB, 0xCD, 0xEF}, "the file is too short for a TOS or cartridge header (3 bytes)"},
        {{0x60, 0x2E, 0x00}, "the file is too short for a TOS header (3 bytes)"},
    };
    const std::string cart = dir.file("short.cart");
    for (const auto& c : cases) {
        ASSERT_TRUE(write_file(cart, c.file));
        const ToolRun r = run_tool(dir, "--rom " + kRom + " --cart " + cart + " --frames 1");
        EXPECT_EQ(r.status, 2) << c.file.size() << " bytes\n" << r.err;
        EXPECT_NE(r.err.find("not a usable cartridge image " + cart + ": " + c.why), std::string::npos) << r.err;
    }
    ASSERT_TRUE(write_file(cart, Bytes{0xAB, 0xCD, 0xEF, 0x42}));
    EXPECT_EQ(run_tool(dir, "--rom " + kRom + " --cart " + cart + " --frames 1").status, 0);
}

// An output with an empty name would write nothing: refused, before the run.
TEST_F(OrvexRun, AnEmptyOutputNameIsRefused) {
    for (const char* option : {"--snapshot-save", "--screenshot", "--wav"}) {
        const ToolRun r = run_tool(dir, "--rom " + kRom + " --frames 1 " + option + " ''");
        EXPECT_EQ(r.status, 2) << option << "\n" << r.err;
        EXPECT_NE(r.err.find(std::string(option) + " takes a file name"), std::string::npos) << r.err;
    }
}

// An output whose file is an input of the same run (the disk in the drive,
// the TOS or cartridge image, the snapshot loaded), by its name, a link or
// another hard link, is refused with the reason before the run; the input
// stays as it was.
TEST_F(OrvexRun, AnOutputOntoAnInputOfTheRunIsRefused) {
    const std::string disk = dir.file("d.st"), rom = dir.file("c.rom"), cart = dir.file("cart.img"),
                      snap = dir.file("s.Orvex"), linked = dir.file("other-name.st"), link = dir.file("link.rom");
    ASSERT_TRUE(write_file(disk, small_disk(34)));
    ASSERT_TRUE(write_file(rom, read_file(kRom)));
    ASSERT_TRUE(write_file(cart, Bytes{0xAB, 0xCD, 0xEF, 0x42, 0, 0, 0, 0}));
    ASSERT_EQ(::link(disk.c_str(), linked.c_str()), 0);
    std::filesystem::create_symlink(rom, link);
    ASSERT_EQ(run_tool(dir, "--rom " + kRom + " --frames 2 --snapshot-save " + snap).status, 0);
    expect_outputs_refused(dir, {
        {"--rom " + kRom + " --disk " + disk + " --snapshot-save " + disk, disk, "snapshot",
         "it is the disk in drive A"},
        {"--rom " + kRom + " --disk " + disk + " --screenshot " + disk, disk, "screenshot", "it is the disk in drive A"},
        {"--rom " + kRom + " --disk " + disk + " --wav " + linked, linked, "sound", "it is the disk in drive A"},
        {"--rom " + rom + " --wav " + rom, rom, "sound", "it is the TOS image"},
        {"--rom " + rom + " --screenshot " + link, link, "screenshot", "it is the TOS image"},
        {"--rom " + kRom + " --cart " + cart + " --snapshot-save " + cart, cart, "snapshot",
         "it is the cartridge image"},
        {"--rom " + kRom + " --snapshot-load " + snap + " --snapshot-save " + snap, snap, "snapshot",
         "it is the snapshot being loaded"},
    }, {disk, rom, cart, snap});
}

// Files of the user's beside an output whose names look like a temporary
// file of old (".NAME." and six letters or digits) or of ours with another
// owner are none of a save's business: every kind of output leaves them.
TEST_F(OrvexRun, NoSaveRemovesAFileOfTheUsers) {
    const std::string disk = dir.file("disk.st"), shot = dir.file("shot.ppm"), wav = dir.file("sound.wav"),
                      snap = dir.file("state.Orvex"), made = dir.file("made.st");
    ASSERT_TRUE(write_file(disk, small_disk(35)));
    const struct {
        std::string output, args, tool;
    } cases[] = {
        {shot, "--rom " + kRom + " --frames 2 --screenshot " + shot, kTool},
        {wav, "--rom " + kRom + " --frames 2 --wav " + wav, kTool},
        {snap, "--rom " + kRom + " --frames 2 --snapshot-save " + snap, kTool},
        {disk, "--rom " + kWriter + " --frames 300 --save-disk --disk " + disk, kTool},
        {made, made, kMkdisk},
    };
    for (const auto& c : cases) {
        const std::filesystem::path out(c.output);
        const std::string folder = out.parent_path().string() + "/.", name = out.filename().string();
        std::vector<std::string> mine;
        for (const char* tail : {"backup", "Notes1", "zzzzzz", "Ab3dE9"}) mine.push_back(folder + name + "." + tail);
        for (const std::string& m : mine) ASSERT_TRUE(write_file(m, Bytes{'m', 'i', 'n', 'e'}));
        const ToolRun r = run_tool(dir, c.args, c.tool);
        EXPECT_EQ(r.status, 0) << c.args << "\n" << r.err;
        for (const std::string& m : mine) EXPECT_EQ(read_file(m), (Bytes{'m', 'i', 'n', 'e'})) << m;
        EXPECT_GT(std::filesystem::file_size(c.output), 40u) << c.args;
    }
}

// A disk image that holds more than the disk it declares is saved beside it,
// and the run says so; the image stays whole.
TEST_F(OrvexRun, ALongImageIsSavedBesideItAndTheRunSaysSo) {
    const Geometry six{6, 2, 9};
    Bytes img = make_sector_image(six, 36);
    set_boot_sector(img, 9, 2, 3 * 2 * 9);
    Bytes msa = make_msa(img, six);
    msa[9] = 2;  // tracks 0-2 of the six it holds
    const std::string disk = dir.file("long.msa"), beside = dir.file("long-1.msa");
    ASSERT_TRUE(write_file(disk, msa));
    const ToolRun r = run_tool(dir, "--rom " + kWriter + " --frames 300 --save-disk --disk " + disk);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("The disk in drive A was saved as " + beside + ", not over " + disk + ": it holds "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(disk), msa);
    const Bytes three(img.begin(), img.begin() + long(3 * 2 * 9 * 512));
    int32_t type = -1;
    EXPECT_EQ(image_sectors(beside, &type), after_writer(three));
    EXPECT_EQ(type, DISK_IMAGE_MSA);
}

// An output with other hard links is replaced under the name given; the run
// says that the other names keep what they held.
TEST_F(OrvexRun, AnOutputsOtherHardLinksKeepTheirContentAndTheRunSaysSo) {
    for (const char* option : {"--screenshot", "--wav", "--snapshot-save"}) {
        const std::string out = dir.file(std::string("out") + option), other = dir.file(std::string("other") + option);
        ASSERT_TRUE(write_file(out, Bytes{'o', 'l', 'd'}));
        ASSERT_EQ(::link(out.c_str(), other.c_str()), 0);
        const ToolRun r = run_tool(dir, "--rom " + kRom + " --frames 2 " + option + " " + out);
        EXPECT_EQ(r.status, 0) << option << "\n" << r.err;
        EXPECT_NE(r.err.find("the other names (hard links) of " + out + " keep the earlier content"), std::string::npos)
            << r.err;
        EXPECT_EQ(read_file(other), (Bytes{'o', 'l', 'd'})) << option;
        EXPECT_GT(std::filesystem::file_size(out), 40u) << option;
    }
}

// orvex-mkdisk reads its boot sector and writes its image the same way.
TEST_F(OrvexRun, MkdiskRefusesWhatIsNoRegularFileWithoutWaiting) {
    const std::string image = dir.file("new.st");
    const struct {
        std::string args, why;
    } cases[] = {
        {"--boot " + fifo + " " + image, "is a FIFO"},
        {"--boot " + folder + " " + image, "is a folder"},
        {fifo, "is a FIFO"},
        {folder, "is a folder"},
    };
    for (const auto& c : cases) {
        const ToolRun r = run_tool(dir, c.args, kMkdisk);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << c.args << "\n" << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(image));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_EQ(run_tool(dir, image, kMkdisk).status, 0);
    EXPECT_EQ(std::filesystem::file_size(image), 80u * 2 * 9 * 512);
}

// orvex-mkdisk makes a new disk: whatever holds its name (a disk, a source
// file named by a slip, a link to a file or to nothing, a FIFO, a folder)
// stays as it was, exit status 2, the message naming it and what --force
// does there. With --force it is written as every output is: a file
// replaced, through the user's own link, into a FIFO being read; a folder
// and a link to nothing are still refused.
TEST_F(OrvexRun, MkdiskNeverReplacesWhatHoldsItsNameUnlessForced) {
    const std::string at = dir.file("at");
    ASSERT_TRUE(std::filesystem::create_directory(at));
    const std::string disk = at + "/MYDISK.st", source = at + "/hello.s", target = at + "/target.st",
                      link = at + "/link.st", dangling = at + "/dangling.st", pipe = at + "/pipe.st",
                      holder = at + "/folder.st";
    ASSERT_TRUE(write_file(disk, small_disk(50)));
    ASSERT_TRUE(write_file(source, Bytes{'m', 'o', 'v', 'e', 'q', '\n'}));
    ASSERT_TRUE(write_file(target, Bytes{'t', 'a', 'r', 'g', 'e', 't'}));
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(::symlink((at + "/missing.st").c_str(), dangling.c_str()), 0);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_TRUE(std::filesystem::create_directory(holder));
    ASSERT_TRUE(write_file(holder + "/inside", Bytes{'i'}));
    // Every entry as the file system shows it without following anything, and each file's bytes.
    const auto listing = [&at] {
        std::vector<std::string> lines;
        for (const auto& e : std::filesystem::recursive_directory_iterator(at)) {
            struct stat st {};
            if (::lstat(e.path().c_str(), &st) != 0) continue;
            std::string line = e.path().string() + " " + std::to_string(st.st_mode) + " " +
                               std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
                               std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
            if (S_ISREG(st.st_mode)) {
                const Bytes b = read_file(e.path().string());
                line += " " + std::string(b.begin(), b.end());
            }
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    const std::string replaces = " already exists; nothing was written (--force replaces it)\n";
    const struct {
        std::string path, said;
        bool forced;  // --force writes it
    } cases[] = {
        {disk, disk + replaces, true},
        {source, source + replaces, true},
        {link, link + replaces, true},
        {dangling, "cannot write " + dangling + ": is a link to nothing\n", false},
        {pipe, pipe + " already exists and is a FIFO; nothing was written (--force writes the image into it)\n", true},
        {holder, "cannot write " + holder + ": is a folder, not a file\n", false},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> before = listing();
        FifoReader reader(pipe);  // a FIFO being read: the tool could write into it
        const ToolRun r = run_tool(dir, c.path, kMkdisk);
        EXPECT_EQ(reader.finish().size(), 0u) << c.path << ": the FIFO is not written";
        EXPECT_EQ(r.status, 2) << c.path << "\n" << r.err;
        EXPECT_EQ(r.err, "orvex-mkdisk: " + c.said);
        EXPECT_EQ(listing(), before) << c.path << ": all as it was, no temporary file left";
    }
    for (const auto& c : cases) {
        FifoReader reader(pipe);
        const ToolRun r = run_tool(dir, "--force " + c.path, kMkdisk);
        const std::string written = reader.finish();
        EXPECT_EQ(r.status, c.forced ? 0 : 2) << c.path << "\n" << r.err;
        if (!c.forced) {
            EXPECT_EQ(r.err, "orvex-mkdisk: " + c.said) << "the rules every output follows";
        } else if (c.path == pipe) {
            EXPECT_EQ(written.size(), 737280u);
        } else {
            EXPECT_EQ(std::filesystem::file_size(c.path), 737280u) << c.path;
        }
    }
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays, the file it names is replaced";
    EXPECT_EQ(std::filesystem::file_size(target), 737280u);
    EXPECT_FALSE(std::filesystem::exists(at + "/missing.st"));
    EXPECT_EQ(read_file(holder + "/inside"), Bytes{'i'});
    // A name free is written without --force.
    EXPECT_EQ(run_tool(dir, at + "/new.st", kMkdisk).status, 0);
    EXPECT_EQ(std::filesystem::file_size(at + "/new.st"), 737280u);
}

TEST_F(OrvexRun, ADiskMayBeAMemberOfAnArchive) {
    const std::string zip = dir.file("disks.zip");
    ASSERT_TRUE(make_zip_python(zip, {{"readme.txt", kRom, false}, {"sub/boot.st", kDisk, true}}));
    EXPECT_EQ(run_tool(dir, "--rom " + kRom + " --disk " + zip + "/sub/boot.st --frames 2").status, 0);
    const ToolRun missing = run_tool(dir, "--rom " + kRom + " --disk " + zip + "/none.st --frames 2");
    EXPECT_EQ(missing.status, 2) << missing.err;
    EXPECT_NE(missing.err.find("none.st"), std::string::npos) << missing.err;
}

TEST_F(OrvexRun, AnOutputThatCannotBeWrittenFailsTheRun) {
    const std::string full = device_node(dir.path(), "full");
    for (const char* option : {"--screenshot", "--wav", "--snapshot-save"}) {
        for (const std::string& target : {full, folder}) {
            if (target.empty()) continue;  // no device node can be made here
            const ToolRun r = run_tool(dir, "--rom " + kRom + " --frames 2 " + option + " " + target);
            EXPECT_EQ(r.status, 2) << option << " " << target << "\n" << r.err;
            EXPECT_NE(r.err.find("cannot write"), std::string::npos) << option << " " << target << "\n" << r.err;
            if (target == full) {
                EXPECT_NE(r.err.find(target + ": no space left\n"), std::string::npos) << "one wording: " << r.err;
            }
        }
    }
    if (!full.empty()) {
        struct stat st {};
        ASSERT_EQ(::lstat(full.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device is written, not replaced";
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// The sound goes to its file as the run goes. A write that fails on the way
// (a full disk, the file-size limit) ends the run there with the system's
// reason: no frame is emulated for a sound that is lost. Nothing is left
// under a temporary name, and the file named keeps what it held.
TEST_F(OrvexRun, ASoundWriteFailingDuringTheRunEndsItWithTheReason) {
    constexpr long FRAMES = 3000;
    const std::string wav = dir.file("cut.wav");
    struct Case {
        std::string limit, target, why;
    } cases[] = {
        {"ulimit -f 100; ", wav, "the file would be too large"},
        {"", "/dev/full", "no space left"},
    };
    for (const Case& c : cases) {
        if (c.target == "/dev/full" && !std::filesystem::exists(c.target)) continue;
        if (c.target == wav) {
            ASSERT_TRUE(write_file(wav, Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
        }
        const std::string outPath = dir.file("output.txt");
        const std::string cmd = c.limit + "timeout -s KILL 60 " + kTool + " --rom " + kRom + " --frames " +
                                std::to_string(FRAMES) + " --wav " + c.target + " >" + outPath + " 2>&1";
        const int st = std::system(cmd.c_str());
        const Bytes outBytes = read_file(outPath);
        const std::string out(outBytes.begin(), outBytes.end());
        ASSERT_TRUE(WIFEXITED(st)) << c.target << "\n" << out;
        EXPECT_EQ(WEXITSTATUS(st), 2) << c.target << "\n" << out;
        long frames = -1;
        const size_t line = out.find("frames ");
        ASSERT_NE(line, std::string::npos) << out;
        ASSERT_EQ(std::sscanf(out.c_str() + line, "frames %ld,", &frames), 1) << out;
        EXPECT_LT(frames, 100) << "the run ended at the write that failed: " << out;
        EXPECT_NE(out.find("orvex-run: cannot write the sound " + c.target + ": " + c.why + "\n"
                           "orvex-run: the run stopped at that write, after " + std::to_string(frames) + " of its " +
                           std::to_string(FRAMES) + " frames\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
        EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
    }
    EXPECT_EQ(read_file(wav), (Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".cut.wav"), std::string::npos) << e.path();
}

// A long recording: the header's sizes are those of the samples the file holds,
// every frame's.
TEST_F(OrvexRun, ALongSoundRecordingIsCompleteWithItsSizes) {
    constexpr long FRAMES = 3000, FRAME_SAMPLES = 881;
    const std::string wav = dir.file("long.wav");
    const ToolRun r = run_tool(dir, "--rom " + kRom + " --frames " + std::to_string(FRAMES) + " --wav " + wav);
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes f = read_file(wav);
    const uint32_t data = uint32_t(FRAMES * FRAME_SAMPLES * 2);
    ASSERT_EQ(f.size(), 44u + data);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
    EXPECT_EQ(le32_at(f, 4), 36 + data);
    EXPECT_EQ(std::string(f.begin() + 36, f.begin() + 40), "data");
    EXPECT_EQ(le32_at(f, 40), data);
}

TEST_F(OrvexRun, AnOutputLinkStaysALink) {
    for (const char* option : {"--screenshot", "--wav", "--snapshot-save"}) {
        const std::string real = dir.file(std::string("real") + option), link = dir.file(std::string("link") + option);
        ASSERT_TRUE(write_file(real, Bytes{}));
        std::filesystem::create_symlink(real, link);
        const ToolRun r = run_tool(dir, "--rom " + kRom + " --frames 2 " + option + " " + link);
        EXPECT_EQ(r.status, 0) << option << "\n" << r.err;
        EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(link))) << option;
        EXPECT_GT(std::filesystem::file_size(real), 40u) << option;
    }
}

TEST_F(OrvexRun, ASnapshotWhoseDiskIsGoneLoadsAndSaysSo) {
    const std::string disk = dir.file("gone.st"), snapshot = dir.file("gone.Orvex");
    ASSERT_TRUE(write_file(disk, read_file(kDisk)));
    ASSERT_EQ(run_tool(dir, "--rom " + kRom + " --disk " + disk + " --frames 5 --snapshot-save " + snapshot).status, 0);
    std::filesystem::remove(disk);
    const ToolRun r = run_tool(dir, "--rom " + kRom + " --snapshot-load " + snapshot + " --frames 2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(disk), std::string::npos) << "names the missing disk: " << r.err;
}

// A snapshot whose TOS file is deleted, or is no TOS image now, while the run
// boots another: the run ends with exit code 2 before its first frame, naming
// the file and why, and writes none of its outputs. Where the ROM given is the
// snapshot's image (another file of the same bytes) it loads and runs, and
// says the file is gone.
TEST_F(OrvexRun, ASnapshotWhoseTosCannotBeUsedEndsTheRunBeforeItsFirstFrame) {
    const std::string tos = dir.file("t.rom"), copy = dir.file("copy.rom"), snap = dir.file("s.Orvex");
    const std::string other = std::string(ORVEX_PROGRAMS_DIR) + "/raster.rom";
    const std::string outputs[] = {dir.file("out.ppm"), dir.file("out.wav"), dir.file("out.Orvex")};
    const std::string written = " --screenshot " + outputs[0] + " --wav " + outputs[1] + " --snapshot-save " + outputs[2];
    for (const TosFileSpoiled& c : TOS_FILE_SPOILED) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_file(tos, read_file(kRom)));
        ASSERT_EQ(run_tool(dir, "--rom " + tos + " --frames 3 --snapshot-save " + snap).status, 0);
        spoil_tos_file(tos, c);
        const ToolRun r = run_tool(dir, "--rom " + other + " --snapshot-load " + snap + " --frames 5" + written);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err, "orvex-run: the snapshot " + snap + " cannot be loaded: its TOS image " + tos +
                             " cannot be used: " + c.reason + "\n");
        for (const std::string& out : outputs) EXPECT_FALSE(std::filesystem::exists(out)) << out;
    }
    std::filesystem::remove(tos);
    ASSERT_TRUE(write_file(copy, read_file(kRom)));
    const ToolRun r = run_tool(dir, "--rom " + copy + " --snapshot-load " + snap + " --frames 5" + written);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("The snapshot's TOS image " + tos +
                         " cannot be loaded: no such file. The ROM in place is that image and stays."),
              std::string::npos)
        << r.err;
    for (const std::string& out : outputs) EXPECT_TRUE(std::filesystem::exists(out)) << out;
}

// A snapshot whose TOS file holds another image now (the user updated it):
// the run that boots that file is refused before its first frame, naming the
// file and why; the run that boots the image saved (another file of the same
// bytes) loads, runs and says the file is not that image. Neither halts.
TEST_F(OrvexRun, ASnapshotWhoseTosFileHoldsAnotherImageIsRefusedOrRunsOnTheImageSaved) {
    const std::string tos = dir.file("t.rom"), copy = dir.file("copy.rom"), snap = dir.file("s.Orvex");
    const std::string update = std::string(ORVEX_PROGRAMS_DIR) + "/raster.rom";
    ASSERT_TRUE(write_file(tos, read_file(kRom)));
    ASSERT_TRUE(write_file(copy, read_file(kRom)));
    ASSERT_EQ(run_tool(dir, "--rom " + tos + " --frames 3 --snapshot-save " + snap).status, 0);
    ASSERT_TRUE(write_file(tos, read_file(update)));
    const ToolRun refused = run_tool(dir, "--rom " + tos + " --snapshot-load " + snap + " --frames 5");
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_EQ(refused.err, "orvex-run: the snapshot " + snap + " cannot be loaded: its TOS image " + tos +
                               " cannot be used: it is not the image the snapshot was saved with\n");
    const ToolRun runs = run_tool(dir, "--rom " + copy + " --snapshot-load " + snap + " --frames 5");
    EXPECT_EQ(runs.status, 0) << runs.err;
    EXPECT_NE(runs.err.find("The snapshot's TOS image " + tos +
                            " cannot be loaded: it is not the image the snapshot was saved with. The ROM in place is "
                            "that image and stays."),
              std::string::npos)
        << runs.err;
}

// The TOS and disk given by relative paths are named whole in the snapshot
// saved, so that a run in another folder, booting another image, finds both.
TEST_F(OrvexRun, ASnapshotNamesTheFilesGivenByRelativePathsWhole) {
    const std::string here = dir.file("here"), elsewhere = dir.file("elsewhere");
    std::filesystem::create_directory(here);
    std::filesystem::create_directory(elsewhere);
    ASSERT_TRUE(write_file(here + "/t.rom", read_file(kRom)));
    ASSERT_TRUE(write_file(here + "/d.st", read_file(kDisk)));
    auto run_in = [&](const std::string& folder, const std::string& args) {
        const scratch::WorkingDirectory in(folder);
        EXPECT_TRUE(in.ok()) << folder;
        return run_tool(dir, args);
    };
    const ToolRun saved = run_in(here, "--rom ./t.rom --disk d.st --frames 3 --snapshot-save s.Orvex");
    ASSERT_EQ(saved.status, 0) << saved.err;
    const Bytes file = read_file(here + "/s.Orvex");
    const std::string text(file.begin(), file.end());
    // The working folder as the system names it, its links resolved.
    const std::string whole = std::filesystem::canonical(here).string();
    for (const char* name : {"/t.rom", "/d.st"})
        EXPECT_NE(text.find(whole + name + '\0'), std::string::npos) << name << " named whole";
    const std::string other = std::string(ORVEX_PROGRAMS_DIR) + "/raster.rom";
    const ToolRun loaded = run_in(elsewhere, "--rom " + other + " --snapshot-load ../here/s.Orvex --frames 5");
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(loaded.err.find("cannot be"), std::string::npos) << "the TOS and the disk are found: " << loaded.err;
}

// A snapshot loaded and saved at once, by another run, is the file loaded:
// its disk comes back as the disk the machine had, no disk change under way.
// Saved while the default disk boots and once it has.
TEST_F(OrvexRun, ASnapshotLoadedAndSavedAtOnceIsTheFileLoaded) {
    const std::string disk = dir.file("boot.st"), first = dir.file("first.Orvex"), again = dir.file("again.Orvex");
    ASSERT_TRUE(write_file(disk, read_file(kDisk)));
    for (const int frames : {3, 30, 200}) {
        ASSERT_EQ(run_tool(dir, "--rom " + kRom + " --disk " + disk + " --frames " + std::to_string(frames) +
                                    " --snapshot-save " + first)
                      .status,
                  0);
        const ToolRun r =
            run_tool(dir, "--rom " + kRom + " --snapshot-load " + first + " --frames 0 --snapshot-save " + again);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(read_file(again) == read_file(first)) << "saved at frame " << frames;
    }
}

// A processor that halts ends the run early: the tool says so and does not
// report the run as a success.
TEST_F(OrvexRun, AHaltedProcessorFailsTheRunAndSaysWhy) {
    const std::string rom = std::string(ORVEX_PROGRAMS_DIR) + "/double_fault.rom";
    const ToolRun r = run_tool(dir, "--rom " + rom + " --frames 50");
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("the machine stopped after"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("halted"), std::string::npos) << r.err;
    EXPECT_EQ(run_tool(dir, "--rom " + kRom + " --frames 5").status, 0);
}

TEST_F(OrvexRun, HelpAndAMistakenCommandLineShowTheOptions) {
    const struct {
        const std::string& tool;
        const char* mistaken;
        const char* mistakenSays;
        const char* usage;
    } TOOLS[] = {{kTool, "--frmes 3", "usage: orvex-run --rom FILE", "usage: orvex-run --rom FILE"},
                 {kMkdisk, "--sids 1 x.st", "unknown argument --sids", "usage: orvex-mkdisk [--boot FILE]"}};
    for (const auto& t : TOOLS) {
        EXPECT_EQ(run_tool(dir, "--help", t.tool).status, 0) << t.tool;
        for (const auto& [args, says] : {std::pair{t.mistaken, t.mistakenSays}, std::pair{"", t.usage}}) {
            const ToolRun r = run_tool(dir, args, t.tool);
            EXPECT_EQ(r.status, 2) << t.tool << " " << args;
            EXPECT_NE(r.err.find(says), std::string::npos) << t.tool << " " << args << "\n" << r.err;
        }
    }
}

// A disk from an archive, changed by a program, is saved beside the archive as
// NAME.st with --save-disk, whether the member was named or the archive given
// alone; the archive stays byte for byte what it was.
TEST_F(OrvexRun, ADiskFromAnArchiveIsSavedBesideItNeverIntoIt) {
    const Bytes img = small_disk(31);
    const std::string note = "Read me.\n";
    for (bool named : {false, true}) {
        for (bool imageFirst : {true, false}) {
            const std::string folder = dir.file(std::string(named ? "named" : "alone") + (imageFirst ? "1" : "2"));
            std::filesystem::create_directory(folder);
            const ArchiveMember disk{"DISK.ST", img, true, false};
            const ArchiveMember readme{"README.TXT", Bytes(note.begin(), note.end()), false, false};
            const Bytes archive = make_archive(imageFirst ? std::vector{disk, readme} : std::vector{readme, disk});
            const std::string zip = folder + "/g.zip";
            ASSERT_TRUE(write_file(zip, archive));
            const std::string what = zip + (named ? "/DISK.ST" : "");
            const ToolRun r = run_tool(dir, "--rom " + kWriter + " --frames 300 --save-disk --disk " + what);
            EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
            EXPECT_EQ(read_file(zip), archive) << what << ": the archive is never written";
            EXPECT_EQ(image_sectors(folder + "/DISK.st", kGeometry), after_writer(img)) << what;
            // Without --save-disk nothing is written at all.
            std::filesystem::remove(folder + "/DISK.st");
            EXPECT_EQ(run_tool(dir, "--rom " + kWriter + " --frames 300 --disk " + what).status, 0) << what;
            EXPECT_EQ(read_file(zip), archive) << what;
            EXPECT_FALSE(std::filesystem::exists(folder + "/DISK.st")) << what;
        }
    }
}

// Whatever stands under the name "<output>.part" (the temporary name of old)
// is none of a writer's business: a FIFO there holds no output, a file there
// is neither replaced nor put in place of the output.
TEST_F(OrvexRun, NothingUnderAnOutputsOldTemporaryNameIsTouched) {
    const std::string disk = dir.file("disk.st");
    ASSERT_TRUE(write_file(disk, small_disk(32)));
    struct Case {
        std::string output, args, tool;
    };
    const std::string shot = dir.file("shot.ppm"), wav = dir.file("sound.wav"), snap = dir.file("state.Orvex"),
                      made = dir.file("made.st");
    const Case cases[] = {
        {shot, "--rom " + kRom + " --frames 2 --screenshot " + shot, kTool},
        {wav, "--rom " + kRom + " --frames 2 --wav " + wav, kTool},
        {snap, "--rom " + kRom + " --frames 2 --snapshot-save " + snap, kTool},
        {disk, "--rom " + kWriter + " --frames 300 --save-disk --disk " + disk, kTool},
        {made, "--force " + made, kMkdisk},
    };
    for (const bool fifoThere : {true, false}) {
        for (const Case& c : cases) {
            const std::string part = c.output + ".part";
            std::filesystem::remove(part);
            if (fifoThere) {
                ASSERT_EQ(::mkfifo(part.c_str(), 0600), 0);
            } else {
                ASSERT_TRUE(write_file(part, Bytes{'m', 'i', 'n', 'e'}));
            }
            const ToolRun r = run_tool(dir, c.args, c.tool, 20);
            EXPECT_EQ(r.status, 0) << c.args << (fifoThere ? " (FIFO)" : " (file)") << "\n" << r.err;
            struct stat st {};
            ASSERT_EQ(::lstat(part.c_str(), &st), 0) << c.args;
            if (fifoThere) {
                EXPECT_TRUE(S_ISFIFO(st.st_mode)) << c.args;
            } else {
                EXPECT_EQ(read_file(part), (Bytes{'m', 'i', 'n', 'e'})) << c.args;
            }
            EXPECT_GT(std::filesystem::file_size(c.output), 40u) << c.args;
            std::filesystem::remove(part);
        }
    }
}

// A snapshot names the disk's file: what a program wrote to the disk and was
// not saved is in neither, and the run says so; with --save-disk it is saved.
TEST_F(OrvexRun, ASnapshotOverAChangedDiskSaysTheChangesAreNotInIt) {
    const Bytes img = small_disk(33);
    const std::string disk = dir.file("disk.st"), snap = dir.file("state.Orvex");
    ASSERT_TRUE(write_file(disk, img));
    const std::string args = "--rom " + kWriter + " --frames 300 --disk " + disk + " --snapshot-save " + snap;
    const ToolRun without = run_tool(dir, args);
    EXPECT_EQ(without.status, 0) << without.err;
    EXPECT_NE(without.err.find("the changes to the disk in drive A are not in the snapshot " + snap), std::string::npos)
        << without.err;
    EXPECT_NE(without.err.find("--save-disk saves them"), std::string::npos) << without.err;
    EXPECT_EQ(read_file(disk), img);

    const ToolRun with = run_tool(dir, args + " --save-disk");
    EXPECT_EQ(with.status, 0) << with.err;
    EXPECT_EQ(with.err.find("not in the snapshot"), std::string::npos) << with.err;
    EXPECT_EQ(image_sectors(disk, kGeometry), after_writer(img));
    EXPECT_GT(std::filesystem::file_size(snap), 1000u);
}

// A snapshot that cannot be written says why in one message that names the
// file once.
TEST_F(OrvexRun, ASnapshotWriteErrorIsSaidOnce) {
    const std::string full = device_node(dir.path(), "full");
    for (const std::string& target : {folder, full, dir.file("nowhere/state.Orvex")}) {
        if (target.empty()) continue;
        const ToolRun r = run_tool(dir, "--rom " + kRom + " --frames 2 --snapshot-save " + target);
        EXPECT_EQ(r.status, 2) << target << "\n" << r.err;
        EXPECT_EQ(count_of(r.err, "orvex-run:"), 1u) << r.err;
        EXPECT_EQ(count_of(r.err, target), 1u) << r.err;
        EXPECT_EQ(count_of(r.err, "cannot"), 1u) << r.err;
        EXPECT_NE(r.err.find("orvex-run: cannot write the snapshot " + target + ": "), std::string::npos) << r.err;
    }
}

// A snapshot from elsewhere may name any file of the user's as its disk: one
// whose name is no disk image's (here a text file of 72 sectors' size) is not
// inserted, the run says so and names it, and --save-disk writes nothing into it.
TEST_F(OrvexRun, ASnapshotNamingAFileThatIsNoDiskImageLeavesItUntouched) {
    const std::string victim = dir.file("victim");
    std::filesystem::create_directory(victim);
    const std::string decoy = victim + "/notes.st", notes = victim + "/notes.db", snap = dir.file("s.Orvex");
    ASSERT_TRUE(write_file(decoy, small_disk(37)));
    std::string text;
    while (text.size() < 36864) text += "Meeting at ten. Bring the figures for the third quarter.\n";
    text.resize(36864);
    const Bytes words(text.begin(), text.end());
    ASSERT_TRUE(write_file(notes, words));
    ASSERT_EQ(run_tool(dir, "--rom " + kWriter + " --disk " + decoy + " --frames 2 --snapshot-save " + snap).status, 0);
    // The disk's name in the MAIN chunk, made to name the text file.
    Bytes bytes = read_file(snap);
    const std::string from = "victim/notes.st";
    size_t patched = 0;
    for (auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end()); at != bytes.end();
         at = std::search(at + 1, bytes.end(), from.begin(), from.end())) {
        *(at + long(from.size()) - 2) = 'd';
        *(at + long(from.size()) - 1) = 'b';
        ++patched;
    }
    ASSERT_EQ(patched, 1u);
    ASSERT_TRUE(write_file(snap, bytes));
    const ToolRun r = run_tool(dir, "--rom " + kWriter + " --snapshot-load " + snap + " --frames 300 --save-disk");
    EXPECT_NE(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("The snapshot's disk image " + notes +
                         " cannot be inserted: its name is not a disk image's (.st, .msa, .dim, .fdi or a member of a "
                         ".zip archive). Drive A is empty."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(notes), words) << "the text file is untouched";
    EXPECT_EQ(read_file(decoy), small_disk(37));
}

// Every file the run reads stays protected for the whole run: one named on the
// command line that a snapshot load replaced (the disk, the TOS) is refused as
// an output, before the run, and stays as it was.
TEST_F(OrvexRun, AnInputReplacedByASnapshotLoadStaysProtected) {
    const std::string disk = dir.file("d.st"), other = dir.file("other.st"), rom = dir.file("t.rom"),
                      snap = dir.file("s.Orvex");
    ASSERT_TRUE(write_file(disk, small_disk(38)));
    ASSERT_TRUE(write_file(other, small_disk(39)));
    ASSERT_TRUE(write_file(rom, read_file(kRom)));
    ASSERT_EQ(run_tool(dir, "--rom " + kRom + " --disk " + other + " --frames 2 --snapshot-save " + snap).status, 0);
    expect_outputs_refused(dir, {
        {"--rom " + kRom + " --disk " + disk + " --snapshot-load " + snap + " --screenshot " + disk, disk, "screenshot",
         "it is a disk image this run read"},
        {"--rom " + rom + " --snapshot-load " + snap + " --wav " + rom, rom, "sound",
         "it is a TOS image this run read"},
        {"--rom " + rom + " --disk " + disk + " --snapshot-load " + snap + " --snapshot-save " + rom, rom, "snapshot",
         "it is a TOS image this run read"},
    }, {disk, rom, snap});
}

// orvex-mkdisk past the file-size limit (ulimit -f) says so as orvex-run does,
// rather than dying of the signal: the reason, exit code 2, the old file as
// it was and no temporary file beside it.
TEST_F(OrvexRun, MkdiskPastTheFileSizeLimitSaysSoAndKeepsTheOldFile) {
    const std::string out = dir.file("limited.st"), errPath = dir.file("stderr.txt");
    for (const char* option : {"", "--msa "}) {
        ASSERT_TRUE(write_file(out, Bytes{'o', 'l', 'd'}));
        const std::string cmd =
            "ulimit -f 100; timeout -s KILL 60 " + kMkdisk + " --force " + option + out + " 2>" + errPath;
        const int st = std::system(cmd.c_str());
        const Bytes err = read_file(errPath);
        const std::string said(err.begin(), err.end());
        ASSERT_TRUE(WIFEXITED(st)) << option << said;
        EXPECT_EQ(WEXITSTATUS(st), 2) << option << said;
        EXPECT_EQ(said, "orvex-mkdisk: cannot write " + out + ": the file would be too large\n") << option;
        EXPECT_EQ(read_file(out), (Bytes{'o', 'l', 'd'})) << option;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            EXPECT_NE(e.path().filename().string()[0], '.') << option << e.path() << " left behind";
    }
}

// orvex-mkdisk onto a name with other hard links says, as every output does,
// that the other names keep the earlier content.
TEST_F(OrvexRun, MkdiskSaysTheOtherHardLinksKeepTheirContent) {
    const std::string out = dir.file("made.st"), other = dir.file("other-name.st");
    ASSERT_TRUE(write_file(out, Bytes{'o', 'l', 'd'}));
    ASSERT_EQ(::link(out.c_str(), other.c_str()), 0);
    const ToolRun r = run_tool(dir, "--force " + out, kMkdisk);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("orvex-mkdisk: the other names (hard links) of " + out + " keep the earlier content"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(other), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(std::filesystem::file_size(out), 80u * 2 * 9 * 512);
}

// Another user's file in a folder that lets us replace it: the output goes
// through as a new file of ours, which that user can neither read nor write
// (a private umask), and the tool says the file is ours now, with its mode.
TEST_F(OrvexRun, AnOutputOverAnotherUsersFileSaysItIsOursNow) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const OtherUserReach reach(OTHER_USER, dir.path(), {kTool, kMkdisk, kRom});
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    const std::string tool = reach[kTool], mkdisk = reach[kMkdisk], rom = reach[kRom];
    const struct {
        std::string output, args, tool, program;
    } cases[] = {
        {dir.file("shot.ppm"), "--rom " + rom + " --frames 2 --screenshot " + dir.file("shot.ppm"), tool,
         "orvex-run"},
        {dir.file("state.Orvex"), "--rom " + rom + " --frames 2 --snapshot-save " + dir.file("state.Orvex"), tool,
         "orvex-run"},
        {dir.file("sound.wav"), "--rom " + rom + " --frames 2 --wav " + dir.file("sound.wav"), tool, "orvex-run"},
        {dir.file("made.st"), "--force " + dir.file("made.st"), mkdisk, "orvex-mkdisk"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(write_file(c.output, Bytes{'t'}));
        ASSERT_EQ(::chown(c.output.c_str(), THIRD_USER, THIRD_USER), 0);
        ASSERT_EQ(::chmod(c.output.c_str(), 0666), 0);
        const std::string said = as_user(OTHER_USER, [&] {
            ::umask(077);
            const ToolRun r = run_tool(dir, c.args, c.tool);
            return std::to_string(r.status) + "|" + r.err;
        });
        EXPECT_NE(said.find(c.program + ": " + c.output +
                            " was replaced by a new file: it now belongs to user 4321 (mode 0600), no longer to user "
                            "5432\n"),
                  std::string::npos)
            << said;
        EXPECT_EQ(said.substr(0, 2), "0|") << said;
        struct stat st {};
        ASSERT_EQ(::stat(c.output.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, OTHER_USER) << c.output;
        EXPECT_GT(st.st_size, 40) << c.output;
        EXPECT_FALSE(user_may(THIRD_USER, c.output, R_OK)) << c.output;
        EXPECT_FALSE(user_may(THIRD_USER, c.output, W_OK)) << c.output;
    }
}

// Another user's link in a shared folder (sticky and writable by all, as /tmp)
// leads no output anywhere, whether it is the output's last name or a folder
// of its path: every output is refused with the reason (those of the run
// before it starts), and the private file of ours it leads to keeps its
// content. Our own links, in the shared folder or on the way, still lead the
// output where they point.
TEST_F(OrvexRun, NoOutputFollowsAnotherUsersLinkInASharedFolder) {
    if (!can_be_other_users()) GTEST_SKIP() << "files of other users need the superuser";
    const std::string shared = dir.file("shared"), mine = dir.file("mine");
    ASSERT_TRUE(std::filesystem::create_directory(shared));
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_TRUE(std::filesystem::create_directory(mine));
    ASSERT_EQ(::chmod(mine.c_str(), 0700), 0);
    const auto link = [](const std::string& at, const std::string& to, uid_t owner) {
        ASSERT_EQ(::symlink(to.c_str(), at.c_str()), 0) << at;
        ASSERT_EQ(::lchown(at.c_str(), owner, owner), 0) << at;
    };
    link(shared + "/sub", mine, OTHER_USER);
    link(shared + "/own", mine, ::geteuid());
    link(dir.file("ours"), mine, ::geteuid());
    for (const char* name : {"o.out", "d.st", "made.st"}) link(shared + "/" + name, mine + "/" + name, OTHER_USER);
    const std::string reason =
        "it is a link of another user in a shared folder (sticky and writable by all), which is not followed";
    using Text = std::function<std::string(const std::string& path)>;
    const struct {
        const char* name;
        Text args;
        std::string tool;
        Text refusal;
        bool beforeTheRun;
    } outputs[] = {
        {"o.out", [&](const std::string& p) { return "--rom " + kRom + " --frames 2 --screenshot " + p; }, kTool,
         [](const std::string& p) { return "orvex-run: cannot write the screenshot " + p + ": "; }, true},
        {"o.out", [&](const std::string& p) { return "--rom " + kRom + " --frames 2 --snapshot-save " + p; }, kTool,
         [](const std::string& p) { return "orvex-run: cannot write the snapshot " + p + ": "; }, true},
        {"o.out", [&](const std::string& p) { return "--rom " + kRom + " --frames 2 --wav " + p; }, kTool,
         [](const std::string& p) { return "orvex-run: cannot write the sound " + p + ": "; }, true},
        // A disk through such a link is not even read: its save would go there too.
        {"d.st", [&](const std::string& p) { return "--rom " + kWriter + " --frames 300 --save-disk --disk " + p; },
         kTool, [](const std::string& p) { return "orvex-run: cannot read the disk image " + p + ": "; }, true},
        {"made.st", [](const std::string& p) { return "--force " + p; }, kMkdisk,
         [](const std::string& p) { return "orvex-mkdisk: cannot write " + p + ": "; }, false},
    };
    for (const auto& o : outputs) {
        const std::string target = mine + "/" + o.name;
        const Bytes before = o.name == std::string("d.st") ? small_disk(40) : Bytes{'m', 'i', 'n', 'e'};
        for (const std::string& via : {shared + "/sub/", shared + "/", shared + "/own/", dir.file("ours/")}) {
            const bool theirs = via == shared + "/sub/" || via == shared + "/";
            ASSERT_TRUE(write_file(target, before));
            ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
            const std::string path = via + o.name;
            const ToolRun r = run_tool(dir, o.args(path), o.tool);
            struct stat st {};
            ASSERT_EQ(::lstat(target.c_str(), &st), 0) << path;
            EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
            EXPECT_EQ(st.st_mode & 07777, 0600u) << path;
            if (theirs) {
                EXPECT_EQ(r.status, 2) << path << "\n" << r.err;
                EXPECT_NE(r.err.find(o.refusal(path) + reason), std::string::npos) << path << "\n" << r.err;
                if (o.beforeTheRun) { EXPECT_EQ(r.err.find("frames "), std::string::npos) << path << "\n" << r.err; }
                EXPECT_EQ(read_file(target), before) << path;
            } else {
                EXPECT_EQ(r.status, 0) << path << "\n" << r.err;
                EXPECT_NE(read_file(target), before) << path << ": written through our own link";
            }
            for (const auto& e : std::filesystem::directory_iterator(mine))
                EXPECT_NE(e.path().filename().string()[0], '.') << path << ": " << e.path() << " left behind";
        }
    }
}

// A disk reached through another user's link where they may change the folder
// that holds it (their own folder, one open to all, their group's) is read
// through it, and what the program wrote goes to a new file of the user's own
// in that folder, never behind the link: its first free name there, which the
// run names, ours alone (the folder behind the link kept the disk from every
// other user, the link's owner too). The disk and the folder behind the link
// stay as they were. So for their link to the disk's folder, to a folder
// above it, and to the disk itself.
TEST_F(OrvexRun, ADiskReachedThroughAnotherUsersLinkIsSavedInTheFolderThatHoldsTheLink) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const OtherUserReach reach(OTHER_USER, dir.path());
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    ASSERT_EQ(make_folders_others_may_change(dir.path()), "");
    const std::string mine = dir.file("mine"), inner = mine + "/inner";
    ASSERT_TRUE(make_folder(mine, 0700));
    ASSERT_TRUE(make_folder(inner, 0755));
    std::vector<OthersFolder> folders = folders_others_may_change(dir.path());
    // Their link in a shared folder is not even read through.
    folders.erase(std::remove_if(folders.begin(), folders.end(), [](const OthersFolder& f) { return f.sticky; }),
                  folders.end());
    const std::string made = as_user(OTHER_USER, [&] {
        for (const OthersFolder& f : folders)
            if (::symlink(mine.c_str(), (f.path + "/sub").c_str()) != 0 ||
                ::symlink((mine + "/d.st").c_str(), (f.path + "/d.st").c_str()) != 0)
                return "not made in " + f.path;
        return std::string("made");
    });
    ASSERT_EQ(made, "made");
    const Bytes disk = small_disk(46);
    const struct {
        const char* via;   // the disk's path from their folder
        const char* link;  // their link on the way
    } cases[] = {{"sub/d.st", "sub"}, {"sub/inner/d.st", "sub"}, {"d.st", "d.st"}};
    for (const OthersFolder& f : folders) {
        // The folder holding their link, as the walk reaches it.
        const std::string real = std::filesystem::canonical(f.path).string();
        int n = 0;
        for (const auto& c : cases) {
            const std::string path = f.path + "/" + c.via;
            SCOPED_TRACE(path);
            for (const std::string& d : {mine + "/d.st", inner + "/d.st"}) {
                ASSERT_TRUE(write_file(d, disk));
                ASSERT_EQ(::chmod(d.c_str(), 0644), 0);
            }
            const std::string holder = c.link == std::string("d.st") ? f.path : real;
            const std::string beside = holder + "/d-" + std::to_string(++n) + ".st";
            const ToolRun r = run_tool(dir, "--rom " + kWriter + " --frames 300 --save-disk --disk " + path);
            EXPECT_EQ(r.status, 0) << r.err;
            const std::string link =
                placed_by_others_refusal("link", f.path + "/" + c.link, OTHER_USER, f, NOT_FOLLOWED);
            const std::string said = "The disk in drive A was saved as " + beside + ", not over " + path + ": " + link;
            EXPECT_EQ(count_of(r.err, said + "."), 1u) << r.err;
            EXPECT_EQ(read_file(beside), after_writer(disk));
            struct stat st {};
            ASSERT_EQ(::stat(beside.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, ::geteuid());
            EXPECT_EQ(st.st_mode & 07777, 0600u) << "ours alone";
            EXPECT_FALSE(user_may(OTHER_USER, beside, R_OK));
            for (const std::string& d : {mine + "/d.st", inner + "/d.st"}) {
                EXPECT_EQ(read_file(d), disk) << d;
                ASSERT_EQ(::stat(d.c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 07777, 0644u) << d;
            }
            ASSERT_EQ(::stat(mine.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0700u);
            EXPECT_EQ(dir.list("mine"), (std::vector<std::string>{"d.st", "inner"}));
            EXPECT_EQ(dir.list("mine/inner"), (std::vector<std::string>{"d.st"}));
        }
    }
}

// A disk saved with --save-disk anywhere but over its own file is named, as
// the window's question names it: beside an archive as NAME.st, beside a file
// that holds more than its disk as NAME-1.EXT; a name taken gives the first
// free NAME-N.EXT after it, N counted from 1 on both paths.
TEST_F(OrvexRun, ADiskSavedBesideItsFileIsNamedAndNumberedFromOne) {
    const Bytes img = small_disk(33);
    const Geometry six{6, 2, 9};
    Bytes longImg = make_sector_image(six, 34);
    set_boot_sector(longImg, 9, 2, 3 * 2 * 9);
    Bytes longMsa = make_msa(longImg, six);
    longMsa[9] = 2;  // tracks 0-2 of the six it holds
    const Bytes written = after_writer(img);
    const Bytes longWritten = after_writer(Bytes(longImg.begin(), longImg.begin() + long(3 * 2 * 9 * 512)));
    struct Case {
        const char* what;
        std::vector<std::string> taken;  // names beside that exist already
        std::string disk, saved, why;    // what --disk names, the file saved, why it is not the disk's own
        const Bytes* content;
    };
    const std::string zip = "g.zip", archiveWhy = ", beside the archive ";
    const Case cases[] = {
        {"an archive member", {}, "g.zip/DISK.ST", "DISK.st", archiveWhy, &written},
        {"an archive member, its name taken", {"DISK.st"}, "g.zip/DISK.ST", "DISK-1.st", archiveWhy, &written},
        {"an archive member, two names taken", {"DISK.st", "DISK-1.st"}, "g.zip/DISK.ST", "DISK-2.st", archiveWhy,
         &written},
        {"an archive alone", {}, "g.zip", "DISK.st", archiveWhy, &written},
        {"a file holding more", {}, "long.msa", "long-1.msa", ", not over ", &longWritten},
        {"a file holding more, its name taken", {"long-1.msa"}, "long.msa", "long-2.msa", ", not over ",
         &longWritten},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string at = dir.file("case" + std::to_string(n++)) + "/";
        std::filesystem::create_directory(at);
        ASSERT_TRUE(write_file(at + zip, make_archive({{"DISK.ST", img, true, false}})));
        ASSERT_TRUE(write_file(at + "long.msa", longMsa));
        const Bytes theirs(100, 0x5C);
        for (const std::string& name : c.taken) ASSERT_TRUE(write_file(at + name, theirs));
        const ToolRun r = run_tool(dir, "--rom " + kWriter + " --frames 300 --save-disk --disk " + at + c.disk);
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        const std::string said = "The disk in drive A was saved as " + at + c.saved + c.why;
        EXPECT_EQ(count_of(r.err, said), 1u) << c.what << "\n" << r.err;
        EXPECT_EQ(image_sectors(at + c.saved, kGeometry), *c.content) << c.what;
        for (const std::string& name : c.taken) EXPECT_EQ(read_file(at + name), theirs) << c.what << ": " << name;
    }
}

// An output whose folder is not there (or is no folder) could only fail once
// every frame had run: it is refused before the run, with the reason.
TEST_F(OrvexRun, AnOutputWhoseFolderIsNotThereIsRefusedBeforeTheRun) {
    const std::string file = dir.file("plain");
    ASSERT_TRUE(write_file(file, Bytes(10, 'p')));
    const std::string base = "--rom " + kRom;
    std::vector<RefusedOutput> cases;
    for (const auto& [option, what, name] : {std::tuple{"--screenshot", "screenshot", "x.ppm"},
                                             std::tuple{"--wav", "sound", "x.wav"},
                                             std::tuple{"--snapshot-save", "snapshot", "x.Orvex"}}) {
        const std::string missing = dir.file("none/deeper/") + name, under = file + "/" + name;
        cases.push_back({base + " " + option + " " + missing, missing, what, "the folder does not exist"});
        cases.push_back({base + " " + option + " " + under, under, what, "a part of the path is not a folder"});
    }
    expect_outputs_refused(dir, cases, {file});
    EXPECT_FALSE(std::filesystem::exists(dir.file("none")));
}

// In a shared folder (sticky and writable by all, as /tmp) another user's file
// or FIFO under an output's name was put there for us to write into: every
// output of orvex-run (those of the run before its first frame) and
// orvex-mkdisk's disk refuse it with the reason; the disk saved is kept beside
// its own file there, as a file of ours the message names. The file keeps its
// content and owner, a reader of the FIFO gets nothing, and nothing else of
// ours is left in the folder.
TEST_F(OrvexRun, NoOutputGoesIntoAnotherUsersFileOrFifoInASharedFolder) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const OtherUserReach reach(OTHER_USER, dir.path());
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    const std::string shared = dir.file("shared");
    ASSERT_TRUE(make_folder(shared, 01777));
    const std::string file = shared + "/o.out", pipe = shared + "/o.fifo", disk = shared + "/d.st";
    const Bytes theirs{'t', 'h', 'e', 'i', 'r', 's'}, theirDisk = small_disk(41);
    const std::string made = as_user(OTHER_USER, [&] {
        const bool ok = write_file(file, theirs) && ::chmod(file.c_str(), 0666) == 0 && write_file(disk, theirDisk) &&
                        ::chmod(disk.c_str(), 0666) == 0 && ::mkfifo(pipe.c_str(), 0666) == 0;
        return std::string(ok ? "made" : "not made");
    });
    ASSERT_EQ(made, "made");
    struct Case {
        std::string args, tool, said;
        bool beforeTheRun;
        int status = 2;
    };
    const std::string beside = shared + "/d-1.st";
    std::vector<Case> cases = {{"--rom " + kWriter + " --frames 300 --save-disk --disk " + disk, kTool,
                                "The disk in drive A was saved as " + beside + ", not over " + disk + ": " +
                                    SHARED_FILE_REFUSAL + ".",
                                false, 0}};
    for (const auto& [target, why] : {std::pair{file, SHARED_FILE_REFUSAL}, std::pair{pipe, SHARED_FIFO_REFUSAL}}) {
        for (const auto& [option, what] : {std::pair{"--screenshot", "screenshot"},
                                           std::pair{"--snapshot-save", "snapshot"}, std::pair{"--wav", "sound"}})
            cases.push_back({"--rom " + kRom + " --frames 2 " + option + " " + target, kTool,
                             std::string("orvex-run: cannot write the ") + what + " " + target + ": " + why, true});
        cases.push_back({target, kMkdisk, "orvex-mkdisk: cannot write " + target + ": " + why, false});
    }
    // A reader on the FIFO: whatever is written into it would wait there.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    for (const auto& c : cases) {
        const ToolRun r = run_tool(dir, c.args, c.tool);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.args << "\n" << r.err;
        if (c.beforeTheRun) { EXPECT_EQ(r.err.find("frames "), std::string::npos) << c.args << "\n" << r.err; }
    }
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "a byte reached the FIFO";
    ::close(reader);
    EXPECT_EQ(read_file(file), theirs);
    EXPECT_EQ(read_file(disk), theirDisk);
    EXPECT_EQ(read_file(beside), after_writer(theirDisk));
    for (const std::string& path : {file, disk, pipe, beside}) {
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_uid, path == beside ? ::geteuid() : OTHER_USER) << path;
    }
    EXPECT_EQ(dir.list("shared"), (std::vector<std::string>{"d-1.st", "d.st", "o.fifo", "o.out"}));
}

// Another user's link in a shared folder chose what we would read: a TOS, a
// cartridge, a disk or a snapshot reached through one, as the file's own name
// or a folder of its path, is refused before anything runs, and so is the
// disk a snapshot names (the snapshot loads with drive A empty and says why).
// Our own link there leads where it points.
TEST_F(OrvexRun, NoInputIsReadThroughAnotherUsersLinkInASharedFolder) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const OtherUserReach reach(OTHER_USER, dir.path());
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    const std::string shared = dir.file("shared"), mine = dir.file("mine");
    ASSERT_EQ(make_shared_folder(shared, mine), "");
    ASSERT_TRUE(write_file(mine + "/tos.img", read_file(kRom)));
    ASSERT_TRUE(write_file(mine + "/d.st", small_disk(43)));
    ASSERT_EQ(run_tool(dir, "--rom " + kRom + " --frames 2 --snapshot-save " + mine + "/s.Orvex").status, 0);
    // Their links to each file, made as that user.
    const std::string made = as_user(OTHER_USER, [&] {
        bool ok = true;
        for (const char* name : {"tos.img", "d.st", "s.Orvex"})
            ok = ok && ::symlink((mine + "/" + name).c_str(), (shared + "/theirs-" + name).c_str()) == 0;
        return std::string(ok ? "made" : "not made");
    });
    ASSERT_EQ(made, "made");
    for (const auto& [option, what, name] : {std::tuple{"--rom", "ROM image", "tos.img"},
                                             std::tuple{"--cart", "cartridge image", "tos.img"},
                                             std::tuple{"--disk", "disk image", "d.st"},
                                             std::tuple{"--snapshot-load", "snapshot", "s.Orvex"}}) {
        for (const std::string& path : {shared + "/theirs/" + name, shared + "/theirs-" + name}) {
            const std::string rom = option == std::string("--rom") ? "" : "--rom " + kRom + " ";
            const ToolRun r = run_tool(dir, rom + option + " " + path + " --frames 2");
            EXPECT_EQ(r.status, 2) << path << "\n" << r.err;
            const std::string said = std::string("orvex-run: cannot read the ") + what + " " + path + ": ";
            EXPECT_NE(r.err.find(said + SHARED_LINK_REFUSAL), std::string::npos) << path << "\n" << r.err;
            EXPECT_EQ(r.err.find("frames "), std::string::npos) << path << "\n" << r.err;
        }
    }
    const std::string snapshot = dir.file("named.Orvex"), named = shared + "/ours/d.st";
    const ToolRun ours =
        run_tool(dir, "--rom " + shared + "/ours/tos.img --disk " + named + " --frames 2 --snapshot-save " + snapshot);
    ASSERT_EQ(ours.status, 0) << ours.err;
    // The folder the snapshot's disk path goes through is their link now.
    ASSERT_EQ(::unlink((shared + "/ours").c_str()), 0);
    ASSERT_EQ(as_user(OTHER_USER, [&] { return std::to_string(::symlink(mine.c_str(), (shared + "/ours").c_str())); }),
              "0");
    const ToolRun loaded = run_tool(dir, "--rom " + kRom + " --snapshot-load " + snapshot + " --frames 2");
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_NE(loaded.err.find("The snapshot's disk image " + named + " cannot be inserted: " + SHARED_LINK_REFUSAL +
                              ". Drive A is empty."),
              std::string::npos)
        << loaded.err;
}

// An output that could not be written whole is refused before the first
// frame: a folder, a name ending in '/', a FIFO for the sound or the snapshot
// (written with seeks, which a FIFO cannot take). No frame is run for it, and
// a reader of the FIFO gets nothing. A screenshot, written in order, reaches
// a FIFO whole.
TEST_F(OrvexRun, AnOutputThatCannotBeWrittenWholeIsRefusedBeforeTheRun) {
    const std::string base = "--rom " + kRom;
    const std::string seeks = "is a FIFO, which cannot take this file: it is written with seeks";
    const std::string folderName = "is a folder, not a file", slash = folder + "/";
    const std::vector<RefusedOutput> cases = {
        {base + " --screenshot " + folder, folder, "screenshot", folderName},
        {base + " --screenshot " + slash, slash, "screenshot", folderName},
        {base + " --snapshot-save " + slash, slash, "snapshot", folderName},
        {base + " --wav " + folder, folder, "sound", folderName},
        {base + " --snapshot-save " + fifo, fifo, "snapshot", seeks},
        {base + " --wav " + fifo, fifo, "sound", seeks},
    };
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    expect_outputs_refused(dir, cases, {});
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "a piece of a file reached the FIFO";
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    // Read as it comes, until the run has ended and nothing is left.
    FifoReader drain(fifo);
    ::close(reader);
    const ToolRun r = run_tool(dir, base + " --frames 2 --screenshot " + fifo);
    const std::string got = drain.finish();
    EXPECT_EQ(r.status, 0) << r.err;
    int width = 0, height = 0, header = 0;
    ASSERT_EQ(std::sscanf(got.c_str(), "P6\n%d %d\n255\n%n", &width, &height, &header), 2) << got.substr(0, 20);
    ASSERT_GT(header, 0);
    EXPECT_EQ(got.size(), size_t(header) + size_t(width) * size_t(height) * 3);
}

// A snapshot names its disk by the path the run had, made whole, and a
// one-character name is a file like any other: named by the snapshot it is
// refused as any file without a disk image's name is, and the load says so,
// as it does when the file is gone.
TEST_F(OrvexRun, ASnapshotNamingAOneCharacterDiskSaysItCannotBeInserted) {
    // A name of one character is relative: in the working folder, the test's own.
    ASSERT_TRUE(write_file("a", small_disk(44)));
    const std::string whole = (std::filesystem::current_path() / "a").string();
    const std::string snapshot = dir.file("one.Orvex");
    const ToolRun saved = run_tool(dir, "--rom " + kRom + " --disk a --frames 2 --snapshot-save " + snapshot);
    ASSERT_EQ(saved.status, 0) << saved.err;
    for (const char* why : {"its name is not a disk image's", "no such file"}) {
        if (why == std::string("no such file")) std::filesystem::remove("a");
        const ToolRun r = run_tool(dir, "--rom " + kRom + " --snapshot-load " + snapshot + " --frames 2");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("The snapshot's disk image " + whole + " cannot be inserted: " + why), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("Drive A is empty."), std::string::npos) << r.err;
    }
}

// A FIFO whose reader goes while the screenshot is being written into it (a
// FIFO of another user, who could so end the run at will): that output fails
// with its reason, and the run is not ended by the signal the system sends,
// so the disk that the program wrote and the snapshot are still saved after
// it, and the exit status says an output failed. So for the superuser and for
// another user.
TEST_F(OrvexRun, AReaderThatGoesFailsThatOutputAloneAndEveryOtherOutputIsMade) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const OtherUserReach reach(OTHER_USER, dir.path(), {kTool, kWriter});
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    for (const uid_t writer : {uid_t(0), OTHER_USER}) {
        const uid_t owner = writer == 0 ? OTHER_USER : THIRD_USER;
        const std::string at = dir.file("run" + std::to_string(writer));
        SCOPED_TRACE(at);
        ASSERT_TRUE(make_folder(at, 0755));
        ASSERT_EQ(::chown(at.c_str(), writer, writer), 0);
        const std::string disk = at + "/d.st", snapshot = at + "/s.Orvex", pipe = at + "/pipe";
        ASSERT_TRUE(write_file(disk, small_disk(51)));
        ASSERT_EQ(::chown(disk.c_str(), writer, writer), 0);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
        ASSERT_EQ(::chown(pipe.c_str(), owner, owner), 0);
        ASSERT_EQ(::chmod(pipe.c_str(), 0666), 0);
        // Their reader takes the picture's first bytes and goes.
        InChild reader([owner] { return become_user(owner); },
                       [&] {
                           const int fd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
                           size_t got = 0;
                           char buffer[4096];
                           // (A minute without a writer: the run never came.)
                           for (int idle = 0; fd >= 0 && got < sizeof buffer && idle < 60000;) {
                               const ssize_t n = ::read(fd, buffer, sizeof buffer - got);
                               if (n > 0) {
                                   got += size_t(n);
                               } else {
                                   ++idle;
                                   ::usleep(1000);
                               }
                           }
                           if (fd >= 0) ::close(fd);
                           return std::to_string(got);
                       });
        // Once it is there (an open for writing succeeds only then), the run starts.
        for (int i = 0; i < 10000; ++i) {
            const int probe = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (probe >= 0) {
                ::close(probe);
                break;
            }
            ::usleep(1000);
        }
        const std::string args = "--rom " + reach[kWriter] + " --frames 300 --save-disk --disk " + disk +
                                 " --snapshot-save " + snapshot + " --screenshot " + pipe;
        const auto run = [&] {
            const ToolRun r = run_tool(dir, args, reach[kTool]);
            return std::to_string(r.status) + "|" + r.err;
        };
        std::filesystem::remove(dir.file("stderr.txt"));  // the last run's, which the next writer may not open
        const std::string said = writer == ::geteuid() ? run() : as_user(writer, run);
        EXPECT_EQ(reader.finish(), "4096") << "the reader had the picture's start";
        EXPECT_EQ(said.substr(0, 2), "2|") << said;
        EXPECT_NE(said.find("orvex-run: cannot write the screenshot " + pipe + ": the pipe's reader has gone\n"),
                  std::string::npos)
            << said;
        EXPECT_EQ(said.find("cannot write the snapshot"), std::string::npos) << said;
        EXPECT_EQ(image_sectors(disk, kGeometry), after_writer(small_disk(51))) << "the disk was saved";
        struct stat st {};
        ASSERT_EQ(::stat(snapshot.c_str(), &st), 0) << "the snapshot was saved";
        EXPECT_EQ(st.st_uid, writer);
        const ToolRun loaded = run_tool(dir, "--rom " + kWriter + " --snapshot-load " + snapshot + " --frames 1");
        EXPECT_EQ(loaded.status, 0) << loaded.err;
    }
}

// The floppy controller's trace, fdclog.txt of the working folder, is an
// output like the others. Another user's file there that the folder lets the
// writer replace (a folder open to all but not sticky, a sticky folder of a
// group, that user's own folder) is never appended to: a new file of the
// writer's takes its place, which that user can neither read nor write (a
// private umask), and the run says so. In a shared folder (sticky and
// writable by all) their file is refused, the run says why, and it stays as
// it was. So for the superuser and for another user.
TEST_F(OrvexRun, TheFloppyTraceNeverWritesIntoAnotherUsersFile) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const OtherUserReach reach(OTHER_USER, dir.path(), {kTool, kWriter});
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    const Bytes theirs{'t', 'h', 'e', 'i', 'r', 's', '\n'};
    for (const uid_t writer : {uid_t(0), OTHER_USER}) {
        const uid_t owner = writer == 0 ? OTHER_USER : THIRD_USER;
        const std::string base = dir.file("w" + std::to_string(writer));
        ASSERT_TRUE(make_folder(base, 0755));
        const std::string open = base + "/open", group = base + "/group", own = base + "/theirs",
                          shared = base + "/shared";
        ASSERT_TRUE(make_folder(open, 0777));
        ASSERT_TRUE(make_folder(own, writer == 0 ? 0755 : 0777));
        ASSERT_EQ(::chown(own.c_str(), owner, owner), 0);
        ASSERT_TRUE(make_folder(shared, 01777));
        std::vector<std::string> replaced = {open, own};
        if (writer == 0) {
            ASSERT_TRUE(make_folder(group, 01770));
            ASSERT_EQ(::chown(group.c_str(), 0, 8765), 0);
            replaced.push_back(group);
        }
        std::vector<std::string> folders = replaced;
        folders.push_back(shared);
        for (const std::string& folder : folders) {
            SCOPED_TRACE(folder);
            const std::string trace = folder + "/fdclog.txt";
            ASSERT_TRUE(write_file(trace, theirs));
            ASSERT_EQ(::chown(trace.c_str(), owner, owner), 0);
            ASSERT_EQ(::chmod(trace.c_str(), 0666), 0);
            std::filesystem::remove(dir.file("stderr.txt"));  // the last run's, which the next writer may not open
            const std::string said = InChild([&] { return ::chdir(folder.c_str()) == 0 && become_user(writer); },
                                             [&] {
                                                 ::umask(077);
                                                 const ToolRun r = run_tool(
                                                     dir, "--rom " + reach[kWriter] + " --frames 50", reach[kTool]);
                                                 return std::to_string(r.status) + "|" + r.err;
                                             })
                                         .finish();
            EXPECT_EQ(said.substr(0, 2), "0|") << said;
            struct stat st {};
            ASSERT_EQ(::stat(trace.c_str(), &st), 0);
            if (folder == shared) {
                EXPECT_NE(said.find("The floppy controller's trace is not written to fdclog.txt: " +
                                    SHARED_FILE_REFUSAL + ".\n"),
                          std::string::npos)
                    << said;
                EXPECT_EQ(read_file(trace), theirs);
                EXPECT_EQ(st.st_uid, owner);
                continue;
            }
            const std::string writerName = writer == 0 ? "root" : "user " + std::to_string(writer);
            EXPECT_NE(said.find("The floppy controller's trace fdclog.txt is a new file: it now belongs to " +
                                writerName + " (mode 0600), no longer to user " + std::to_string(owner) + ".\n"),
                      std::string::npos)
                << said;
            const Bytes now = read_file(trace);
            EXPECT_GT(now.size(), 0u);
            EXPECT_NE(std::string(now.begin(), now.end()).find("Restore"), std::string::npos) << "the run's trace";
            EXPECT_EQ(std::search(now.begin(), now.end(), theirs.begin(), theirs.end()), now.end())
                << "nothing of theirs in it";
            EXPECT_EQ(st.st_uid, writer);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            EXPECT_FALSE(user_may(owner, trace, R_OK));
            EXPECT_FALSE(user_may(owner, trace, W_OK));
        }
    }
}

// Another user's trace that the folder lets the writer replace is replaced
// also when it is read-only to the writer (as root's is where root traced
// before): a new file of the writer's takes its place, and the run says so.
// In a sticky folder of another user, their trace is one that only they, the
// folder's owner and root may replace: the run says that rule, and the file
// stays theirs; root's run replaces it.
TEST_F(OrvexRun, TheFloppyTraceReplacesAReadOnlyFileOfAnotherUserAndNamesTheStickyRule) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const OtherUserReach reach(OTHER_USER, dir.path(), {kTool, kWriter});
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    const std::string open = dir.file("open"), sticky = dir.file("sticky");
    ASSERT_TRUE(make_folder(open, 0777));
    ASSERT_TRUE(make_folder(sticky, 01777));
    ASSERT_EQ(::chown(sticky.c_str(), THIRD_USER, THIRD_USER), 0);
    const Bytes earlier{'e', 'a', 'r', 'l', 'i', 'e', 'r', '\n'};
    const struct {
        std::string folder;
        uid_t owner, writer;
        mode_t mode;
        bool replaced;
    } cases[] = {
        {open, 0, OTHER_USER, 0644, true},
        {sticky, THIRD_USER, OTHER_USER, 0666, false},
        {sticky, THIRD_USER, 0, 0666, true},
    };
    for (const auto& c : cases) {
        const std::string trace = c.folder + "/fdclog.txt";
        SCOPED_TRACE(trace + " of user " + std::to_string(c.owner) + " as user " + std::to_string(c.writer));
        ASSERT_TRUE(write_file(trace, earlier));
        ASSERT_EQ(::chown(trace.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(trace.c_str(), c.mode), 0);
        std::filesystem::remove(dir.file("stderr.txt"));
        const std::string said = InChild([&] { return ::chdir(c.folder.c_str()) == 0 && become_user(c.writer); },
                                         [&] {
                                             ::umask(077);
                                             const ToolRun r = run_tool(dir, "--rom " + reach[kWriter] + " --frames 50",
                                                                        reach[kTool]);
                                             return std::to_string(r.status) + "|" + r.err;
                                         })
                                     .finish();
        EXPECT_EQ(said.substr(0, 2), "0|") << said;
        struct stat st {};
        ASSERT_EQ(::stat(trace.c_str(), &st), 0);
        const std::string user = [](uid_t u) { return u == 0 ? std::string("root") : "user " + std::to_string(u); }(
            c.owner);
        if (!c.replaced) {
            EXPECT_NE(said.find("The floppy controller's trace is not written to fdclog.txt: the file " + trace +
                                " belongs to " + user + ", in a sticky folder of " + user +
                                "'s, where only the file's owner, the folder's and root may replace it.\n"),
                      std::string::npos)
                << said;
            EXPECT_EQ(read_file(trace), earlier);
            EXPECT_EQ(st.st_uid, c.owner);
            continue;
        }
        const std::string writer = c.writer == 0 ? "root" : "user " + std::to_string(c.writer);
        EXPECT_NE(said.find("The floppy controller's trace fdclog.txt is a new file: it now belongs to " + writer +
                            " (mode 0600), no longer to " + user + ".\n"),
                  std::string::npos)
            << said;
        const Bytes now = read_file(trace);
        EXPECT_NE(std::string(now.begin(), now.end()).find("Restore"), std::string::npos) << "the run's trace";
        EXPECT_EQ(std::search(now.begin(), now.end(), earlier.begin(), earlier.end()), now.end());
        EXPECT_EQ(st.st_uid, c.writer);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

// Where another user may put or replace entries (a folder open to all, a
// group's folder, a folder of theirs; a shared one, sticky and open to all,
// for what is no link), their link, FIFO or device at an output's name takes
// nothing of any output: every output of orvex-run (before its first frame)
// and orvex-mkdisk's disk refuse it, naming it and why; a disk read through
// their link is saved beside it as a file of ours, never into the file the
// link leads to. That file, the superuser's private one, keeps its content,
// and a reader of their FIFO gets nothing. The superuser's own link and FIFO
// there are written through as ever.
TEST_F(OrvexRun, NoOutputGoesThroughAnotherUsersLinkFifoOrDeviceWhereTheyMayChangeTheFolder) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const OtherUserReach reach(OTHER_USER, dir.path());
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    ASSERT_EQ(make_folders_others_may_change(dir.path()), "");
    const std::string mine = dir.file("mine");
    ASSERT_TRUE(make_folder(mine, 0700));
    const Bytes secret{'s', 'e', 'c', 'r', 'e', 't'}, disk = small_disk(44);
    const std::vector<OthersFolder> folders = folders_others_may_change(dir.path());
    // What the other user plants, as that user: links to the private files
    // and folder, and a FIFO; a device node of theirs, made for them.
    const std::string made = as_user(OTHER_USER, [&] {
        for (const OthersFolder& f : folders) {
            bool ok = ::mkfifo((f.path + "/o.fifo").c_str(), 0666) == 0;
            for (const char* name : {"o.out", "d.st", "made.st"})
                ok = ok && ::symlink((mine + "/" + name).c_str(), (f.path + "/" + name).c_str()) == 0;
            ok = ok && ::symlink(mine.c_str(), (f.path + "/sub").c_str()) == 0;
            if (!ok) return "not made in " + f.path;
        }
        return std::string("made");
    });
    ASSERT_EQ(made, "made");
    for (const OthersFolder& f : folders) {
        const std::string node = f.path + "/o.dev";
        ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        ASSERT_EQ(::chown(node.c_str(), OTHER_USER, OTHER_USER), 0);
        ASSERT_EQ(::symlink((mine + "/o.out").c_str(), (f.path + "/ours.out").c_str()), 0);
        ASSERT_EQ(::mkfifo((f.path + "/our.fifo").c_str(), 0600), 0);
    }
    const auto screenshot = [](const std::string& p) { return "--rom " + kRom + " --frames 2 --screenshot " + p; };
    const auto refused = [](const std::string& what, const std::string& p, const std::string& why) {
        return "orvex-run: cannot write the " + what + " " + p + ": " + why;
    };
    for (const OthersFolder& f : folders) {
        SCOPED_TRACE(f.path);
        const auto theirs = [&](const std::string& kind, const std::string& name, const std::string& consequence) {
            return placed_by_others_refusal(kind, f.path + "/" + name, OTHER_USER, f, consequence);
        };
        const std::string fifo = f.path + "/o.fifo", device = f.path + "/o.dev";
        const std::string fifoWhy = f.sticky ? SHARED_FIFO_REFUSAL : theirs("FIFO", "o.fifo", NOT_WRITTEN_INTO);
        struct Case {
            std::string args, tool, said;
            int status = 2;
        };
        std::vector<Case> cases = {
            {screenshot(fifo), kTool, refused("screenshot", fifo, fifoWhy)},
            {fifo, kMkdisk, "orvex-mkdisk: cannot write " + fifo + ": " + fifoWhy},
            {screenshot(device), kTool, refused("screenshot", device, theirs("device", "o.dev", NOT_WRITTEN_INTO))},
            {device, kMkdisk,
             "orvex-mkdisk: cannot write " + device + ": " + theirs("device", "o.dev", NOT_WRITTEN_INTO)},
        };
        if (!f.sticky) {
            const std::string out = f.path + "/o.out", link = theirs("link", "o.out", NOT_FOLLOWED);
            const std::string viaSub = f.path + "/sub/o.out", made = f.path + "/made.st", d = f.path + "/d.st";
            cases.push_back({screenshot(out), kTool, refused("screenshot", out, link)});
            cases.push_back(
                {"--rom " + kRom + " --frames 2 --snapshot-save " + out, kTool, refused("snapshot", out, link)});
            cases.push_back({"--rom " + kRom + " --frames 2 --wav " + out, kTool, refused("sound", out, link)});
            cases.push_back(
                {screenshot(viaSub), kTool, refused("screenshot", viaSub, theirs("link", "sub", NOT_FOLLOWED))});
            cases.push_back({made, kMkdisk, "orvex-mkdisk: cannot write " + made + ": " +
                                                theirs("link", "made.st", NOT_FOLLOWED)});
            cases.push_back({"--rom " + kWriter + " --frames 300 --save-disk --disk " + d, kTool,
                             "The disk in drive A was saved as " + f.path + "/d-1.st, not over " + d + ": " +
                                 theirs("link", "d.st", NOT_FOLLOWED) + ".",
                             0});
        }
        for (const Case& c : cases) {
            for (const char* name : {"o.out", "made.st"}) ASSERT_TRUE(write_file(mine + "/" + name, secret));
            ASSERT_TRUE(write_file(mine + "/d.st", disk));
            for (const char* name : {"o.out", "made.st", "d.st"})
                ASSERT_EQ(::chmod((mine + "/" + name).c_str(), 0600), 0);
            FifoReader reader(fifo);
            const ToolRun r = run_tool(dir, c.args, c.tool);
            EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
            EXPECT_NE(r.err.find(c.said), std::string::npos) << c.args << "\n" << r.err;
            if (c.status == 2 && c.tool == kTool) {
                EXPECT_EQ(r.err.find("frames "), std::string::npos) << "refused before the run: " << r.err;
            }
            EXPECT_EQ(reader.finish(), "") << c.args;
            for (const char* name : {"o.out", "made.st"}) EXPECT_EQ(read_file(mine + "/" + name), secret) << c.args;
            EXPECT_EQ(read_file(mine + "/d.st"), disk) << c.args;
            EXPECT_EQ(dir.list("mine"), (std::vector<std::string>{"d.st", "made.st", "o.out"})) << c.args;
        }
        if (!f.sticky) {
            const std::string beside = f.path + "/d-1.st";
            EXPECT_EQ(read_file(beside), after_writer(disk));
            struct stat st {};
            ASSERT_EQ(::stat(beside.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, ::geteuid());
            EXPECT_EQ(st.st_mode & 07777, 0600u) << "no more open than the disk it came from";
        }
        // The superuser's own link and FIFO there are written through.
        ASSERT_TRUE(write_file(mine + "/o.out", secret));
        const ToolRun ownLink = run_tool(dir, screenshot(f.path + "/ours.out"));
        EXPECT_EQ(ownLink.status, 0) << ownLink.err;
        EXPECT_GT(read_file(mine + "/o.out").size(), secret.size());
        FifoReader reader(f.path + "/our.fifo");
        const ToolRun ownFifo = run_tool(dir, "--force " + f.path + "/our.fifo", kMkdisk);
        EXPECT_EQ(ownFifo.status, 0) << ownFifo.err;
        EXPECT_EQ(reader.finish().size(), 737280u);
    }
}


// A user's disk reached through another user's link to it, in a folder of
// theirs that the user may not write, is saved by --save-disk in the first of
// the working folder and the home folder that the user may write, as the
// user's alone, and the run names it; nothing goes behind the link, nor into
// their folder. Where neither may be written the run says why and fails.
// Run as a user who is not root.
TEST_F(OrvexRun, ADiskBehindAnotherUsersLinkInAFolderClosedToTheUserGoesToAPlaceOfTheirOwn) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const OtherUserReach reach(OTHER_USER, dir.path(), {kTool, kWriter});
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    const std::string base = std::filesystem::canonical(dir.path()).string();
    const Bytes disk = small_disk(47);
    const struct {
        mode_t work, home;  // the working folder's and the home folder's modes
        const char* to;     // where the disk goes: "work", "home", or nowhere
    } cases[] = {{0755, 0755, "work"}, {0555, 0755, "home"}, {0555, 0555, nullptr}};
    for (const auto& c : cases) {
        const std::string run = base + "/" + std::to_string(&c - cases), theirs = run + "/theirs", mine = run + "/mine";
        const std::string work = run + "/work", home = run + "/home", link = theirs + "/sub", path = link + "/d.st";
        SCOPED_TRACE(c.to ? c.to : "neither");
        ASSERT_EQ(make_disk_behind_their_link(run, disk, c.work, c.home), "");
        std::filesystem::remove(dir.file("stderr.txt"));  // the last run's, which the user may not open
        const std::string said =
            InChild([&] { return ::chdir(work.c_str()) == 0 && ::setenv("HOME", home.c_str(), 1) == 0 &&
                                 become_user(OTHER_USER); },
                    [&] {
                        ::umask(022);
                        const ToolRun r = run_tool(
                            dir, "--rom " + reach[kWriter] + " --frames 300 --save-disk --disk " + path, reach[kTool]);
                        return std::to_string(r.status) + "|" + r.err;
                    })
                .finish();
        if (c.to) {
            const std::string saved = run + "/" + c.to + "/d-1.st";
            EXPECT_EQ(said.substr(0, 2), "0|") << said;
            EXPECT_EQ(count_of(said, "The disk in drive A was saved as " + saved + ", not over " + path +
                                         ": the link " + link + " belongs to user " + std::to_string(THIRD_USER)),
                      1u)
                << said;
            EXPECT_EQ(count_of(said, "; the folder " + theirs + " cannot be written.\n"), 1u) << said;
            EXPECT_EQ(read_file(saved), after_writer(disk));
            struct stat st {};
            ASSERT_EQ(::stat(saved.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, OTHER_USER);
            EXPECT_EQ(st.st_mode & 07777, 0600u) << "the user's alone";
        } else {
            EXPECT_EQ(said.substr(0, 2), "2|") << said;
            EXPECT_EQ(count_of(said, "Cannot save the disk to " + theirs + "/d-1.st: the link " + link + " belongs to user " +
                                         std::to_string(THIRD_USER)),
                      1u)
                << said;
            EXPECT_EQ(count_of(said, "; the folder " + theirs + " cannot be written; the working folder " + work +
                                         " cannot be written; the home folder " + home + " cannot be written.\n"),
                      1u)
                << said;
        }
        EXPECT_EQ(read_file(mine + "/d.st"), disk) << "nothing behind the link changed";
        EXPECT_EQ(dir.list((std::to_string(&c - cases) + "/mine").c_str()), std::vector<std::string>{"d.st"});
        EXPECT_EQ(dir.list((std::to_string(&c - cases) + "/theirs").c_str()), std::vector<std::string>{"sub"});
    }
}
