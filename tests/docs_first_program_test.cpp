// The guide to a program of one's own (docs/first-program.md) as a user
// follows it: its shell blocks, pasted in order into one shell started in the
// project's folder, assemble and link the examples of docs/examples/ into
// GEMDOS programs (header, sizes, the relocation information's end) and put
// them on an orvex-mkdisk disk with mcopy; pasted again, after the user edited
// a source and the ST wrote a file on the disk, they keep both. The programs'
// code, run on the 68000 against a stand-in for GEMDOS's trap #1, makes the
// calls the guide says. No TOS image is here to start them from a desktop.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cpu68k/cpu.h"
#include "tests/cpu_fixture.h"
#include "tests/floppy_test_support.h"
#include "tests/scratch_folder.h"

namespace {

using floppy_test::Bytes;
using floppy_test::read_file;

// The guide's ```sh blocks, in order.
std::vector<std::string> guide_scripts() {
    std::ifstream guide(std::string(ORVEX_SOURCE_DIR) + "/docs/first-program.md");
    std::vector<std::string> scripts;
    std::string line;
    bool in = false;
    while (std::getline(guide, line)) {
        if (!in && line == "```sh") {
            in = true;
            scripts.emplace_back();
        } else if (in && line == "```") {
            in = false;
        } else if (in) {
            scripts.back() += line + "\n";
        }
    }
    return scripts;
}

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Shell {
    int status;
    std::string output;
};

// One bash fed the whole script, as a terminal's shell is fed what is pasted
// into it (stopping at the first command that fails), with HOME the test's.
Shell shell(const std::string& script) {
    const std::string file = scratch::test_file("script.sh"), out = scratch::test_file("script.out");
    std::ofstream(file) << script;
    const std::string command = "HOME=" + quoted(scratch::test_file("home")) + " bash -e " + quoted(file) + " >" +
                                quoted(out) + " 2>&1";
    const int st = std::system(command.c_str());
    const Bytes said = read_file(out);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, std::string(said.begin(), said.end())};
}

std::string home_file(const std::string& name) { return scratch::test_file("home/" + name); }

// The project's folder as a clone has it, for what the guide reaches there:
// the examples (copied) and the tools of this build.
std::string project_folder() {
    namespace fs = std::filesystem;
    const fs::path project = scratch::test_file("project");
    fs::create_directories(project / "docs");
    fs::create_directories(project / "build");
    fs::create_directories(scratch::test_file("home"));
    fs::copy(fs::path(ORVEX_SOURCE_DIR) / "docs" / "examples", project / "docs" / "examples",
             fs::copy_options::recursive);
    fs::create_directory_symlink(ORVEX_TOOLS_DIR, project / "build" / "tools");
    return project.string();
}

// Pastes every shell block of the guide, in order, into one shell started in
// the project's folder, `pastes` times, with `between` run before each paste
// after the first; false when a command fails or a block leaves the shell in
// another folder.
bool follow_the_guide(int pastes = 1, const std::string& between = "") {
    const std::vector<std::string> scripts = guide_scripts();
    EXPECT_GE(scripts.size(), 3u) << "the guide's commands";
    const std::string project = project_folder();
    std::string script = "cd " + quoted(project) + "\n";
    for (int paste = 1; paste <= pastes; ++paste) {
        if (paste > 1) script += between;
        for (size_t block = 0; block < scripts.size(); ++block) {
            const std::string where = "paste " + std::to_string(paste) + ", block " + std::to_string(block + 1);
            script += "echo " + quoted("== " + where) + "\n" + scripts[block];
            script += "[ \"$PWD\" = " + quoted(project) + " ] || { echo " + quoted(where) +
                      " left the shell in \"$PWD\"; exit 1; }\n";
        }
    }
    const Shell r = shell(script);
    EXPECT_EQ(r.status, 0) << r.output;
    return r.status == 0;
}

// A file of the disk, as mcopy gives it back.
Bytes disk_file(const std::string& name) {
    const std::string back = scratch::test_file("back_" + name);
    const Shell r = shell("rm -f " + quoted(back) + "; mcopy -i " + quoted(home_file("MYDISK.st")) + " ::" + name +
                          " " + quoted(back));
    EXPECT_EQ(r.status, 0) << name << ": " << r.output;
    return read_file(back);
}

bool holds(const Bytes& b, const std::string& text) {
    return std::search(b.begin(), b.end(), text.begin(), text.end()) != b.end();
}

uint32_t be16(const Bytes& b, size_t at) { return uint32_t(b[at]) << 8 | b[at + 1]; }
uint32_t be32(const Bytes& b, size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }

