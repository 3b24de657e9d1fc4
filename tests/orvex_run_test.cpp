// orvex-run as a script uses it: inputs that are no regular file are refused
// before anything could wait on them, a refused file says why, a disk may be a
// member of an archive, and an output that cannot be written fails the run.
// Each run has a time limit, so an open that blocks shows as a failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "floppy_test_support.h"
#include "output_target_support.h"

using namespace floppy_test;

namespace {

const std::string kTool = std::string(ORVEX_TOOLS_DIR) + "/orvex-run";
const std::string kMkdisk = std::string(ORVEX_TOOLS_DIR) + "/orvex-mkdisk";
const std::string kRom = std::string(ORVEX_BUILD_DIR) + "/OrvexDefault.ROM";
const std::string kDisk = std::string(ORVEX_BUILD_DIR) + "/OrvexDefault.ST";

struct ToolRun {
    int status;  // the exit code, 124 when the time limit stopped it, -1 on a signal
    std::string err;
};

ToolRun run_tool(const TempDir& dir, const std::string& args, const std::string& tool = kTool) {
    const std::string errPath = dir.file("stderr.txt");
    const std::string cmd = "timeout -s KILL 60 " + tool + " " + args + " >/dev/null 2>" + errPath;
    const int st = std::system(cmd.c_str());
    const Bytes err = read_file(errPath);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, std::string(err.begin(), err.end())};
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
        std::string args, what;
    } cases[] = {
        {"--rom " + kRom + " --disk " + junk, "not a usable disk image " + junk + ": "},
        {"--rom " + shortRom, "not a usable TOS image " + shortRom + ": "},
        {"--rom " + kRom + " --snapshot-load " + junk, "not a usable snapshot " + junk + ": "},
    };
    for (const Case& c : cases) {
        const ToolRun r = run_tool(dir, c.args + " --frames 1");
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.err;
        const size_t at = r.err.find(c.what);
        ASSERT_NE(at, std::string::npos) << c.args << "\n" << r.err;
        const std::string reason = r.err.substr(at + c.what.size());
        EXPECT_NE(reason.find_first_not_of(" \n"), std::string::npos) << "a reason follows: " << r.err;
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
    EXPECT_EQ(run_tool(dir, "--help").status, 0);
    for (const char* args : {"--frmes 3", ""}) {
        const ToolRun r = run_tool(dir, args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("usage: orvex-run --rom FILE"), std::string::npos) << args << "\n" << r.err;
    }
}
