// The window program as a user starts it: the real orvex binary on SDL's
// dummy video and sound drivers, with a home, settings, runtime and working
// folder of its own. The first start asks its fullscreen question and shows
// the pages; quitting saves the machine, which the next start resumes and
// runs at once (a boot program keeps drive A seeking, which the floppy
// controller's trace shows); the start after that goes on where that one
// stopped. Each start is ended from outside as a session's end ends it: SDL
// turns the signal into its quit event, which the program takes as a quit
// that nobody is asked about, and it saves the machine as at any quit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scratch_folder.h"

extern char** environ;

namespace {

const std::string ORVEX = std::string(ORVEX_BUILD_DIR) + "/orvex";
const std::string MKDISK = std::string(ORVEX_TOOLS_DIR) + "/orvex-mkdisk";
const std::string BOOT_PROGRAM = std::string(ORVEX_PROGRAMS_DIR) + "/boot_seek_steps.bin";

// Long enough for a slow machine (a sanitizer build, a loaded host); a start
// that works gets there in a second or two.
constexpr auto READY_LIMIT = std::chrono::seconds(90);
constexpr auto QUIT_LIMIT = std::chrono::seconds(60);

std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The program catches SIGTERM once SDL's event loop is set up: from then on
// the signal is its quit event, not the end of the process.
bool catches_sigterm(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (starts_with(line, "SigCgt:")) return (std::strtoull(line.c_str() + 7, nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

class WindowProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.ok());
        for (const char* name : {"home", "config", "config/orvex", "cache", "data", "runtime", "work"})
            folder_.make(name);
        ASSERT_EQ(::chmod(folder_.file("runtime").c_str(), 0700), 0);
        disk_ = folder_.file("seek.st");
        const std::string make = MKDISK + " --boot " + BOOT_PROGRAM + " " + disk_ + " >/dev/null";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        std::ofstream settings(folder_.file("config/orvex/orvex.ini"));
        settings << "[Disks]\nDriveA=\"" << disk_ << "\"\n";
        ASSERT_TRUE(settings.good());
    }

    // The environment of a user's session on a machine without a display,
    // with the folders of the test's own.
    std::vector<std::string> environment() const {
        static const char* const REPLACED[] = {"HOME=",         "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=",
                                               "XDG_DATA_HOME=", "XDG_RUNTIME_DIR=", "ORVEX_CONFIG=",
                                               "DISPLAY=",       "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=",
                                               "SDL_AUDIODRIVER="};
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            bool replaced = false;
            for (const char* name : REPLACED) replaced = replaced || starts_with(*e, name);
            if (!replaced) env.push_back(*e);
        }
        env.push_back("HOME=" + folder_.file("home"));
        env.push_back("XDG_CONFIG_HOME=" + folder_.file("config"));
        env.push_back("XDG_CACHE_HOME=" + folder_.file("cache"));
        env.push_back("XDG_DATA_HOME=" + folder_.file("data"));
        env.push_back("XDG_RUNTIME_DIR=" + folder_.file("runtime"));
        env.push_back("SDL_VIDEODRIVER=dummy");
        env.push_back("SDL_AUDIODRIVER=dummy");
        return env;
    }

