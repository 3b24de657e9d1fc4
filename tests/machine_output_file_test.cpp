// Output targets: a regular file is replaced whole through a temporary file and
// keeps its permissions, a link keeps pointing where it did, a device or FIFO
// is written in place, and a folder, a socket or a FIFO without a reader is
// refused without blocking. A writer may also ask for a name nothing has yet,
// or for regular files only.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "floppy_test_support.h"
#include "machine/memory.h"
#include "machine/output_file.h"
#include "output_target_support.h"
#include "ui/settings.h"

using namespace floppy_test;

namespace {

bool write_through(const std::string& path, const std::string& text, const char** why = nullptr,
                   unsigned flags = 0) {
    OutputFile f;
    if (!output_file_open(f, path.c_str(), flags, why)) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f.file) == text.size();
    return output_file_commit(f, ok, why);
}

std::string text_of(const std::string& path) {
    const Bytes b = read_file(path);
    return std::string(b.begin(), b.end());
}

bool is_link(const std::string& path) { return std::filesystem::is_symlink(std::filesystem::symlink_status(path)); }

// Reads a FIFO from another thread until the writer closes it.
struct FifoReader {
    std::string got;
    std::thread thread;
    explicit FifoReader(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        thread = std::thread([this, fd] {
            // Until a writer has come and gone the FIFO reads as empty: poll.
            char buf[4096];
            bool seen = false;
            for (;;) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0) got.append(buf, size_t(n)), seen = true;
                else if (n == 0 && seen) break;
                else ::usleep(1000);
            }
            ::close(fd);
        });
    }
    ~FifoReader() {
        if (thread.joinable()) thread.join();
    }
};

class OutputTarget : public ::testing::Test {
protected:
    TempDir dir;
};

}  // namespace

TEST_F(OutputTarget, ARegularFileIsReplacedWholeAndNoTemporaryStays) {
    const std::string path = dir.file("out.txt");
    ASSERT_TRUE(write_file(path, Bytes{'o', 'l', 'd'}));
    ASSERT_TRUE(write_through(path, "new text"));
    EXPECT_EQ(text_of(path), "new text");
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));

    OutputFile f;
    ASSERT_TRUE(output_file_open(f, path.c_str()));
    std::fputs("half", f.file);
    output_file_discard(f);
    EXPECT_EQ(text_of(path), "new text") << "a failed write leaves the old file";
}

TEST_F(OutputTarget, ALinkStaysAndItsTargetIsWritten) {
    const std::string real = dir.file("real.txt"), link = dir.file("link.txt");
    ASSERT_TRUE(write_file(real, Bytes{'x'}));
    std::filesystem::create_symlink(real, link);
    ASSERT_TRUE(write_through(link, "through the link"));
    EXPECT_TRUE(is_link(link));
    EXPECT_EQ(text_of(real), "through the link");
    // A link to a name not taken yet is refused: nothing says where it may create.
    const std::string dangling = dir.file("dangling.txt");
    std::filesystem::create_symlink(dir.file("nowhere/x.txt"), dangling);
    const char* why = nullptr;
    EXPECT_FALSE(write_through(dangling, "x", &why));
    ASSERT_NE(why, nullptr);
    EXPECT_TRUE(is_link(dangling));
}

TEST_F(OutputTarget, AFifoIsWrittenInPlaceOrRefusedWhenNobodyReads) {
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const char* why = nullptr;
    EXPECT_FALSE(write_through(fifo, "lost", &why)) << "no reader: the open must not wait";
    EXPECT_STREQ(why, "is a FIFO that nobody reads");
    {
        FifoReader reader(fifo);
        ASSERT_TRUE(write_through(fifo, "down the pipe"));
        reader.thread.join();
        EXPECT_EQ(reader.got, "down the pipe");
    }
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "not replaced by a plain file";
    EXPECT_FALSE(std::filesystem::exists(fifo + ".part"));
}

TEST_F(OutputTarget, ADeviceIsWrittenInPlaceAndAFullOneFails) {
    const std::string null = device_node(dir.path(), "null"), full = device_node(dir.path(), "full");
    if (null.empty() || full.empty()) GTEST_SKIP() << "no device nodes can be made here";
    EXPECT_TRUE(write_through(null, "gone"));
    EXPECT_FALSE(write_through(full, std::string(100000, 'x'))) << "no space on the full device";
    for (const std::string& path : {null, full}) {
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << path << " is still a device";
        EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    }
}

