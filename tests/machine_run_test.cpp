// The headless runner end to end: a small ROM built here, N frames, the speed
// line, the screenshot and the sound file; bad arguments exit with code 2.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_folder.h"

namespace {

// status is the exit code, or -1 when popen fails or the shell does not exit normally; out holds
// what was printed to both output streams.
struct Result {
    int status;
    std::string out;
};

// args goes into a shell command unquoted, so a path in it must hold no spaces or shell
// characters; an empty string runs the tool with no arguments.
Result run_tool(const std::string& args) {
    const std::string cmd = std::string(ORVEX_TOOLS_DIR) + "/orvex-run " + args + " 2>&1";
    Result r{-1, {}};
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) r.out += buf;
    // Reading to end of file first keeps the tool from blocking on a full pipe. pclose then waits
    // for it and returns a wait status, which has to be decoded to get the exit code.
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// A ROM whose program is ORI.B #0,D0 over and over, from 0xFC0030 on.
std::string test_file(const char* suffix) { return scratch::test_file(std::string("orvex_run") + suffix); }

std::string make_rom() {
    const std::string path = test_file(".rom");
    std::vector<uint8_t> rom(0x400, 0);
    const uint8_t head[12] = {0x60, 0x2E, 0x01, 0x02, 0x00, 0xFC, 0x00, 0x30, 0x00, 0xFC, 0x00, 0x00};
    std::copy(head, head + 12, rom.begin());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // tool opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(rom.data()), long(rom.size()));
    return path;
}

TEST(MachineRun, RunsFramesAndWritesItsFiles) {
    const std::string rom = make_rom();
    const std::string shot = test_file(".ppm");
    const std::string wav = test_file(".wav");
    const Result r = run_tool("--rom " + rom + " --frames 10 --screenshot " + shot + " --wav " + wav);
    EXPECT_EQ(r.status, 0) << r.out;
    // Ten frames in 0.20 s means 50 emulated frames a second.
    EXPECT_NE(r.out.find("frames 10, emulated 0.20 s, wall "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("x real time"), std::string::npos) << r.out;
    std::ifstream ppm(shot, std::ios::binary);
    std::string magic;
    int w = 0, h = 0;
    ppm >> magic >> w >> h;
    EXPECT_EQ(magic, "P6");
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    std::ifstream wave(wav, std::ios::binary | std::ios::ate);
    // Opened at its end, the stream's position is the file size: a 44-byte header plus 10 * 881
    // samples of two bytes, 17664 bytes.
    EXPECT_EQ(long(wave.tellg()), 44 + 10 * 881 * 2) << "881 samples a frame";
}

// A TOS image of `size` bytes at 0xFC0000 whose reset PC is `pc`.
std::string make_rom_file(const char* suffix, size_t size, uint32_t pc) {
    const std::string path = test_file(suffix);
    std::vector<uint8_t> rom(size, 0);
    const uint8_t head[12] = {0x60, 0x2E, 0x01, 0x02, uint8_t(pc >> 24), uint8_t(pc >> 16), uint8_t(pc >> 8), uint8_t(pc),
                              0x00, 0xFC, 0x00, 0x00};
    // The min keeps the copy inside an image shorter than the 12 header bytes.
    std::copy(head, head + std::min<size_t>(12, size), rom.begin());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(rom.data()), long(rom.size()));
    return path;
}

TEST(MachineRun, BadArgumentsAndFilesExitWithTwo) {
    const std::string rom = make_rom();
    const std::string emptySnapshot = test_file("_empty.Orvex");
    std::ofstream(emptySnapshot, std::ios::binary).flush();
    // The last ROM cases turn on the reset PC: 48 bytes at 0xFC0000 end at 0xFC002F, so 0xFC0030
    // is the first address past them; 12 bytes end sooner still, and 0xE00030 lies below the base.
    for (const std::string& args : std::vector<std::string>{"", "--rom", "--rom /no/such/file.rom", "--rom " + rom + " --frames x",
                                    "--rom " + rom + " --machine falcon", "--rom " + rom + " --ram 4096",
                                    "--rom " + rom + " --key 12", "--rom " + rom + " --bogus",
                                    "--rom " + rom + " --snapshot-load /no/such.Orvex",
                                    "--rom " + make_rom_file("_header.rom", 48, 0xFC0030),
                                    "--rom " + make_rom_file("_twelve.rom", 12, 0xFC0030),
                                    "--rom " + make_rom_file("_pc.rom", 0x400, 0x00E00030),
                                    "--rom " + rom + " --snapshot-load " + emptySnapshot,
                                    "--rom " + rom + " --snapshot-load " + scratch::test_folder()}) {
        const Result r = run_tool(args);
        EXPECT_EQ(r.status, 2) << args << ": " << r.out;
        // The exit code alone would let a silent failure pass; this also requires a message, which
        // reaches out through the merged error stream.
        EXPECT_NE(r.out.find("orvex-run: "), std::string::npos) << args;
    }
}

TEST(MachineRun, SnapshotSavedMidRunLoadsIntoAFreshMachine) {
    const std::string rom = make_rom();
    const std::string snap = test_file(".Orvex");
    // Each run is a process of its own, so the second gets the first one's state only through the
    // snapshot file.
    EXPECT_EQ(run_tool("--rom " + rom + " --frames 3 --snapshot-save " + snap).status, 0);
    const Result r = run_tool("--rom " + rom + " --frames 2 --snapshot-load " + snap);
    EXPECT_EQ(r.status, 0) << r.out;
    // This replaces the snapshot that just loaded with five bytes under the same path, so the
    // contents alone account for the change from 0 to 2.
    std::ofstream(snap, std::ios::binary) << "MAIN\x10";
    EXPECT_EQ(run_tool("--rom " + rom + " --frames 2 --snapshot-load " + snap).status, 2);
}

}  // namespace