constexpr size_t HEADER = 28;

// A GEMDOS program with its constant data in the text and nothing to fix up:
// the header, then the text, then the relocation information's 0 long.
void expect_gemdos_program(const Bytes& f) {
    ASSERT_GE(f.size(), HEADER + 4);
    EXPECT_EQ(be16(f, 0), 0x601Au);
    const uint32_t text = be32(f, 2);
    EXPECT_EQ(be32(f, 6), 0u) << "data";
    EXPECT_EQ(be32(f, 10), 0u) << "BSS";
    EXPECT_EQ(be32(f, 14), 0u) << "symbols";
    EXPECT_EQ(be32(f, 18), 0u) << "reserved";
    EXPECT_EQ(be32(f, 22), 0u) << "flags";
    EXPECT_EQ(be16(f, 26), 0u) << "relocation information follows";
    EXPECT_EQ(text % 2, 0u);
    EXPECT_EQ(f.size(), HEADER + text + 4) << "the file ends with the relocation information";
    EXPECT_EQ(be32(f, f.size() - 4), 0u) << "no address to fix up";
}

TEST(DocsFirstProgram, TheGuidesCommandsMakeGemdosProgramsThatMcopyPutsOnADisk) {
    ASSERT_TRUE(follow_the_guide());
    const std::string folder = home_file("myprog");
    for (const char* name : {"HELLO.TOS", "WRITE.TOS"}) {
        SCOPED_TRACE(name);
        const Bytes program = read_file(folder + "/" + name);
        expect_gemdos_program(program);
        EXPECT_EQ(disk_file(name), program) << "on the disk, and back from it as it went on";
    }
    EXPECT_EQ(read_file(home_file("MYDISK.st")).size(), 737280u) << "a 720 KB disk";
    // What the guide says of the code: nothing in it to relocate.
    const Shell r = shell("cd " + quoted(folder) + " && m68k-linux-gnu-readelf -r hello.o write.o");
    EXPECT_EQ(r.status, 0) << r.output;
    size_t none = 0;
    for (size_t at = r.output.find("There are no relocations in this file."); at != std::string::npos;
         at = r.output.find("There are no relocations in this file.", at + 1))
        ++none;
    EXPECT_EQ(none, 2u) << r.output;
}

// The user pastes the guide's commands again to rebuild: the source they
// edited stays theirs, the disk keeps what the ST wrote on it, and the disk
// gets the programs made from the edited source.
TEST(DocsFirstProgram, TheGuidesCommandsPastedAgainKeepTheEditedSourceAndTheDisksFiles) {
    const std::string edited = "Hello again, from my own change!";
    const std::string written = "Written on the ST between the two pastes.\r\n";
    std::ofstream(scratch::test_file("from_st.txt"), std::ios::binary) << written;
    const std::string between = "sed -i 's/Hello from a program of my own!/" + edited + "/' ~/myprog/hello.s\n" +
                                "mcopy -i ~/MYDISK.st " + quoted(scratch::test_file("from_st.txt")) +
                                " ::HELLO.TXT\n";
    ASSERT_TRUE(follow_the_guide(2, between));

    const Bytes source = read_file(home_file("myprog/hello.s"));
    EXPECT_TRUE(holds(source, edited)) << "the edit of hello.s survives the second paste";
    EXPECT_EQ(disk_file("HELLO.TXT"), Bytes(written.begin(), written.end())) << "the file the ST wrote";
    const Bytes hello = read_file(home_file("myprog/HELLO.TOS"));
    expect_gemdos_program(hello);
    EXPECT_TRUE(holds(hello, edited)) << "HELLO.TOS made again from the edited source";
    EXPECT_EQ(disk_file("HELLO.TOS"), hello);
    EXPECT_EQ(disk_file("WRITE.TOS"), read_file(home_file("myprog/WRITE.TOS")));
    EXPECT_EQ(read_file(home_file("MYDISK.st")).size(), 737280u);
}

// GEMDOS as the examples use it, for the test: each trap #1 is answered here
// and the program goes on after it, as from TOS's handler.
struct GemdosStandIn {
    std::vector<std::string> calls;
    std::string printed, fileName, written;
    int32_t fcreateResult = 6;  // a handle, or an error
    bool ended = false;
    uint32_t stackAtEnd = 0;  // above Pterm0's function number
};

