// Output targets: a regular file is replaced whole through a temporary file of
// its own, never wider open than the target, and keeps its owner and
// permissions (one without write permission bits is refused); a file with
// other hard links is replaced under the name written, its other names keep
// the old content, whenever the writer is killed; a link keeps pointing where
// it did, a device or FIFO is written in place, and a folder, a socket or a
// FIFO without a reader is refused without blocking. Two writers of one file
// never mix, and stale temporary files go, only ours. A writer may also ask
// for a name nothing has yet, or for regular files only; an input of the run,
// or one it has read, is never written; another user's link, FIFO, socket or
// device where they may change the folder is not written through, and
// another user's file replaced says it is ours.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "floppy_test_support.h"
#include "machine/folder_walk.h"
#include "machine/input_file.h"
#include "machine/memory.h"
#include "machine/output_file.h"
#include "machine/snapshot.h"
#include "output_target_support.h"
#include "ui/settings.h"

using namespace floppy_test;

namespace {

// A commit's reason lives in its OutputFile: `why` then points to a copy
// that lives until the next write's.
bool write_through(const std::string& path, const std::string& text, const char** why = nullptr,
                   unsigned flags = 0) {
    OutputFile f;
    if (!output_file_open(f, path.c_str(), flags, why)) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f.file) == text.size();
    const bool committed = output_file_commit(f, ok, why);
    static std::string reason;
    if (why && *why == f.reason.c_str()) {
        reason = f.reason;
        *why = reason.c_str();
    }
    return committed;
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

// What the path names itself, a link not followed.
FileIdentity identity_of_path(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? file_identity_of(st) : FileIdentity{};
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

class OutputTarget : public ::testing::Test {
protected:
    void TearDown() override { g_folderBeforeLook = nullptr; }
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
    // A link to a name not taken yet is refused: nothing says where it may
    // create. So is one into a folder that is not there.
    for (const std::string& to : {dir.file("missing.txt"), dir.file("nowhere/x.txt")}) {
        const std::string dangling = dir.file("dangling.txt");
        std::filesystem::remove(dangling);
        std::filesystem::create_symlink(to, dangling);
        const char* why = nullptr;
        EXPECT_FALSE(write_through(dangling, "x", &why)) << to;
        EXPECT_STREQ(why, "is a link to nothing") << to;
        EXPECT_TRUE(is_link(dangling)) << to;
        EXPECT_FALSE(std::filesystem::exists(to)) << to;
    }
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
        EXPECT_EQ(reader.finish(), "down the pipe");
    }
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "not replaced by a plain file";
    EXPECT_EQ(temporaries_beside(fifo), 0u);
}

// What happens between the look at an output and its open.
std::function<void()> g_betweenLookAndOpen;
void between_look_and_open(const char*) {
    if (g_betweenLookAndOpen) g_betweenLookAndOpen();
}
struct BetweenLookAndOpen {
    explicit BetweenLookAndOpen(std::function<void()> work) {
        g_betweenLookAndOpen = std::move(work);
        g_outputBeforeOpen = between_look_and_open;
    }
    ~BetweenLookAndOpen() {
        g_outputBeforeOpen = nullptr;
        g_betweenLookAndOpen = nullptr;
    }
};

// A FIFO is opened once, in the folder it was seen in, not through a link,
// and checked to be the file looked at: another user who swaps its name for
// a link or a hard link to a private file between the look and the open, or
// a folder of its path for a link to a folder holding such a file, gets
// nothing written into that file, and the output says why.
TEST_F(OutputTarget, AFifoSwappedBeforeItsOpenLeadsTheWriteNowhereElse) {
    const std::string secret = dir.file("secret/pipe");  // also what a swapped folder leads to
    std::filesystem::create_directory(dir.file("secret"));
    ASSERT_TRUE(write_file(secret, Bytes{'p', 'r', 'i', 'v', 'a', 't', 'e'}));
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    const auto set_aside = [](const std::string& path) {
        ASSERT_EQ(::rename(path.c_str(), (path + ".was").c_str()), 0);
    };
    const char* replaced = "it was replaced by another file while it was being opened";
    struct Case {
        const char* what;
        std::string folder, output;
        std::function<void(const std::string& fifo)> swap;
        const char* why;
    };
    const Case cases[] = {
        {"for a link to a private file", "a", "a/pipe",
         [&](const std::string& fifo) { set_aside(fifo); ASSERT_EQ(::symlink(secret.c_str(), fifo.c_str()), 0); },
         replaced},
        {"for a hard link of a private file", "b", "b/pipe",
         [&](const std::string& fifo) { set_aside(fifo); ASSERT_EQ(::link(secret.c_str(), fifo.c_str()), 0); },
         replaced},
        {"named through a link of ours, for a link to a private file", "c", "c/alias",
         [&](const std::string& fifo) { set_aside(fifo); ASSERT_EQ(::symlink(secret.c_str(), fifo.c_str()), 0); },
         replaced},
        // The folder looked in stays the one written in: its FIFO has no reader.
        {"its folder, for a link to another folder", "d", "d/pipe",
         [&](const std::string& fifo) {
             const std::string folder = std::filesystem::path(fifo).parent_path().string();
             set_aside(folder);
             ASSERT_EQ(::symlink(dir.file("secret").c_str(), folder.c_str()), 0);
         },
         "is a FIFO that nobody reads"},
    };
    for (const Case& c : cases) {
        std::filesystem::create_directory(dir.file(c.folder));
        const std::string fifo = dir.file(c.folder + "/pipe");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        if (c.output != c.folder + "/pipe") std::filesystem::create_symlink("pipe", dir.file(c.output));
        const char* why = nullptr;
        {
            BetweenLookAndOpen swap([&] { c.swap(fifo); });
            EXPECT_FALSE(write_through(dir.file(c.output), "the superuser's output", &why)) << c.what;
        }
        EXPECT_STREQ(why, c.why) << c.what;
        EXPECT_EQ(text_of(secret), "private") << c.what;
        EXPECT_EQ(mode_of(secret), 0600u) << c.what;
    }
}

// A file is saved in the folder it was looked in: a folder of its path
// swapped for a link to another folder meanwhile leads the new file there
// neither over a file of that name nor beside it.
TEST_F(OutputTarget, AFolderSwappedBeforeASaveLeadsItNowhereElse) {
    std::filesystem::create_directory(dir.file("secret"));
    const std::string secret = dir.file("secret/out.txt");
    ASSERT_TRUE(write_file(secret, Bytes{'p', 'r', 'i', 'v', 'a', 't', 'e'}));
    for (const bool existing : {true, false}) {
        const std::string folder = dir.file(existing ? "old" : "new"), target = folder + "/out.txt";
        std::filesystem::create_directory(folder);
        if (existing) {
            ASSERT_TRUE(write_file(target, Bytes{'o', 'l', 'd'}));
        }
        {
            BetweenLookAndOpen swap([&] {
                ASSERT_EQ(::rename(folder.c_str(), (folder + ".was").c_str()), 0);
                ASSERT_EQ(::symlink(dir.file("secret").c_str(), folder.c_str()), 0);
            });
            ASSERT_TRUE(write_through(target, "saved", nullptr, existing ? 0u : unsigned(OUTPUT_NEW_NAME))) << existing;
        }
        EXPECT_EQ(text_of(folder + ".was/out.txt"), "saved") << existing;
        EXPECT_EQ(text_of(secret), "private") << existing;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("secret")), {}), 1) << existing;
    }
}

