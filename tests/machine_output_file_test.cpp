// Output targets: a regular file is replaced whole through a temporary file of
// its own and keeps its owner and permissions (one without write permission
// bits is refused), a file with other hard links is rewritten under all its
// names, a link keeps pointing where it did, a device or FIFO is written in
// place, and a folder, a socket or a FIFO without a reader is refused without
// blocking. Two writers of one file never mix, and stale temporary files go.
// A writer may also ask for a name nothing has yet, or for regular files only.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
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

// Files of the writer's temporary pattern for `path` in its folder.
size_t temporaries_beside(const std::string& path) {
    const std::filesystem::path p(path);
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(p.parent_path()))
        n += output_is_temporary_name(e.path().filename().c_str(), p.filename().c_str()) ? 1 : 0;
    return n;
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
    EXPECT_EQ(temporaries_beside(path), 0u);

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
    EXPECT_EQ(temporaries_beside(fifo), 0u);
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
        EXPECT_EQ(temporaries_beside(path), 0u);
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
        EXPECT_EQ(temporaries_beside(path), 0u) << path;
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
    // No write permission bits: refused for everyone, the superuser too.
    for (mode_t mode : {0444, 0400, 0555}) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        const char* why = nullptr;
        EXPECT_FALSE(write_through(path, "lost", &why)) << std::oct << mode;
        EXPECT_STREQ(why, "the file is read-only") << std::oct << mode;
        EXPECT_EQ(text_of(path), "new") << std::oct << mode;
    }
    EXPECT_EQ(temporaries_beside(path), 0u);
}