class DocsExampleCode : public CpuFixture {
protected:
    // The program's text at CODE, run until Pterm0 (or a bound of instructions).
    void run_program(const Bytes& file, GemdosStandIn& dos) {
        const uint32_t text = be32(file, 2);
        std::vector<uint16_t> words;
        for (size_t i = 0; i < text; i += 2) words.push_back(uint16_t(be16(file, HEADER + i)));
        code(words);
        g_cpu.pc = CODE;
        A(7) = STACK;
        cpu_clear_prefetch_pending();
        cpu_close_slice();  // one a debugger's step left open would run on past the traps
        for (int n = 0; n < 100000 && !dos.ended; ++n) {
            run(4);
            if (g_cpu.pc != HANDLER) continue;
            const uint32_t sp = A(7), args = sp + 8;
            const uint16_t sr = peek_word(sp);
            const uint32_t back = peek_long(sp + 2);
            D(0) = answer(peek_word(sp + 6), args, dos);
            A(7) = sp + 6;
            g_cpu.sr = sr;
            g_cpu.pc = back;
            cpu_clear_prefetch_pending();
        }
        EXPECT_TRUE(dos.ended) << "ends with Pterm0";
    }

private:
    static std::string text_at(uint32_t address) {
        std::string s;
        for (uint8_t c; (c = peek_byte(address)) != 0 && s.size() < 256; ++address) s += char(c);
        return s;
    }
    static uint32_t answer(uint16_t function, uint32_t args, GemdosStandIn& dos) {
        switch (function) {
            case 0x00:
                dos.calls.push_back("Pterm0");
                dos.ended = true;
                dos.stackAtEnd = args;
                return 0;
            case 0x01:
                dos.calls.push_back("Cconin");
                return 0x1C000D;  // Return
            case 0x09:
                dos.calls.push_back("Cconws");
                dos.printed += text_at(peek_long(args));
                return 0;
            case 0x3C:
                dos.calls.push_back("Fcreate " + std::to_string(peek_word(args + 4)));
                dos.fileName = text_at(peek_long(args));
                return uint32_t(dos.fcreateResult);
            case 0x3E:
                dos.calls.push_back("Fclose " + std::to_string(peek_word(args)));
                return 0;
            case 0x40: {
                const uint32_t count = peek_long(args + 2), buffer = peek_long(args + 6);
                dos.calls.push_back("Fwrite " + std::to_string(peek_word(args)));
                for (uint32_t i = 0; i < count && i < 4096; ++i) dos.written += char(peek_byte(buffer + i));
                return count;
            }
            default:
                dos.calls.push_back("unknown " + std::to_string(function));
                return uint32_t(-32);
        }
    }
};

TEST_F(DocsExampleCode, TheExamplesCallGemdosAsTheGuideSays) {
    ASSERT_TRUE(follow_the_guide());
    const std::string folder = home_file("myprog");
    {
        SCOPED_TRACE("HELLO.TOS");
        GemdosStandIn dos;
        run_program(read_file(folder + "/HELLO.TOS"), dos);
        EXPECT_EQ(dos.calls, (std::vector<std::string>{"Cconws", "Cconin", "Pterm0"}));
        EXPECT_EQ(dos.printed, "\x1bvHello from a program of my own!\r\nPress a key to end it.");
        EXPECT_EQ(dos.stackAtEnd, STACK) << "every call's arguments taken off the stack";
    }
    const Bytes write = read_file(folder + "/WRITE.TOS");
    {
        SCOPED_TRACE("WRITE.TOS");
        GemdosStandIn dos;
        run_program(write, dos);
        EXPECT_EQ(dos.calls,
                  (std::vector<std::string>{"Fcreate 0", "Fwrite 6", "Fclose 6", "Cconws", "Cconin", "Pterm0"}));
        EXPECT_EQ(dos.fileName, "HELLO.TXT");
        EXPECT_EQ(dos.written, "Written on the ST by WRITE.TOS.\r\n");
        EXPECT_EQ(dos.printed, "\x1bvHELLO.TXT written. Press a key.");
        EXPECT_EQ(dos.stackAtEnd, STACK);
    }
    {
        SCOPED_TRACE("WRITE.TOS on a disk that takes no file");
        GemdosStandIn dos;
        dos.fcreateResult = -36;  // access denied
        run_program(write, dos);
        EXPECT_EQ(dos.calls, (std::vector<std::string>{"Fcreate 0", "Cconws", "Cconin", "Pterm0"}));
        EXPECT_EQ(dos.printed, "\x1bvHELLO.TXT could not be written. Press a key.");
        EXPECT_EQ(dos.stackAtEnd, STACK);
    }
}

}  // namespace