// A folder on an output's way that changes between the look at it and its
// open (a folder at the look, and at the open a link, or another folder) is
// a change of the path, said as one, never as a path that holds no folder
// there, and the look tells the writer so, who may look again; a link still
// there at the look after the open is followed as any link.
TEST_F(OutputTarget, AFolderChangingBetweenItsLookAndItsOpenIsAChangeOfThePath) {
    const std::string base = std::filesystem::canonical(dir.path()).string();
    const std::string sub = base + "/sub", alt = base + "/.alt", other = base + "/other";
    ASSERT_TRUE(make_folder(sub, 0755));
    ASSERT_TRUE(make_folder(other, 0755));
    const std::string changed = "the folder " + sub + " changed while it was being reached";
    const FileIdentity folder = identity_of_path(sub);
    const struct {
        const char* what;
        bool altIsFolder;  // .alt a folder of its own, else our link to `other`
        unsigned before;   // the looks at sub it is exchanged before: the look, the open, the look after it
        const char* why;   // the refusal; none: written where the path leads at the end
        const char* to;
    } cases[] = {
        {"a link at the open, a folder again after it", false, 0b110, changed.c_str(), nullptr},
        {"another folder at the open", true, 0b010, changed.c_str(), nullptr},
        {"a link at the open and after it", false, 0b010, nullptr, "other/o.out"},
        {"a link at the look", false, 0b001, nullptr, "other/o.out"},
        {"nothing exchanged", false, 0, nullptr, "sub/o.out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(alt);
        if (c.altIsFolder) {
            ASSERT_TRUE(make_folder(alt, 0755));
        } else {
            ASSERT_EQ(::symlink(other.c_str(), alt.c_str()), 0);
        }
        const std::string path = sub + "/o.out";
        for (const bool look : {true, false}) {
            g_nameExchange = {sub, alt, c.before, 0};
            g_folderBeforeLook = exchange_at_looks;
            OutputFile f;
            struct stat st {};
            const char* why = nullptr;
            const bool written = look ? output_file_look(f, path.c_str(), 0, st, &why) >= 0
                                      : write_through(path, c.what, &why);
            const bool saidChanged = f.changed;
            output_file_discard(f);
            g_folderBeforeLook = nullptr;
            EXPECT_EQ(written, c.why == nullptr) << look << ": " << (why ? why : "");
            if (c.why) {
                EXPECT_STREQ(why, c.why) << look;
            }
            if (look) {
                EXPECT_EQ(saidChanged, c.why != nullptr);
            }
            // Back as it was: our folder under its name.
            if (identity_of_path(sub).inode != folder.inode) {
                ASSERT_EQ(::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, alt.c_str(), RENAME_EXCHANGE), 0);
            }
        }
        if (c.to) {
            EXPECT_EQ(text_of(base + "/" + c.to), c.what);
            std::filesystem::remove(base + "/" + c.to);
        }
        EXPECT_EQ(dir.list("sub"), std::vector<std::string>{}) << "nothing left beside";
        EXPECT_EQ(dir.list("other"), std::vector<std::string>{});
    }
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

// The superuser's file keeps its group and mode, set-group-ID bit and all.
// Another user's file, wherever the folder lets the superuser replace it (a
// folder open to all but not sticky, a sticky folder of a group, that user's
// own, a folder whose set-group-ID bit gives new files that user's group),
// becomes a new file of the superuser's, as one made there would be: the
// umask's mode, never the old one, and the group's permissions only for a
// group of the writer's; the note says whose it was.
TEST_F(OutputTarget, AReplacedFileOfAnotherUserBecomesTheSuperusersOwn) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser replaces files of others in their folders";
    const std::string open = dir.file("open"), group = dir.file("group"), theirs = dir.file("theirs");
    ASSERT_EQ(make_folders_of_others(open, group, theirs), "");
    const std::string setgid = dir.file("setgid");
    ASSERT_TRUE(make_folder(setgid, 02777));
    ASSERT_EQ(::chown(setgid.c_str(), OTHER_USER, 8765), 0);
    const std::string otherWas = "no longer to user " + std::to_string(OTHER_USER);
    const auto note = [&](const char* mode) {
        return "it now belongs to root (mode " + std::string(mode) + "), " + otherWas;
    };
    const struct {
        std::string folder;
        uid_t owner;
        gid_t group;
        mode_t mode;
        unsigned flags;
        mode_t umask;
        gid_t groupAfter;
        mode_t modeAfter;
        std::string note;
    } cases[] = {
        {dir.path(), 0, 8765, 02640, 0, 077, 8765, 02640, ""},
        {open, OTHER_USER, 8765, 02640, 0, 022, 0, 0644, note("0644")},
        {open, OTHER_USER, OTHER_USER, 0666, SNAPSHOT_OUTPUT_FLAGS, 077, 0, 0600, note("0600")},
        {group, OTHER_USER, 0, 0664, 0, 027, 0, 0640, note("0640")},
        {group, OTHER_USER, OTHER_USER, 0600, OUTPUT_SEEKS, 002, 0, 0664, note("0664")},
        {theirs, OTHER_USER, OTHER_USER, 04755, 0, 022, 0, 0644, note("0644")},
        {theirs, OTHER_USER, OTHER_USER, 0666, OUTPUT_REGULAR_ONLY, 077, 0, 0600, note("0600")},
        {setgid, OTHER_USER, 8765, 0660, 0, 002, 8765, 0604, note("0604")},
        {setgid, OTHER_USER, 8765, 0666, OUTPUT_SEEKS, 007, 8765, 0600, note("0600")},
    };
    for (const auto& c : cases) {
        const std::string path = c.folder + "/file.out";
        SCOPED_TRACE(path + " of " + std::to_string(c.owner) + " mode " + std::to_string(c.mode));
        std::filesystem::remove(path);
        ASSERT_TRUE(write_file(path, Bytes{'t'}));
        ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const UmaskScope mask(c.umask);
        OutputFile f;
        ASSERT_TRUE(output_file_open(f, path.c_str(), c.flags));
        std::fputs("the superuser's", f.file);
        ASSERT_TRUE(output_file_commit(f, true));
        EXPECT_EQ(output_owner_note(f), c.note);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, c.groupAfter);
        EXPECT_EQ(st.st_mode & 07777, c.modeAfter);
        EXPECT_EQ(text_of(path), "the superuser's");
        EXPECT_EQ(temporaries_beside(path), 0u);
    }
}