TEST_F(OutputTarget, AFolderOrASocketIsRefused) {
    const std::string folder = dir.file("folder");
    std::filesystem::create_directory(folder);
    const std::string sock = dir.file("sock");
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    for (const std::string& path : {folder, sock}) {
        const char* why = nullptr;
        EXPECT_FALSE(write_through(path, "x", &why)) << path;
        EXPECT_NE(why, nullptr) << path;
        EXPECT_FALSE(std::filesystem::exists(path + ".part")) << path;
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    ::close(s);
}

TEST_F(OutputTarget, AReplacedFileKeepsItsPermissionsAndAReadOnlyOneIsRefused) {
    const std::string path = dir.file("private.txt");
    ASSERT_TRUE(write_file(path, Bytes{'o', 'l', 'd'}));
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(write_through(path, "new"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (::geteuid() == 0) return;  // the superuser writes read-only files
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const char* why = nullptr;
    EXPECT_FALSE(write_through(path, "lost", &why));
    EXPECT_STREQ(why, "the file is read-only");
    EXPECT_EQ(text_of(path), "new");
}

// A new name is never put over anything: neither what stands there at the
// open, nor a file that appears there before the commit.
TEST_F(OutputTarget, ANewNameNeverReplacesAFile) {
    const std::string taken = dir.file("taken.st"), fresh = dir.file("fresh.st");
    ASSERT_TRUE(write_file(taken, Bytes{'x'}));
    const char* why = nullptr;
    EXPECT_FALSE(write_through(taken, "lost", &why, OUTPUT_NEW_NAME));
    EXPECT_STREQ(why, "a file of that name exists");

    OutputFile f;
    ASSERT_TRUE(output_file_open(f, fresh.c_str(), OUTPUT_NEW_NAME));
    std::fputs("late", f.file);
    ASSERT_TRUE(write_file(fresh, Bytes{'f', 'i', 'r', 's', 't'}));
    EXPECT_FALSE(output_file_commit(f, true, &why));
    EXPECT_STREQ(why, "a file of that name exists");
    EXPECT_EQ(text_of(fresh), "first");
    EXPECT_FALSE(std::filesystem::exists(fresh + ".part"));

    std::remove(fresh.c_str());
    ASSERT_TRUE(write_through(fresh, "saved", nullptr, OUTPUT_NEW_NAME));
    EXPECT_EQ(text_of(fresh), "saved");
    EXPECT_FALSE(std::filesystem::exists(fresh + ".part"));
}

TEST_F(OutputTarget, RegularFilesOnlyRefuseAFifoAndADevice) {
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> targets = {fifo, dir.file("folder")};
    std::filesystem::create_directory(targets.back());
    const std::string null = device_node(dir.path(), "null");
    if (!null.empty()) targets.push_back(null);
    for (const std::string& path : targets) {
        struct stat before {};
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        const char* why = nullptr;
        EXPECT_FALSE(write_through(path, "x", &why, OUTPUT_REGULAR_ONLY)) << path;
        EXPECT_STREQ(why, "it is not a regular file") << path;
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << path;
        EXPECT_FALSE(std::filesystem::exists(path + ".part")) << path;
    }
}

// The settings file: a link to it stays a link through a save, and a settings
// path that is a FIFO, a device or a folder loads the defaults without waiting.
TEST_F(OutputTarget, SettingsFollowALinkAndRefuseWhatIsNoFile) {
    const std::string real = dir.file("dotfiles.ini"), link = dir.file("orvex.ini");
    ASSERT_TRUE(write_file(real, Bytes{}));
    std::filesystem::create_symlink(real, link);
    cfg_set_path(link.c_str());
    const uint32_t ram = g_ramSizeIndex;
    g_ramSizeIndex = 1;
    cfg_save();
    EXPECT_TRUE(is_link(link));
    EXPECT_NE(text_of(real).find("RAMSize=dword:00000001"), std::string::npos) << text_of(real);

    const std::string fifo = dir.file("fifo.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero"), dir.path()}) {
        // A load that waits or reads forever is stopped by the alarm in a child.
        const pid_t child = ::fork();
        if (child == 0) {
            ::alarm(20);
            cfg_set_path(path.c_str());
            cfg_load();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << path << " status " << status;
    }
    cfg_set_path(nullptr);
    g_ramSizeIndex = ram;
}