TEST_F(OutputTarget, AReplacedFileKeepsItsOwnerAndGroup) {
    const std::string path = dir.file("owned.txt");
    ASSERT_TRUE(write_file(path, Bytes{'o', 'l', 'd'}));
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser gives files to others";
    ASSERT_EQ(::chown(path.c_str(), 4321, 8765), 0);
    ASSERT_EQ(::chmod(path.c_str(), 02640), 0);
    ASSERT_TRUE(write_through(path, "new"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
    EXPECT_EQ(st.st_mode & 07777, 02640u) << "the set-group-ID bit survives the change of owner";
    EXPECT_EQ(text_of(path), "new");
}

// Every name of a file with other hard links shows the new content: the file
// is rewritten in place once the new content is complete, shorter or longer.
TEST_F(OutputTarget, AFileWithOtherHardLinksIsRewrittenUnderEveryName) {
    const std::string path = dir.file("disk.st"), other = dir.file("other-name.st");
    ASSERT_TRUE(write_file(path, Bytes(5000, 'o')));
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    for (const std::string& text : {std::string(9000, 'L'), std::string("short")}) {
        ASSERT_TRUE(write_through(path, text)) << text.size();
        EXPECT_EQ(text_of(path), text);
        EXPECT_EQ(text_of(other), text) << "the other name shows the new content";
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_nlink, 2u);
    }
    // A failed write leaves both names as they were.
    OutputFile f;
    ASSERT_TRUE(output_file_open(f, other.c_str()));
    std::fputs("half", f.file);
    output_file_discard(f);
    EXPECT_EQ(text_of(path), "short");
    EXPECT_EQ(temporaries_beside(path) + temporaries_beside(other), 0u);
}

// Two writers of one file at once, their steps interleaved: each writes its own
// temporary file, both succeed, and the file holds one whole content, the one
// put in place last; never an empty or mixed one.
TEST_F(OutputTarget, TwoWritersOfOneFileNeverMixTheirContent) {
    const std::string path = dir.file("shared.st");
    ASSERT_TRUE(write_file(path, Bytes{'o', 'l', 'd'}));
    const std::string longText(70000, 'A'), shortText(3000, 'b');
    for (bool longFirst : {true, false}) {
        OutputFile a, b;
        ASSERT_TRUE(output_file_open(a, path.c_str()));
        ASSERT_TRUE(output_file_open(b, path.c_str()));
        EXPECT_NE(a.tempPath, b.tempPath);
        ASSERT_EQ(std::fwrite(longText.data(), 1, longText.size(), a.file), longText.size());
        ASSERT_EQ(std::fwrite(shortText.data(), 1, shortText.size(), b.file), shortText.size());
        const char* why = nullptr;
        OutputFile& first = longFirst ? a : b;
        OutputFile& second = longFirst ? b : a;
        EXPECT_TRUE(output_file_commit(first, true, &why)) << why;
        std::string now = text_of(path);
        EXPECT_TRUE(now == (longFirst ? longText : shortText)) << now.size() << " bytes, from " << now.substr(0, 1);
        EXPECT_TRUE(output_file_commit(second, true, &why)) << why;
        now = text_of(path);
        EXPECT_TRUE(now == (longFirst ? shortText : longText)) << now.size() << " bytes, from " << now.substr(0, 1);
        EXPECT_EQ(temporaries_beside(path), 0u);
    }
}

// The temporary file has a name of its own, hidden beside the target; what
// stands under the name the temporary file once had, "<target>.part", is
// never touched: a file, a FIFO (which would hold the writer) or a device.
TEST_F(OutputTarget, NothingUnderTheOldTemporaryNameIsTouched) {
    const std::string target = dir.file("out.st");
    const std::string part = target + ".part";
    const std::string null = device_node(dir.path(), "null");
    for (const char* what : {"file", "fifo", "device", "folder"}) {
        const std::string kind = what;
        std::filesystem::remove_all(part);
        std::filesystem::remove(target);
        if (kind == "file") {
            ASSERT_TRUE(write_file(part, Bytes{'m', 'i', 'n', 'e'}));
        } else if (kind == "fifo") {
            ASSERT_EQ(::mkfifo(part.c_str(), 0600), 0);
        } else if (kind == "folder") {
            ASSERT_TRUE(std::filesystem::create_directory(part));
        } else {
            if (null.empty() || null.rfind("/dev/", 0) == 0) continue;  // no node of our own
            ASSERT_EQ(::rename(null.c_str(), part.c_str()), 0);
        }
        struct stat before {};
        ASSERT_EQ(::lstat(part.c_str(), &before), 0);
        for (int round = 0; round < 2; ++round) {  // a new file, then one replaced
            // A write that waits forever is stopped by the alarm in a child.
            const pid_t child = ::fork();
            if (child == 0) {
                ::alarm(20);
                ::_exit(write_through(target, std::string(1000 + round, 'n')) ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << " status " << status;
            EXPECT_EQ(text_of(target), std::string(1000 + round, 'n')) << what;
        }
        struct stat after {};
        ASSERT_EQ(::lstat(part.c_str(), &after), 0) << what;
        EXPECT_EQ(after.st_ino, before.st_ino) << what;
        EXPECT_EQ(after.st_mode, before.st_mode) << what;
        if (kind == "file") {
            EXPECT_EQ(text_of(part), "mine");
        }
        EXPECT_EQ(temporaries_beside(target), 0u) << what;
    }
}

// Temporary files that a killed writer left are removed by the next write of
// the same target that succeeds: only regular files of exactly our pattern,
// never one a writer still holds, never a link, a FIFO, a folder or another
// target's.
TEST_F(OutputTarget, StaleTemporaryFilesGoWithTheNextSave) {
    const std::string target = dir.file("disk.st");
    ASSERT_TRUE(write_file(target, Bytes{'o', 'l', 'd'}));
    const std::string stale = dir.file(".disk.st.Ab3dE9"), stale2 = dir.file(".disk.st.zzzzzz");
    ASSERT_TRUE(write_file(stale, Bytes(720, 1)));
    ASSERT_TRUE(write_file(stale2, Bytes(10, 2)));
    const std::vector<std::string> kept = {dir.file(".disk.st.part"),   dir.file(".disk.st.Ab3dE"),
                                           dir.file(".disk.st.Ab3dE90"), dir.file(".disk.st.Ab-dE9"),
                                           dir.file("disk.st.Ab3dE9"),   dir.file(".other.st.Ab3dE9"),
                                           dir.file(".disk.st.Link01"),  dir.file(".disk.st.Fifo01"),
                                           dir.file(".disk.st.Fold01")};
    for (size_t i = 0; i < kept.size() - 3; ++i) ASSERT_TRUE(write_file(kept[i], Bytes{'k'}));
    std::filesystem::create_symlink(kept[0], kept[kept.size() - 3]);
    ASSERT_EQ(::mkfifo(kept[kept.size() - 2].c_str(), 0600), 0);
    std::filesystem::create_directory(kept.back());
    EXPECT_TRUE(output_is_temporary_name(".disk.st.Ab3dE9", "disk.st"));
    EXPECT_FALSE(output_is_temporary_name(".disk.st.Ab-dE9", "disk.st"));
    // A writer killed in the middle of its save leaves its temporary file.
    const pid_t child = ::fork();
    if (child == 0) {
        OutputFile f;
        if (output_file_open(f, target.c_str())) {
            const std::string half(737280 / 2, 'h');
            std::fwrite(half.data(), 1, half.size(), f.file);
            std::fflush(f.file);
            ::kill(::getpid(), SIGKILL);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    ASSERT_EQ(temporaries_beside(target), 6u) << "the killed writer's, two stale ones, a link, a FIFO, a folder";

    // A writer at work: its temporary file stays, and its own save succeeds.
    OutputFile busy;
    ASSERT_TRUE(output_file_open(busy, target.c_str()));
    EXPECT_TRUE(output_is_temporary_name(std::filesystem::path(busy.tempPath).filename().c_str(), "disk.st"))
        << busy.tempPath;
    std::fputs("busy", busy.file);

    ASSERT_TRUE(write_through(target, "saved"));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_FALSE(std::filesystem::exists(stale2));
    for (const std::string& k : kept)
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(k))) << k;
    EXPECT_TRUE(std::filesystem::exists(busy.tempPath));
    const char* why = nullptr;
    EXPECT_TRUE(output_file_commit(busy, true, &why)) << why;
    EXPECT_EQ(text_of(target), "busy");
    EXPECT_EQ(temporaries_beside(target), 3u) << "the link, the FIFO and the folder of the pattern stay";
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
    EXPECT_EQ(temporaries_beside(fresh), 0u);

    std::remove(fresh.c_str());
    ASSERT_TRUE(write_through(fresh, "saved", nullptr, OUTPUT_NEW_NAME));
    EXPECT_EQ(text_of(fresh), "saved");
    EXPECT_EQ(temporaries_beside(fresh), 0u);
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
        EXPECT_EQ(temporaries_beside(path), 0u) << path;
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