// A file with other hard links is replaced like any other: the name written
// shows the new content, its other names keep the old one, and the writer
// says so; a lock another program holds on the file keeps nobody waiting.
TEST_F(OutputTarget, AFileWithOtherHardLinksIsReplacedUnderTheNameWritten) {
    const std::string path = dir.file("disk.st"), other = dir.file("other-name.st");
    ASSERT_TRUE(write_file(path, Bytes(5000, 'o')));
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    const int locked = ::open(other.c_str(), O_RDONLY);
    ASSERT_GE(locked, 0);
    ASSERT_EQ(::flock(locked, LOCK_EX), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(20);  // a write that waits for the lock is stopped here
        OutputFile f;
        if (!output_file_open(f, path.c_str()) || !f.otherNames) ::_exit(2);
        std::fputs("new content", f.file);
        ::_exit(output_file_commit(f, true) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ::close(locked);
    EXPECT_EQ(text_of(path), "new content");
    EXPECT_TRUE(text_of(other) == std::string(5000, 'o')) << "the other name keeps the old content";
    struct stat a {}, b {};
    ASSERT_EQ(::stat(path.c_str(), &a), 0);
    ASSERT_EQ(::stat(other.c_str(), &b), 0);
    EXPECT_NE(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_nlink, 1u);
    EXPECT_EQ(b.st_nlink, 1u);

    // A failed write leaves both names as they were.
    ASSERT_EQ(::link(path.c_str(), dir.file("third.st").c_str()), 0);
    OutputFile f;
    ASSERT_TRUE(output_file_open(f, path.c_str()));
    EXPECT_TRUE(f.otherNames);
    std::fputs("half", f.file);
    output_file_discard(f);
    EXPECT_EQ(text_of(path), "new content");
    EXPECT_EQ(text_of(dir.file("third.st")), "new content");
    EXPECT_EQ(temporaries_beside(path) + temporaries_beside(other), 0u);
}

// A writer killed at any moment of a save over a hard-linked file leaves
// every name whole: the name written holds the old content or the new one,
// the other names the old one.
TEST_F(OutputTarget, AKilledSaveOfAHardLinkedFileLeavesEveryNameWhole) {
    const std::string path = dir.file("linked.st"), other = dir.file("linked-too.st");
    const std::string oldText(1 << 20, 'o'), newText(1 << 20, 'N');
    ASSERT_TRUE(write_file(path, Bytes(oldText.begin(), oldText.end())));
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    const auto save = [&] {
        OutputFile f;
        if (!output_file_open(f, path.c_str())) ::_exit(2);
        for (size_t at = 0; at < newText.size(); at += 65536) std::fwrite(newText.data() + at, 1, 65536, f.file);
        ::_exit(output_file_commit(f, true) ? 0 : 1);
    };
    // How long a whole save takes, so that the kills fall across all of it.
    const auto start = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    if (child == 0) save();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_EQ(text_of(path), newText);
    constexpr int KILLS = 30;
    for (int k = 0; k < KILLS; ++k) {
        // Back to the start: both names one file of the old content.
        std::filesystem::remove(path);
        std::filesystem::remove(other);
        ASSERT_TRUE(write_file(path, Bytes(oldText.begin(), oldText.end())));
        ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
        child = ::fork();
        if (child == 0) save();
        ::usleep(useconds_t(whole.count() * k / KILLS));
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const std::string now = text_of(path);
        EXPECT_TRUE(now == oldText || now == newText) << "kill " << k << ": torn, " << now.size() << " bytes";
        EXPECT_TRUE(text_of(other) == oldText) << "kill " << k << ": the other name changed";
    }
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
// the same target that succeeds: only regular files of exactly our pattern
// with no other name, never one a writer still holds, never a link, a FIFO, a
// folder or another target's, and never a user's file of a name that merely
// looks like one (".disk.st.backup", the pattern of old).
TEST_F(OutputTarget, StaleTemporaryFilesGoWithTheNextSave) {
    const std::string target = dir.file("disk.st");
    ASSERT_TRUE(write_file(target, Bytes{'o', 'l', 'd'}));
    const std::string stale = dir.file(".disk.st.orvex-Ab3dE9"), stale2 = dir.file(".disk.st.orvex-zzzzzz");
    ASSERT_TRUE(write_file(stale, Bytes(720, 1)));
    ASSERT_TRUE(write_file(stale2, Bytes(10, 2)));
    const std::vector<std::string> users = {
        dir.file(".disk.st.zzzzzz"),        dir.file(".disk.st.backup"),        dir.file(".disk.st.Notes1"),
        dir.file(".disk.st.Ab3dE9"),        dir.file(".disk.st.orvex-Ab3dE"),   dir.file(".disk.st.orvex-Ab3dE90"),
        dir.file(".disk.st.orvex-Ab-dE9"),  dir.file("disk.st.orvex-Ab3dE9"),   dir.file(".other.st.orvex-Ab3dE9"),
        dir.file(".disk.st.part"),          dir.file(".disk.st.orvex-Hard01"),
    };
    for (const std::string& u : users) ASSERT_TRUE(write_file(u, Bytes{'k'}));
    ASSERT_EQ(::link(users.back().c_str(), dir.file("hard-linked-copy").c_str()), 0);
    const std::vector<std::string> others = {dir.file(".disk.st.orvex-Link01"), dir.file(".disk.st.orvex-Fifo01"),
                                             dir.file(".disk.st.orvex-Fold01")};
    std::filesystem::create_symlink(users[0], others[0]);
    ASSERT_EQ(::mkfifo(others[1].c_str(), 0600), 0);
    std::filesystem::create_directory(others[2]);
    EXPECT_TRUE(output_is_temporary_name(".disk.st.orvex-Ab3dE9", "disk.st"));
    for (const char* name : {".disk.st.Ab3dE9", ".disk.st.orvex-Ab-dE9", ".disk.st.orvex-Ab3dE", ".disk.st.orvex-"})
        EXPECT_FALSE(output_is_temporary_name(name, "disk.st")) << name;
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
    ASSERT_EQ(temporaries_beside(target), 7u) << "the killed writer's, two stale ones, a hard-linked one, "
                                                 "a link, a FIFO, a folder";

    // A writer at work: its temporary file stays, and its own save succeeds.
    OutputFile busy;
    ASSERT_TRUE(output_file_open(busy, target.c_str()));
    EXPECT_TRUE(output_is_temporary_name(std::filesystem::path(busy.tempPath).filename().c_str(), "disk.st"))
        << busy.tempPath;
    std::fputs("busy", busy.file);

    ASSERT_TRUE(write_through(target, "saved"));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_FALSE(std::filesystem::exists(stale2));
    for (const std::string& u : users) EXPECT_EQ(text_of(u), "k") << u << " is the user's";
    for (const std::string& o : others) EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(o))) << o;
    EXPECT_TRUE(std::filesystem::exists(busy.tempPath));
    const char* why = nullptr;
    EXPECT_TRUE(output_file_commit(busy, true, &why)) << why;
    EXPECT_EQ(text_of(target), "busy");
    EXPECT_EQ(temporaries_beside(target), 4u) << "the hard-linked file, the link, the FIFO and the folder stay";
}

// A log is appended to, created when missing, and only as a regular file
// under its own name: a FIFO (never waited on, read or not), a folder, a link
// (followed by no log) and a missing folder are refused with a reason.
TEST_F(OutputTarget, AnAppendOpensOnlyARegularFileAndNeverWaitsOnAFifo) {
    const std::string log = dir.file("log.txt");
    for (const char* line : {"one\n", "two\n"}) {
        const char* why = nullptr;
        const int fd = output_append_open(log.c_str(), &why);
        ASSERT_GE(fd, 0) << why;
        EXPECT_EQ(::write(fd, line, 4), 4);
        ::close(fd);
    }
    EXPECT_EQ(text_of(log), "one\ntwo\n");
    EXPECT_EQ(mode_of(log) & 0600, 0600u);
    const std::string fifo = dir.file("fifo.txt"), link = dir.file("link.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(log, link);
    const struct {
        std::string path;
        const char* why;
    } cases[] = {
        {fifo, "it is not a regular file"},
        {dir.path(), "is a folder, not a file"},
        {dir.path() + "/", "is a folder, not a file"},
        {link, "it is a link, which a log is never written through"},
        {dir.file("none/log.txt"), "the folder does not exist"},
        {"", "no file name"},
    };
    for (const auto& c : cases) {
        const char* why = nullptr;
        EXPECT_EQ(output_append_open(c.path.c_str(), &why), -1) << c.path;
        EXPECT_STREQ(why, c.why) << c.path;
    }
    EXPECT_EQ(text_of(log), "one\ntwo\n");
}

// Another user's log is replaced by a new one of ours; the name may be
// swapped again between that rename and the open's return (they may change
// the folder): a log is returned only while it is the one under the name. A
// link of theirs put there is then refused, and nothing reaches the file of
// ours it names; a file of theirs put there is replaced in turn, and what we
// write lands under the name.
namespace {
std::string g_swapAt, g_swapTo;  // the log's path, and the link's target ("" for a file)
void swap_replaced_log(const char* path) {
    g_outputLogReplaced = nullptr;
    const std::string swapped = g_swapAt + ".swapped";
    const bool made = g_swapTo.empty() ? write_file(swapped, Bytes{'t', 'h', 'e', 'i', 'r', 's'})
                                       : ::symlink(g_swapTo.c_str(), swapped.c_str()) == 0;
    if (path != g_swapAt || !made || ::lchown(swapped.c_str(), OTHER_USER, OTHER_USER) != 0 ||
        ::rename(swapped.c_str(), g_swapAt.c_str()) != 0)
        g_swapAt = "(not swapped)";
}
}  // namespace

TEST_F(OutputTarget, AReplacedLogSwappedBeforeItIsReturnedIsLookedAtAgain) {
    if (!can_be_other_users()) GTEST_SKIP() << "files of other users need the superuser";
    const std::string theirs = dir.file("theirs"), secret = dir.file("secret.txt");
    ASSERT_TRUE(make_folder(theirs, 0755));
    ASSERT_EQ(::chown(theirs.c_str(), OTHER_USER, OTHER_USER), 0);
    const struct {
        const char* what;
        std::string to;
        const char* why;  // null: opened
    } cases[] = {
        {"their link to a file of ours", secret, "it is a link, which a log is never written through"},
        {"a file of theirs", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string log = theirs + "/fdclog" + std::to_string(&c - cases) + ".txt";
        ASSERT_TRUE(write_file(log, Bytes{'o', 'l', 'd'}));
        ASSERT_EQ(::chown(log.c_str(), OTHER_USER, OTHER_USER), 0);
        ASSERT_TRUE(write_file(secret, Bytes{'o', 'u', 'r', 's'}));
        g_swapAt = log;
        g_swapTo = c.to;
        g_outputLogReplaced = swap_replaced_log;
        const char* why = nullptr;
        const int fd = output_append_open(log.c_str(), &why);
        g_outputLogReplaced = nullptr;
        ASSERT_EQ(g_swapAt, log) << "swapped";
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, "line\n", 5), 5);
            ::close(fd);
        }
        EXPECT_EQ(text_of(secret), "ours");
        if (c.why) {
            EXPECT_EQ(fd, -1);
            EXPECT_STREQ(why, c.why);
            EXPECT_TRUE(is_link(log));
        } else {
            EXPECT_GE(fd, 0) << why;
            EXPECT_EQ(text_of(log), "line\n") << "what we wrote is under the name";
            struct stat st {};
            ASSERT_EQ(::lstat(log.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, ::geteuid());
        }
        EXPECT_EQ(temporaries_beside(log), 0u);
    }
}

// A file of our pattern that another user owns is theirs, whatever its name:
// a save by the superuser in a shared folder leaves it.
TEST_F(OutputTarget, AStaleLookingFileOfAnotherUserStays) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser gives files to others";
    const passwd* nobody = ::getpwnam("nobody");
    const uid_t other = nobody ? nobody->pw_uid : 65534;
    const std::string target = dir.file("x.st"), theirs = dir.file(".x.st.orvex-mydata");
    ASSERT_TRUE(write_file(target, Bytes{'o'}));
    ASSERT_TRUE(write_file(theirs, Bytes{'p', 'r', 'i', 'v'}));
    ASSERT_EQ(::chown(theirs.c_str(), other, gid_t(-1)), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0600), 0);
    ASSERT_TRUE(output_is_temporary_name(".x.st.orvex-mydata", "x.st"));
    ASSERT_TRUE(write_through(target, "saved"));
    EXPECT_EQ(text_of(theirs), "priv");
    EXPECT_EQ(text_of(target), "saved");
}