    // One start of the program in the working folder, until `ready` holds;
    // then the quit from outside and the end of the process. The status is
    // -1 when it never got ready (it ended before, or the time ran out) and
    // is then ended, else what waitpid gave. Its output lands in `output`.
    int start(const std::function<bool(pid_t)>& ready, std::string* output) {
        const std::string log = folder_.file("output.txt");
        std::vector<std::string> env = environment();
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string work = folder_.file("work");
        // Closed by the exec: until then the child is this process's copy,
        // with its signal handlers (SDL's, when this process set it up).
        int execed[2];
        if (::pipe2(execed, O_CLOEXEC) != 0) return -1;
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(execed[0]);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || ::chdir(work.c_str()) != 0) ::_exit(126);
            ::dup2(out, 1);
            ::dup2(out, 2);
            char* argv[] = {const_cast<char*>("orvex"), nullptr};
            ::execve(ORVEX.c_str(), argv, envp.data());
            ::_exit(127);
        }
        ::close(execed[1]);
        char byte;
        while (pid > 0 && ::read(execed[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::close(execed[0]);
        if (pid < 0) return -1;
        int status = 0;
        bool ended = false, isReady = false;
        for (const auto limit = std::chrono::steady_clock::now() + READY_LIMIT;
             !ended && std::chrono::steady_clock::now() < limit;) {
            if (ready(pid)) {
                isReady = true;
                break;
            }
            ended = ::waitpid(pid, &status, WNOHANG) == pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
            ::kill(pid, isReady ? SIGTERM : SIGKILL);
            for (const auto limit = std::chrono::steady_clock::now() + QUIT_LIMIT;
                 !ended && std::chrono::steady_clock::now() < limit;) {
                ended = ::waitpid(pid, &status, WNOHANG) == pid;
                if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (!ended) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                isReady = false;
            }
        }
        *output = read_text(log);
        return isReady ? status : -1;
    }

    std::vector<std::string> trace() const { return lines_of(read_text(folder_.file("work/fdclog.txt"))); }
    static int seeks(const std::vector<std::string>& lines, size_t from = 0) {
        int n = 0;
        for (size_t i = from; i < lines.size(); ++i) n += starts_with(lines[i], "Seek track ");
        return n;
    }
    std::string snapshot() const { return read_text(folder_.file("work/MemoryShot/DefaultSnapshot.Orvex")); }

    scratch::Folder folder_{"window-"};
    std::string disk_;
};

TEST_F(WindowProgram, StartsQuitsWithTheMachineSavedAndResumesIt) {
    // The first start asks its question (answered by default where nobody can
    // see it) and shows the pages: no snapshot to resume yet, nothing runs.
    std::string output;
    int status = start(catches_sigterm, &output);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the first start did not get ready or quit cleanly (status " << status << "):\n" << output;
    EXPECT_NE(output.find("Orvex v1.20: Do you want to run Orvex in fullscreen ? Yes"), std::string::npos) << output;
    const std::string first = snapshot();
    ASSERT_FALSE(first.empty()) << "the quit saved no machine:\n" << output;
    EXPECT_EQ(seeks(trace()), 0) << "the pages showed: the machine did not run";
    EXPECT_NE(read_text(folder_.file("config/orvex/orvex.ini")).find("seek.st"), std::string::npos)
        << "the settings were saved at the quit";

    // The second start resumes that machine and, as it is set to, runs it at
    // once: it boots from drive A, and the boot program seeks.
    status = start([&](pid_t) { return seeks(trace()) >= 2; }, &output);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the second start did not run the machine or quit cleanly (status " << status << "):\n" << output;
    const std::vector<std::string> booted = trace();
    ASSERT_GE(booted.size(), 4u);
    EXPECT_TRUE(starts_with(booted[0], "Restore")) << booted[0];
    EXPECT_TRUE(starts_with(booted[1], "Read sector 1, track 0, side 0")) << booted[1];
    EXPECT_TRUE(starts_with(booted[2], "Seek track 1,")) << booted[2];
    const std::string second = snapshot();
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, first) << "the quit saved the machine as it ran";

    // The third start goes on where the second stopped: no boot, the next track.
    const int before = seeks(booted);
    status = start([&](pid_t) { return seeks(trace()) >= before + 2; }, &output);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the third start did not run the machine or quit cleanly (status " << status << "):\n" << output;
    const std::vector<std::string> after = trace();
    ASSERT_GT(after.size(), booted.size());
    const int next = before % 40 + 1;
    EXPECT_TRUE(starts_with(after[booted.size()], "Seek track " + std::to_string(next) + ","))
        << after[booted.size()] << " after track " << before;
    for (size_t i = booted.size(); i < after.size(); ++i)
        EXPECT_TRUE(starts_with(after[i], "Seek track ")) << "the resumed machine did not boot again: " << after[i];
    EXPECT_NE(snapshot(), second);
}

}  // namespace