// Whether `text` is well-formed UTF-8.
bool valid_utf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const uint8_t lead = uint8_t(text[i]);
        const size_t n = lead < 0x80             ? 1
                         : (lead & 0xE0) == 0xC0 ? 2
                         : (lead & 0xF0) == 0xE0 ? 3
                         : (lead & 0xF8) == 0xF0 ? 4
                                                 : 0;
        if (n == 0 || i + n > text.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((uint8_t(text[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// The temporary name beside a long name is cut at a whole character, so it
// is as valid UTF-8 as the name; a name that has no character to cut it at is
// refused, saying so.
TEST_F(OutputTarget, ATemporaryNameIsCutAtAWholeCharacter) {
    std::string euros;
    for (int i = 0; i < 83; ++i) euros += "\xE2\x82\xAC";
    const std::string name = "ab" + euros + ".txt";  // 255 bytes: a cut by bytes ends inside a character
    OutputFile f;
    ASSERT_TRUE(output_file_open(f, dir.file(name).c_str()));
    const std::string temp = std::filesystem::path(f.tempPath).filename().string();
    EXPECT_TRUE(valid_utf8(temp)) << temp;
    EXPECT_LE(temp.size(), size_t(NAME_MAX));
    EXPECT_TRUE(output_is_temporary_name(temp.c_str(), name.c_str()));
    std::fputs("whole", f.file);
    ASSERT_TRUE(output_file_commit(f, true));
    EXPECT_EQ(text_of(dir.file(name)), "whole");

    const char* why = nullptr;
    const std::string stray(250, '\x80');
    EXPECT_FALSE(write_through(dir.file(stray), "x", &why));
    EXPECT_STREQ(why, "its name is too long for a temporary name beside it and has no whole character to cut it at");
    EXPECT_FALSE(std::filesystem::exists(dir.file(stray)));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// The temporary file is never readable by more users than the target: it has
// the target's permissions from the open on (0600 while a new name is
// written), a hard-linked target too; a new file gets the umask's mode at the
// end, and a replaced one exactly its old mode whatever the umask.
TEST_F(OutputTarget, ATemporaryFileIsNoWiderOpenThanItsTarget) {
    const UmaskScope mask(022);
    const std::string path = dir.file("private.st"), other = dir.file("private-link.st");
    ASSERT_TRUE(write_file(path, Bytes{'o'}));
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    for (bool linked : {false, true}) {
        if (linked) {
            ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
        }
        OutputFile f;
        ASSERT_TRUE(output_file_open(f, path.c_str()));
        EXPECT_EQ(mode_of(f.tempPath), 0600u) << (linked ? "hard-linked" : "single") << " target";
        std::fputs("secret", f.file);
        ASSERT_TRUE(output_file_commit(f, true));
        EXPECT_EQ(mode_of(path), 0600u);
    }
    const std::string fresh = dir.file("fresh.st");
    for (mode_t umask : {mode_t(022), mode_t(027), mode_t(077)}) {
        const UmaskScope inner(umask);
        std::filesystem::remove(fresh);
        OutputFile f;
        ASSERT_TRUE(output_file_open(f, fresh.c_str()));
        EXPECT_EQ(mode_of(f.tempPath), 0600u) << "a new name, umask " << std::oct << umask;
        ASSERT_TRUE(output_file_commit(f, true));
        EXPECT_EQ(mode_of(fresh), 0666u & ~umask) << std::oct << umask;
        // Replaced now: its mode stays, a narrower umask changes nothing.
        ASSERT_EQ(::chmod(fresh.c_str(), 0664), 0);
        ASSERT_TRUE(write_through(fresh, "again"));
        EXPECT_EQ(mode_of(fresh), 0664u) << std::oct << umask;
    }
}

// A save that must replace one particular file (the disk as it was loaded)
// replaces nothing once the path shows another file or other content.
TEST_F(OutputTarget, AnExpectedFileThatChangedIsNotReplaced) {
    const std::string path = dir.file("disk.st");
    ASSERT_TRUE(write_file(path, Bytes{'o', 'l', 'd'}));
    const FileIdentity loaded = identity_of_path(path);
    ASSERT_TRUE(loaded.known);
    const auto replace = [&] {
        const std::string elsewhere = dir.file("elsewhere.st");
        EXPECT_TRUE(write_file(elsewhere, Bytes{'t', 'h', 'e', 'i', 'r', 's'}));
        EXPECT_EQ(::rename(elsewhere.c_str(), path.c_str()), 0);
    };
    const auto rewrite = [&] {
        EXPECT_TRUE(write_file(path, Bytes{'t', 'h', 'e', 'i', 'r', 's'}));
        const timespec later[2] = {{0, UTIME_OMIT}, {loaded.mtimeSeconds + 5, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    };
    // In place, as long as before, its modification time put back (as cp -p,
    // rsync -t --inplace and tar do): only the change time tells.
    const auto rewrite_keeping_time = [&] {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        wait_past_change_time(dir.path(), st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
        EXPECT_TRUE(write_file(path, Bytes{'t', 'h', 'e'}));
        const timespec back[2] = {st.st_atim, st.st_mtim};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), back, 0), 0);
    };
    const struct {
        std::function<void()> change;
        const char* left;
    } changes[] = {{replace, "theirs"}, {rewrite, "theirs"}, {rewrite_keeping_time, "the"}};
    for (const auto& c : changes) {
        ASSERT_TRUE(write_file(path, Bytes{'o', 'l', 'd'}));
        OutputFile f;
        ASSERT_TRUE(output_file_open(f, path.c_str()));
        f.expected = identity_of_path(path);
        std::fputs("mine", f.file);
        c.change();
        const char* why = nullptr;
        EXPECT_FALSE(output_file_commit(f, true, &why)) << c.left;
        EXPECT_TRUE(f.changed) << c.left;
        EXPECT_STREQ(why, "the file changed on disk");
        EXPECT_EQ(text_of(path), c.left);
        EXPECT_EQ(temporaries_beside(path), 0u);
    }
    // Unchanged: replaced, and the file now there is the one written.
    OutputFile f;
    ASSERT_TRUE(output_file_open(f, path.c_str(), OUTPUT_HOLD));
    f.expected = identity_of_path(path);
    std::fputs("mine", f.file);
    ASSERT_TRUE(output_file_commit(f, true));
    EXPECT_EQ(text_of(path), "mine");
    EXPECT_TRUE(same_content_stamp(f.written, identity_of_path(path)));
    ASSERT_GE(f.held, 0);
    EXPECT_TRUE(same_file(file_identity_of_descriptor(f.held), f.written));
    EXPECT_EQ(::flock(f.held, LOCK_EX | LOCK_NB), 0) << "the file held is locked by nobody";
    ::close(f.held);
}

// Every failure is said in one style, lower case and without a full stop, the
// same words as the refusals before the open; a temporary file that cannot be
// removed is named.
TEST_F(OutputTarget, FailuresAreSaidInOneStyleAndALeftTemporaryFileIsNamed) {
    const std::string path = dir.file("out.st");
    ASSERT_TRUE(write_file(path, Bytes{'o'}));
    // The rename fails: the target became a folder meanwhile.
    OutputFile f;
    ASSERT_TRUE(output_file_open(f, path.c_str()));
    std::filesystem::remove(path);
    std::filesystem::create_directories(path + "/inside");
    const char* why = nullptr;
    EXPECT_FALSE(output_file_commit(f, true, &why));
    ASSERT_NE(why, nullptr);
    EXPECT_TRUE(std::islower(uint8_t(why[0]))) << why;
    EXPECT_NE(why[std::strlen(why) - 1], '.') << why;
    EXPECT_EQ(temporaries_beside(path), 0u);
    std::filesystem::remove_all(path);

    const std::string full = device_node(dir.path(), "full");
    if (!full.empty()) {
        EXPECT_FALSE(write_through(full, std::string(100000, 'x'), &why));
        EXPECT_STREQ(why, "no space left");
    }
    EXPECT_STREQ(output_problem(EACCES), "permission denied");
    EXPECT_STREQ(output_problem(EPERM), "permission denied");

    // The temporary file cannot be removed: its name now stands for a folder
    // that holds something (as good as a folder that turned read-only).
    ASSERT_TRUE(write_file(path, Bytes{'o'}));
    ASSERT_TRUE(output_file_open(f, path.c_str()));
    const std::string temp = f.tempPath;
    ASSERT_EQ(::rename(temp.c_str(), dir.file("moved").c_str()), 0);
    std::filesystem::create_directories(temp + "/inside");
    EXPECT_FALSE(output_file_commit(f, false, &why));
    ASSERT_NE(why, nullptr);
    EXPECT_NE(std::string(why).find("its temporary file " + temp + " could not be removed"), std::string::npos) << why;
    EXPECT_EQ(text_of(path), "o");
}

// A file the run reads, named by any path (a link, another hard link), is
// never an output: the refusal says which input it is. The disk's own save may
// replace the disk's file, and nothing else.
TEST_F(OutputTarget, AnInputOfTheRunIsNeverWritten) {
    const std::string tos = dir.file("tos.img"), disk = dir.file("disk.st");
    ASSERT_TRUE(write_file(tos, Bytes(64, 't')));
    ASSERT_TRUE(write_file(disk, Bytes(64, 'd')));
    std::filesystem::create_symlink(tos, dir.file("tos-link"));
    ASSERT_EQ(::link(disk.c_str(), dir.file("disk-again.st").c_str()), 0);
    output_keep_input(RUN_INPUT_TOS, ::open(tos.c_str(), O_RDONLY));
    output_keep_input(RUN_INPUT_DISK, ::open(disk.c_str(), O_RDONLY));
    struct Case {
        std::string path;
        unsigned flags;
        const char* why;
    } cases[] = {
        {tos, 0, "it is the TOS image"},
        {dir.file("tos-link"), 0, "it is the TOS image"},
        {tos, OUTPUT_DISK_SAVE, "it is the TOS image"},
        {disk, 0, "it is the disk in drive A"},
        {dir.file("disk-again.st"), OUTPUT_READ_BACK, "it is the disk in drive A"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(output_input_conflict(c.path.c_str(), c.flags), c.why) << c.path;
        const char* why = nullptr;
        EXPECT_FALSE(write_through(c.path, "lost", &why, c.flags)) << c.path;
        EXPECT_STREQ(why, c.why) << c.path;
    }
    EXPECT_EQ(text_of(tos), std::string(64, 't'));
    EXPECT_EQ(text_of(disk), std::string(64, 'd'));
    EXPECT_EQ(output_input_conflict(dir.file("new.st").c_str()), nullptr);
    EXPECT_TRUE(write_through(disk, "saved", nullptr, OUTPUT_DISK_SAVE));
    EXPECT_EQ(text_of(disk), "saved");

    // An input replaced by another of its kind (as a snapshot load replaces
    // the disk and the TOS) or let go stays protected for the whole run; the
    // disk's own save may still replace a disk's file.
    const std::string tos2 = dir.file("tos2.img"), disk2 = dir.file("disk2.st");
    ASSERT_TRUE(write_file(tos2, Bytes(64, 'u')));
    ASSERT_TRUE(write_file(disk2, Bytes(64, 'e')));
    output_keep_input(RUN_INPUT_DISK, ::open(disk2.c_str(), O_RDONLY));
    output_keep_input(RUN_INPUT_TOS, ::open(tos2.c_str(), O_RDONLY));
    output_keep_input(RUN_INPUT_TOS, -1);
    const Case replaced[] = {
        {tos, 0, "it is a TOS image this run read"},
        {tos2, 0, "it is a TOS image this run read"},
        {dir.file("disk-again.st"), 0, "it is a disk image this run read"},
        {disk2, 0, "it is the disk in drive A"},
        {tos, OUTPUT_DISK_SAVE, "it is a TOS image this run read"},
    };
    for (const Case& c : replaced) {
        const char* why = nullptr;
        EXPECT_FALSE(write_through(c.path, "lost", &why, c.flags)) << c.path;
        EXPECT_STREQ(why, c.why) << c.path;
    }
    EXPECT_EQ(text_of(tos), std::string(64, 't'));
    EXPECT_EQ(text_of(tos2), std::string(64, 'u'));
    EXPECT_TRUE(write_through(dir.file("disk-again.st"), "saved", nullptr, OUTPUT_DISK_SAVE));
    // The protection is the file's, not its name's.
    std::filesystem::remove(tos2);
    ASSERT_TRUE(write_file(tos2, Bytes(64, 'v')));
    EXPECT_TRUE(write_through(tos2, "new file")) << "another file under the old name";

    // A new run forgets them all.
    output_forget_inputs();
    EXPECT_TRUE(write_through(tos, "free"));
    EXPECT_TRUE(write_through(disk2, "free"));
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
    EXPECT_TRUE(f.taken) << "the writer may choose another name";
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

// Another user's link in a sticky folder that everybody may write (as /tmp)
// is not followed, however it is reached, at the end of the path or among its
// folders: it could aim the output at any file of ours. Nor is one in any
// other folder that other users may change: the folder owner's link in their
// sticky folder (which the system's rule would follow), another user's in a
// group's folder or in a folder of theirs, open to all or not. A link of ours
// is followed there, and anybody's in a folder only we and root may change.
// The look before a write says so, naming the link.
TEST_F(OutputTarget, AnotherUsersLinkWhereTheyMayChangeTheFolderIsNotFollowed) {
    if (!can_be_other_users()) GTEST_SKIP() << "files of other users need the superuser";
    const std::string victim = dir.file("victim.txt");
    const auto folder = [&](const char* name, mode_t mode, uid_t owner) {
        const std::string f = dir.file(name);
        EXPECT_TRUE(std::filesystem::create_directory(f));
        EXPECT_EQ(::chown(f.c_str(), owner, owner), 0);
        EXPECT_EQ(::chmod(f.c_str(), mode), 0);
        return f;
    };
    const std::string shared = folder("shared", 01777, OTHER_USER), closed = folder("closed", 01770, OTHER_USER),
                      open = folder("open", 0777, OTHER_USER), theirs = folder("theirs", 0755, OTHER_USER),
                      mine = folder("mine", 0755, ::geteuid());
    const auto link = [&](const std::string& at, uid_t owner, const std::string& to) {
        std::filesystem::create_symlink(to, at);
        EXPECT_EQ(::lchown(at.c_str(), owner, owner), 0);
        return at;
    };
    const std::string planted = link(shared + "/planted.ppm", THIRD_USER, victim);
    const std::string theirFolder = link(open + "/their-folder", THIRD_USER, dir.path());
    const auto refusal = [](const std::string& at, uid_t owner, const char* who) {
        return "the link " + at + " belongs to user " + std::to_string(owner) +
               ", in a folder that other users may change (" + who + "): no output follows it";
    };
    const std::string all = "all users may write it", group = "its group may write it",
                      folderOfTheirs = "it belongs to user " + std::to_string(OTHER_USER);
    struct Case {
        std::string path;
        std::string refusal;  // empty: followed
    } cases[] = {
        {planted, SHARED_LINK_REFUSAL},
        {link(dir.file("mine.ppm"), ::geteuid(), planted), SHARED_LINK_REFUSAL},  // our own link, on to the planted one
        {link(dir.file("via"), ::geteuid(), shared) + "/planted.ppm", SHARED_LINK_REFUSAL},
        {link(shared + "/owners.ppm", OTHER_USER, victim), refusal(shared + "/owners.ppm", OTHER_USER, all.c_str())},
        {link(shared + "/ours.ppm", ::geteuid(), victim), ""},
        {link(closed + "/theirs.ppm", THIRD_USER, victim), refusal(closed + "/theirs.ppm", THIRD_USER, group.c_str())},
        {link(open + "/theirs.ppm", THIRD_USER, victim), refusal(open + "/theirs.ppm", THIRD_USER, all.c_str())},
        {link(open + "/ours.ppm", ::geteuid(), victim), ""},
        {link(theirs + "/theirs.ppm", OTHER_USER, victim),
         refusal(theirs + "/theirs.ppm", OTHER_USER, folderOfTheirs.c_str())},
        {link(mine + "/theirs.ppm", THIRD_USER, victim), ""},
        // A link among the folders of the path, as one at its end.
        {link(shared + "/their-folder", THIRD_USER, dir.path()) + "/victim.txt", SHARED_LINK_REFUSAL},
        {link(shared + "/their-folder-too", THIRD_USER, "..") + "/victim.txt", SHARED_LINK_REFUSAL},
        {link(dir.file("to-theirs"), ::geteuid(), shared + "/their-folder") + "/victim.txt", SHARED_LINK_REFUSAL},
        {shared + "/their-folder/./victim.txt", SHARED_LINK_REFUSAL},
        {link(shared + "/owners-folder", OTHER_USER, dir.path()) + "/victim.txt",
         refusal(shared + "/owners-folder", OTHER_USER, all.c_str())},
        {link(shared + "/our-folder", ::geteuid(), dir.path()) + "/victim.txt", ""},
        {link(dir.file("to-ours"), ::geteuid(), shared + "/our-folder") + "/victim.txt", ""},
        {theirFolder + "/victim.txt", refusal(theirFolder, THIRD_USER, all.c_str())},
        {link(dir.file("to-open"), ::geteuid(), theirFolder) + "/victim.txt",
         refusal(theirFolder, THIRD_USER, all.c_str())},
        {link(theirs + "/folder", OTHER_USER, dir.path()) + "/victim.txt",
         refusal(theirs + "/folder", OTHER_USER, folderOfTheirs.c_str())},
        {link(mine + "/their-folder", THIRD_USER, dir.path()) + "/victim.txt", ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(write_file(victim, Bytes{'m', 'i', 'n', 'e'}));
        const bool followed = c.refusal.empty();
        EXPECT_STREQ(output_look(c.path.c_str()).refusal, followed ? nullptr : c.refusal.c_str()) << c.path;
        const char* why = nullptr;
        EXPECT_EQ(write_through(c.path, "written", &why), followed) << c.path << ": " << (why ? why : "");
        EXPECT_EQ(text_of(victim), followed ? "written" : "mine") << c.path;
        if (!followed) { EXPECT_EQ(std::string(why ? why : ""), c.refusal) << c.path; }
        EXPECT_EQ(temporaries_beside(victim), 0u);
    }
    EXPECT_TRUE(is_link(planted));
    // An input is read through each of them but the one in the shared folder.
    EXPECT_EQ(input_file_problem((open + "/theirs.ppm").c_str()), nullptr);
    EXPECT_STREQ(input_file_problem(planted.c_str()), SHARED_LINK_REFUSAL.c_str());
}

// Another user who exchanges an output's name, in a folder of ours that
// everybody may write, between our own link and theirs (each to a file of
// ours), before any of the looks the write makes at it, alone or together,
// never leads the write through their link: it is refused, naming their link
// or the link changed, or written through ours; the file their link leads to
// keeps what it held.
TEST_F(OutputTarget, AnExchangeOfOurLinkForTheirsBeforeAnyLookLeadsNoWriteThroughTheirs) {
    if (!can_be_other_users()) GTEST_SKIP() << "files of other users need the superuser";
    const std::string base = std::filesystem::canonical(dir.path()).string();
    const std::string open = base + "/open", mine = base + "/mine", name = open + "/o.out", other = open + "/.theirs";
    ASSERT_TRUE(make_folder(open, 0777));
    ASSERT_TRUE(make_folder(mine, 0700));
    ASSERT_EQ(::symlink((mine + "/ours.out").c_str(), name.c_str()), 0);
    ASSERT_EQ(::symlink((mine + "/secret").c_str(), other.c_str()), 0);
    ASSERT_EQ(::lchown(other.c_str(), OTHER_USER, OTHER_USER), 0);
    const std::string theirs = "the link " + name + " belongs to user " + std::to_string(OTHER_USER);
    int looks = 0;
    for (unsigned before = 0; before == 0 || before < 2u << looks; ++before) {
        SCOPED_TRACE("exchanged before looks " + std::to_string(before) + " (bits)");
        ASSERT_TRUE(write_file(mine + "/ours.out", Bytes{'o'}));
        ASSERT_TRUE(write_file(mine + "/secret", Bytes{'s'}));
        g_nameExchange = {name, other, before, 0};
        g_folderBeforeLook = exchange_at_looks;
        const char* why = nullptr;
        const bool written = write_through(name, "written", &why);
        g_folderBeforeLook = nullptr;
        if (before == 0) looks = g_nameExchange.looks;
        EXPECT_EQ(text_of(mine + "/secret"), "s");
        if (written) {
            EXPECT_EQ(text_of(mine + "/ours.out"), "written");
        } else {
            const std::string said = why ? why : "";
            EXPECT_TRUE(said.rfind(theirs, 0) == 0 || said == WALK_LINK_CHANGED) << said;
        }
        EXPECT_EQ(dir.list("mine"), (std::vector<std::string>{"ours.out", "secret"}));
        EXPECT_EQ(dir.list("open"), (std::vector<std::string>{".theirs", "o.out"}));
        // Back as it was: our link under the name.
        struct stat st {};
        ASSERT_EQ(::lstat(name.c_str(), &st), 0);
        if (st.st_uid != 0) {
            ASSERT_EQ(::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE), 0);
        }
    }
    EXPECT_GE(looks, 2) << "the look at the name, and the link read";
}

// The same as another user writes it: root's links and the writer's own are
// followed in a folder open to all, a third user's is not, and the file it
// leads to keeps its content.
TEST_F(OutputTarget, AnotherUserFollowsRootsLinksAndTheirOwnButNoThirdUsers) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const OtherUserReach reach(OTHER_USER, dir.path());
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    const std::string open = dir.file("open"), theirs = dir.file("theirs"), target = theirs + "/target.txt";
    ASSERT_TRUE(make_folder(open, 0777));
    ASSERT_TRUE(make_folder(theirs, 0755));
    ASSERT_EQ(::chown(theirs.c_str(), OTHER_USER, OTHER_USER), 0);
    ASSERT_TRUE(write_file(target, Bytes{'t'}));
    ASSERT_EQ(::chown(target.c_str(), OTHER_USER, OTHER_USER), 0);
    for (const auto& [name, owner] :
         {std::pair{"roots", uid_t(0)}, std::pair{"writers", OTHER_USER}, std::pair{"thirds", THIRD_USER}}) {
        const std::string at = open + "/" + name;
        ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0);
        ASSERT_EQ(::lchown(at.c_str(), owner, owner), 0);
    }
    const std::string said = as_user(OTHER_USER, [&] {
        std::string out;
        for (const char* name : {"roots", "writers", "thirds"}) {
            const char* why = nullptr;
            out += std::string(name) + " " + (write_through(open + "/" + name, name, &why) ? "written" : why) + "|";
        }
        return out;
    });
    EXPECT_EQ(said, "roots written|writers written|thirds " +
                        placed_by_others_refusal("link", open + "/thirds", THIRD_USER, {open, "all users may write it"},
                                                 NOT_FOLLOWED) +
                        "|");
    EXPECT_EQ(text_of(target), "writers");
}

// In a sticky folder only a file's owner, the folder's owner and root may
// replace the file: another user's output over it is refused before anything
// is written, naming that rule (the system would refuse the rename at the
// end), and the look tells that the refusal is its owner's, so that a disk
// goes beside it. Root replaces it as ever.
TEST_F(OutputTarget, AnotherUsersFileInTheirStickyFolderIsRefusedByItsRule) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const OtherUserReach reach(OTHER_USER, dir.path());
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    const std::string sticky = dir.file("sticky"), file = sticky + "/theirs.st";
    ASSERT_TRUE(make_folder(sticky, 01777));
    ASSERT_EQ(::chown(sticky.c_str(), THIRD_USER, THIRD_USER), 0);
    ASSERT_TRUE(write_file(file, Bytes{'t'}));
    ASSERT_EQ(::chown(file.c_str(), THIRD_USER, THIRD_USER), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    const std::string rule = "the file " + file + " belongs to user " + std::to_string(THIRD_USER) +
                             ", in a sticky folder of user " + std::to_string(THIRD_USER) +
                             "'s, where only the file's owner, the folder's and root may replace it";
    const std::string said = as_user(OTHER_USER, [&] {
        const OutputLook look = output_look(file.c_str());
        std::string said = std::string(look.refusal ? look.refusal : "") + "|" + (look.anotherUsers ? "theirs" : "");
        const char* why = nullptr;
        return said + "|" + (write_through(file, "ours", &why) ? "written" : why);
    });
    EXPECT_EQ(said, rule + "|theirs|" + rule);
    EXPECT_EQ(text_of(file), "t");
    EXPECT_EQ(temporaries_beside(file), 0u);
    EXPECT_TRUE(write_through(file, "root's"));
    EXPECT_EQ(text_of(file), "root's");
}

// Another user's FIFO, socket or device at an output's name, in a folder
// they may change, gets nothing of the output, however the name was reached:
// they could have put it there to take what we write. Ours still takes it,
// and so does anybody's in a folder only we and root may change.
TEST_F(OutputTarget, AnotherUsersFifoSocketOrDeviceWhereTheyMayChangeTheFolderGetsNothing) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const OtherUserReach reach(OTHER_USER, dir.path());
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    ASSERT_EQ(make_folders_others_may_change(dir.path()), "");
    const std::string mine = dir.file("mine");
    ASSERT_TRUE(make_folder(mine, 0755));
    // Their FIFO and socket, made as that user; their device, made for them.
    // Bound from its folder: a socket's name has little room.
    const auto bound = [](const std::string& folder) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "their.sock");
        if (::chdir(folder.c_str()) != 0) return false;
        const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0) ::close(fd);
        return ok;
    };
    std::vector<OthersFolder> folders = folders_others_may_change(dir.path());
    const std::string made = as_user(OTHER_USER, [&] {
        for (const OthersFolder& f : folders)
            if (::mkfifo((f.path + "/their.fifo").c_str(), 0666) != 0 || !bound(f.path))
                return std::string("not made in ") + f.path;
        return std::string("made");
    });
    ASSERT_EQ(made, "made");
    folders.push_back({mine, "", false});
    const auto node = [](const std::string& path, uid_t owner) {
        return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 && ::chown(path.c_str(), owner, owner) == 0;
    };
    for (const OthersFolder& f : folders) {
        ASSERT_TRUE(node(f.path + "/their.dev", OTHER_USER)) << f.path;
        ASSERT_TRUE(node(f.path + "/our.dev", ::geteuid())) << f.path;
        ASSERT_EQ(::mkfifo((f.path + "/our.fifo").c_str(), 0600), 0) << f.path;
    }
    ASSERT_EQ(::mkfifo((mine + "/their.fifo").c_str(), 0666), 0);
    ASSERT_EQ(::chown((mine + "/their.fifo").c_str(), OTHER_USER, OTHER_USER), 0);
    const std::string ourLink = dir.file("to-their.fifo");
    ASSERT_EQ(::symlink((dir.path() + "/open/their.fifo").c_str(), ourLink.c_str()), 0);
    for (const OthersFolder& f : folders) {
        const bool ours = f.path == mine;
        const struct {
            std::string name, kind, refusal;  // refusal "" for ours and in our folder
        } cases[] = {
            {"their.fifo", "FIFO", f.sticky ? SHARED_FIFO_REFUSAL : "FIFO"},
            {"their.dev", "device", "device"},
            {"their.sock", "socket", "socket"},
            {"our.fifo", "FIFO", ""},
            {"our.dev", "device", ""},
        };
        for (const auto& c : cases) {
            const std::string path = f.path + "/" + c.name;
            if (ours && c.name == "their.sock") continue;
            std::string refusal = ours || c.refusal.empty() ? "" : c.refusal;
            if (refusal == c.kind)
                refusal = placed_by_others_refusal(c.kind, path, OTHER_USER, f, NOT_WRITTEN_INTO);
            SCOPED_TRACE(path);
            const bool fifo = c.kind == "FIFO";
            std::unique_ptr<FifoReader> reader(fifo ? new FifoReader(path) : nullptr);
            EXPECT_STREQ(output_look(path.c_str()).refusal, refusal.empty() ? nullptr : refusal.c_str());
            const char* why = nullptr;
            EXPECT_EQ(write_through(path, "ours", &why), refusal.empty()) << (why ? why : "");
            if (!refusal.empty()) { EXPECT_EQ(std::string(why ? why : ""), refusal); }
            if (reader) { EXPECT_EQ(reader->finish(), refusal.empty() ? "ours" : ""); }
            struct stat st {};
            ASSERT_EQ(::lstat(path.c_str(), &st), 0);
            EXPECT_FALSE(S_ISREG(st.st_mode)) << "it stays what it was";
        }
    }
    // Reached through a link of ours, their FIFO is refused all the same.
    const std::string theirFifo = dir.path() + "/open/their.fifo";
    FifoReader reader(theirFifo);
    const char* why = nullptr;
    EXPECT_FALSE(write_through(ourLink, "ours", &why));
    EXPECT_EQ(std::string(why ? why : ""),
              placed_by_others_refusal("FIFO", theirFifo, OTHER_USER, folders[1], NOT_WRITTEN_INTO));
    EXPECT_EQ(reader.finish(), "");
}

// Another user's file that the folder lets us replace becomes ours: the save
// goes through, and the note says whose it is now and with what mode.
TEST_F(OutputTarget, AReplacedFileOfAnotherUserSaysItIsOursNow) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const OtherUserReach reach(OTHER_USER, dir.path());
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    const std::string theirs = dir.file("theirs.txt"), mine = dir.file("mine.txt");
    ASSERT_TRUE(write_file(theirs, Bytes{'t'}));
    ASSERT_EQ(::chown(theirs.c_str(), THIRD_USER, THIRD_USER), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0666), 0);
    // Made as the writer's new file: with a umask that keeps it private, the
    // user it belonged to can neither read nor write what replaced it.
    for (const mode_t umask : {mode_t(077), mode_t(022)}) {
        SCOPED_TRACE(umask);
        ASSERT_TRUE(write_file(theirs, Bytes{'t'}));
        ASSERT_EQ(::chown(theirs.c_str(), THIRD_USER, THIRD_USER), 0);
        ASSERT_EQ(::chmod(theirs.c_str(), 0666), 0);
        std::filesystem::remove(mine);
        const std::string said = as_user(OTHER_USER, [&] {
            ::umask(umask);
            std::string notes;
            for (const std::string& path : {theirs, mine}) {
                // Ours after the first: replaced again, nothing to say.
                for (const char* text : {"saved", "again"}) {
                    OutputFile f;
                    if (!output_file_open(f, path.c_str())) return std::string("not opened");
                    std::fputs(text, f.file);
                    if (!output_file_commit(f, true)) return std::string("not saved");
                    notes += output_owner_note(f) + "|";
                }
            }
            return notes;
        });
        const mode_t mode = 0666 & ~umask;
        char octal[8];
        std::snprintf(octal, sizeof octal, "%04o", unsigned(mode));
        EXPECT_EQ(said, "it now belongs to user 4321 (mode " + std::string(octal) + "), no longer to user 5432||||");
        struct stat st {};
        ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, OTHER_USER);
        EXPECT_EQ(st.st_mode & 07777, mode) << "the writer's new file, not the old mode";
        EXPECT_EQ(text_of(theirs), "again");
        EXPECT_FALSE(user_may(THIRD_USER, theirs, W_OK));
        EXPECT_EQ(user_may(THIRD_USER, theirs, R_OK), umask == 022);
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

// In a shared folder (sticky and writable by all, as /tmp) another user's file
// or FIFO under an output's name was put there for us to write into: the look
// before the write and the write refuse it, whoever made the name lead there,
// and it keeps its content and owner; nothing reaches the FIFO's reader. Ours
// and the folder owner's are written, and so is another user's file in a
// folder that is open to all but not sticky.
TEST_F(OutputTarget, AnotherUsersFileOrFifoInASharedFolderIsNotWritten) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const OtherUserReach reach(OTHER_USER, dir.path());
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    const std::string shared = dir.file("shared"), open = dir.file("open");
    for (const auto& [folder, mode] : {std::pair{shared, 01777}, std::pair{open, 0777}}) {
        ASSERT_TRUE(make_folder(folder, mode_t(mode)));
        ASSERT_EQ(::chown(folder.c_str(), THIRD_USER, THIRD_USER), 0);
    }
    // What the other user makes, as that user.
    const std::string made = as_user(OTHER_USER, [&] {
        for (const std::string& file : {shared + "/theirs.out", open + "/theirs.out"})
            if (!write_file(file, Bytes{'t'}) || ::chmod(file.c_str(), 0666) != 0) return std::string("no file");
        return std::string(::mkfifo((shared + "/theirs.fifo").c_str(), 0666) == 0 ? "made" : "no FIFO");
    });
    ASSERT_EQ(made, "made");
    ASSERT_TRUE(write_file(shared + "/owners.out", Bytes{'t'}));
    ASSERT_EQ(::chown((shared + "/owners.out").c_str(), THIRD_USER, THIRD_USER), 0);
    ASSERT_TRUE(write_file(shared + "/ours.out", Bytes{'t'}));
    std::filesystem::create_symlink(shared + "/theirs.out", dir.file("mine.out"));
    const char* file = SHARED_FILE_REFUSAL.c_str();
    const char* fifo = SHARED_FIFO_REFUSAL.c_str();
    const struct {
        std::string path, target;
        const char* refusal;
    } cases[] = {
        {shared + "/theirs.out", shared + "/theirs.out", file},
        {dir.file("mine.out"), shared + "/theirs.out", file},  // our own link, into their file
        {shared + "/theirs.fifo", shared + "/theirs.fifo", fifo},
        {shared + "/owners.out", shared + "/owners.out", nullptr},
        {shared + "/ours.out", shared + "/ours.out", nullptr},
        {open + "/theirs.out", open + "/theirs.out", nullptr},
    };
    // A reader on the FIFO: a write into it would reach it.
    const int reader = ::open((shared + "/theirs.fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    for (const auto& c : cases) {
        struct stat before {};
        ASSERT_EQ(::stat(c.target.c_str(), &before), 0) << c.target;
        EXPECT_STREQ(output_look(c.path.c_str()).refusal, c.refusal) << c.path;
        const char* why = nullptr;
        EXPECT_EQ(write_through(c.path, "ours", &why), c.refusal == nullptr) << c.path << ": " << (why ? why : "");
        if (c.refusal) { EXPECT_STREQ(why, c.refusal) << c.path; }
        struct stat after {};
        ASSERT_EQ(::stat(c.target.c_str(), &after), 0) << c.target;
        if (S_ISREG(after.st_mode)) { EXPECT_EQ(text_of(c.target), c.refusal ? "t" : "ours") << c.path; }
        if (c.refusal) {
            EXPECT_EQ(after.st_ino, before.st_ino) << c.path;
            EXPECT_EQ(after.st_uid, OTHER_USER) << c.path;
        } else {
            EXPECT_EQ(after.st_uid, ::geteuid()) << c.path << ": the file written is the writer's";
        }
        EXPECT_EQ(temporaries_beside(c.target), 0u) << c.path;
    }
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "a byte reached the FIFO";
    ::close(reader);
}

// The note on a replaced file names the owner of the file written, seen
// through the descriptor that wrote it: a file put under the name after the
// write changes nothing in it.
TEST_F(OutputTarget, TheOwnerNoteIsThatOfTheFileWritten) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const OtherUserReach reach(OTHER_USER, dir.path());
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    const std::string theirs = dir.file("theirs.txt"), decoy = dir.file("decoy.txt");
    for (const std::string& path : {theirs, decoy}) {
        ASSERT_TRUE(write_file(path, Bytes{'t'}));
        ASSERT_EQ(::chown(path.c_str(), THIRD_USER, THIRD_USER), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    }
    const std::string said = as_user(OTHER_USER, [&] {
        ::umask(077);
        OutputFile f;
        if (!output_file_open(f, theirs.c_str())) return std::string("not opened");
        std::fputs("saved", f.file);
        if (!output_file_commit(f, true)) return std::string("not saved");
        // Another file of the earlier owner under the name now.
        if (::rename(decoy.c_str(), theirs.c_str()) != 0) return std::string("not swapped");
        return output_owner_note(f);
    });
    EXPECT_EQ(said, "it now belongs to user 4321 (mode 0600), no longer to user 5432");
}

// The look before a write refuses what the write would, with its reason: a
// folder (also named with a final '/'), a folder that is not there or is a
// file, a read-only file, a FIFO for a writer that seeks (it could take only
// a piece of the file). A FIFO for a writer that writes in order is written
// in place, and one nobody reads yet is no refusal at the look.
TEST_F(OutputTarget, TheLookBeforeAWriteRefusesWhatTheWriteWould) {
    const std::string fifo = dir.file("pipe"), plain = dir.file("plain"), locked = dir.file("locked");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(write_file(plain, Bytes{'p'}));
    ASSERT_TRUE(write_file(locked, Bytes{'l'}));
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    const char* seeks = "is a FIFO, which cannot take this file: it is written with seeks";
    const struct {
        std::string path;
        unsigned flags;
        const char* refusal;
    } cases[] = {
        {dir.path(), 0, "is a folder, not a file"},
        {dir.path() + "/", 0, "is a folder, not a file"},
        {dir.file("none/x.out"), 0, "the folder does not exist"},
        {plain + "/x.out", 0, "a part of the path is not a folder"},
        {locked, 0, "the file is read-only"},
        {fifo, OUTPUT_SEEKS, seeks},
        {fifo, OUTPUT_READ_BACK, seeks},
        {fifo, OUTPUT_REGULAR_ONLY, "it is not a regular file"},
        {fifo, 0, nullptr},
        {plain, OUTPUT_SEEKS, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(output_look(c.path.c_str(), c.flags).refusal, c.refusal) << c.path;
        if (!c.refusal) continue;
        const char* why = nullptr;
        EXPECT_FALSE(write_through(c.path, "x", &why, c.flags)) << c.path;
        EXPECT_STREQ(why, c.refusal) << c.path;
    }
    // A reader on the FIFO gets nothing of a writer that seeks, and the whole
    // of one that writes in order.
    FifoReader reader(fifo);
    EXPECT_FALSE(write_through(fifo, "piece", nullptr, OUTPUT_SEEKS));
    EXPECT_TRUE(write_through(fifo, "whole", nullptr, 0));
    EXPECT_EQ(reader.finish(), "whole");
    EXPECT_EQ(text_of(plain), "p");
    EXPECT_EQ(text_of(locked), "l");
}

// Folders made for an output are reached as the output's are: none is made
// through another user's link in a shared folder, at the path's end or among
// its folders; through our own links they are made where those point.
TEST_F(OutputTarget, FoldersAreMadeThroughNoLinkOfAnotherUserInASharedFolder) {
    if (!can_be_other_users()) GTEST_SKIP() << "files of other users need the superuser";
    const std::string shared = dir.file("shared"), mine = dir.file("mine");
    ASSERT_TRUE(make_folder(shared, 01777));
    ASSERT_TRUE(make_folder(mine, 0700));
    for (const auto& [name, owner] : {std::pair{"theirs", OTHER_USER}, std::pair{"ours", ::geteuid()}}) {
        const std::string link = shared + "/" + name;
        ASSERT_EQ(::symlink(mine.c_str(), link.c_str()), 0);
        ASSERT_EQ(::lchown(link.c_str(), owner, owner), 0);
    }
    const struct {
        std::string path;
        bool made;
    } cases[] = {
        {shared + "/theirs/a/b", false},
        {shared + "/theirs", false},
        {shared + "/ours/a/b", true},
        {dir.file("new/deeper"), true},
    };
    for (const auto& c : cases) {
        const char* why = nullptr;
        EXPECT_EQ(folder_walk_make(c.path.c_str(), 0700, &why), c.made) << c.path;
        if (c.made) {
            EXPECT_TRUE(std::filesystem::is_directory(c.path)) << c.path;
        } else {
            EXPECT_EQ(std::string(why ? why : ""), SHARED_LINK_REFUSAL) << c.path;
            EXPECT_TRUE(std::filesystem::is_empty(mine)) << c.path << ": made through their link";
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(mine + "/a/b"));
    EXPECT_EQ(mode_of(mine + "/a"), 0700u);
    EXPECT_TRUE(folder_walk_make(dir.file("new/deeper").c_str(), 0700)) << "a folder there already is fine";
    ASSERT_TRUE(write_file(dir.file("plain"), Bytes{'p'}));
    const char* why = nullptr;
    EXPECT_FALSE(folder_walk_make(dir.file("plain/sub").c_str(), 0700, &why));
    EXPECT_STREQ(why, "a part of the path is not a folder");
}
