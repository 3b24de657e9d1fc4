// Helpers of the output tests: device nodes to write to, another user to be
// (in a child process, also one that goes on meanwhile or sees user and group
// databases of the test's own) and what that user must reach, folders with a
// mode, the folders where the superuser replaces another user's file, the
// folders another user may change, a shared folder with another user's link
// in it and the refusals of what another user put there, another user's link
// in a folder closed to the user, another user exchanging two names at the
// looks of a walk and a folder where they exchange one for their link, a
// reader of a FIFO, the umask, and a wait for the file system's clock.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "machine/folder_walk.h"

// Devices to write to: nodes of the "null" and "full" devices in the test's
// own folder when we may make them, so that a writer that wrongly renames over
// its target replaces only that node, never the system's own /dev/null or
// /dev/full. name is "null" or "full". Empty when no node can be made although
// we could replace the system's one (then the test leaves devices out).
inline std::string device_node(const std::string& folder, const std::string& name) {
    const std::string node = folder + "/" + name;
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, name == "null" ? 3 : 7)) == 0) return node;
    return ::geteuid() == 0 ? std::string() : "/dev/" + name;
}

// What another user put in a shared folder (sticky and writable by all, as
// /tmp) meets: a link of theirs is not followed, a file or FIFO of theirs is
// not written.
inline const std::string SHARED_LINK_REFUSAL =
    "it is a link of another user in a shared folder (sticky and writable by all), which is not followed";
inline const std::string SHARED_FILE_REFUSAL =
    "it is a file of another user in a shared folder (sticky and writable by all), which is not written";
inline const std::string SHARED_FIFO_REFUSAL =
    "it is a FIFO of another user in a shared folder (sticky and writable by all), which is not written";

// User ids no account has, for files of other users (only the superuser can
// make them: a test that needs them skips otherwise).
constexpr uid_t OTHER_USER = 4321, THIRD_USER = 5432;
inline bool can_be_other_users() { return ::geteuid() == 0; }

// Becomes user `uid`, its group `uid` and no other group (in a child).
inline bool become_user(uid_t uid) {
    return ::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0;
}

// Runs `work` in a child process, once `enter` has set the child up (become
// another user, ...), while the caller goes on: finish() waits for it and
// returns what it returned, "(the child failed)" when `enter` failed or the
// child died. A child not finished by the end is killed.
class InChild {
public:
    InChild(const std::function<bool()>& enter, const std::function<std::string()>& work) {
        if (::pipe(m_pipe) != 0) return;
        std::fflush(nullptr);
        m_child = ::fork();
        if (m_child == 0) {
            ::close(m_pipe[0]);
            if (!enter()) ::_exit(1);
            const std::string said = work();
            const char* p = said.data();
            for (size_t left = said.size(); left > 0;) {
                const ssize_t n = ::write(m_pipe[1], p, left);
                if (n <= 0) ::_exit(1);
                p += n;
                left -= size_t(n);
            }
            ::_exit(0);
        }
        ::close(m_pipe[1]);
        m_pipe[1] = -1;
    }
    ~InChild() {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        if (m_pipe[0] >= 0) ::close(m_pipe[0]);
    }
    InChild(const InChild&) = delete;
    InChild& operator=(const InChild&) = delete;

    std::string finish() {
        std::string got;
        char buffer[4096];
        for (ssize_t n; m_child > 0 && (n = ::read(m_pipe[0], buffer, sizeof buffer)) > 0;)
            got.append(buffer, size_t(n));
        int status = 0;
        const bool done = m_child > 0 && ::waitpid(m_child, &status, 0) == m_child;
        m_child = -1;
        return done && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? got : "(the child failed)";
    }

private:
    int m_pipe[2] = {-1, -1};
    pid_t m_child = -1;
};

// Runs `work` in a child process as user `uid` (its group `uid`, no other
// group) and returns what it returned; "(the child failed)" when it could not
// become that user or died.
inline std::string as_user(uid_t uid, const std::function<std::string()>& work) {
    return InChild([uid] { return become_user(uid); }, work).finish();
}

// The system's user and group databases replaced, for a child process only,
// by `passwd` and `group` (their files' lines), written into `folder`: the
// child gets a mount namespace of its own where they are bound over
// /etc/passwd and /etc/group. False when that cannot be done here.
inline bool private_accounts(const std::string& folder, const std::string& passwd, const std::string& group) {
    const std::string files[2] = {folder + "/passwd", folder + "/group"};
    const std::string* texts[2] = {&passwd, &group};
    const char* system[2] = {"/etc/passwd", "/etc/group"};
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        std::FILE* f = std::fopen(files[i].c_str(), "w");
        if (!f) return false;
        const bool written = std::fputs(texts[i]->c_str(), f) >= 0;
        if (std::fclose(f) != 0 || !written || ::chmod(files[i].c_str(), 0644) != 0 ||
            ::mount(files[i].c_str(), system[i], nullptr, MS_BIND, nullptr) != 0)
            return false;
    }
    return true;
}

// Runs `work` as user `uid` in a child process that sees the user and group
// databases `passwd` and `group` (see private_accounts).
inline std::string as_user_with_accounts(uid_t uid, const std::string& folder, const std::string& passwd,
                                         const std::string& group, const std::function<std::string()>& work) {
    return InChild([&] { return private_accounts(folder, passwd, group) && become_user(uid); }, work).finish();
}

// Whether user `uid` may `access` (R_OK, X_OK, ...) `path`, every folder on
// the way included: asked as that user, so that nothing is guessed.
inline bool user_may(uid_t uid, const std::string& path, int access) {
    return as_user(uid, [&] { return std::string(::access(path.c_str(), access) == 0 ? "yes" : "no"); }) == "yes";
}

// Sets the umask while it lives.
struct UmaskScope {
    mode_t saved;
    explicit UmaskScope(mode_t mask) : saved(::umask(mask)) {}
    ~UmaskScope() { ::umask(saved); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;
};

// Makes the folder `path` with exactly `mode` (no umask narrows it).
inline bool make_folder(const std::string& path, mode_t mode) {
    return ::mkdir(path.c_str(), 0700) == 0 && ::chmod(path.c_str(), mode) == 0;
}

// The folders where the superuser may replace another user's file: `open`,
// open to all but not sticky; `group`, a sticky folder of the group 8765;
// `theirs`, OTHER_USER's own. Says what could not be made; empty when all was.
inline std::string make_folders_of_others(const std::string& open, const std::string& group,
                                          const std::string& theirs) {
    if (!make_folder(open, 0777)) return "the open folder " + open;
    if (!make_folder(group, 01770) || ::chown(group.c_str(), 0, 8765) != 0) return "the group's folder " + group;
    if (!make_folder(theirs, 0755) || ::chown(theirs.c_str(), OTHER_USER, OTHER_USER) != 0)
        return "their folder " + theirs;
    return "";
}

// The folders where another user may put or replace entries, made in
// `base` by make_folders_others_may_change: `shared`, sticky and open to all
// (root's, as /tmp); `open`, open to all; `group`, one whose group (OTHER_USER's
// own, so that the user writes it as themselves) may write it; `theirs`,
// OTHER_USER's own. `who` is what a refusal says of the folder.
struct OthersFolder {
    std::string path;
    std::string who;
    bool sticky = false;
};
inline std::vector<OthersFolder> folders_others_may_change(const std::string& base) {
    return {{base + "/shared", "all users may write it", true},
            {base + "/open", "all users may write it"},
            {base + "/group", "its group may write it"},
            {base + "/theirs", "it belongs to user " + std::to_string(OTHER_USER)}};
}
// Makes them; says what could not be made, empty when all was.
inline std::string make_folders_others_may_change(const std::string& base) {
    const std::vector<OthersFolder> folders = folders_others_may_change(base);
    const struct {
        mode_t mode;
        uid_t owner;
        gid_t group;
    } made[] = {{01777, 0, 0}, {0777, 0, 0}, {02775, 0, OTHER_USER}, {0755, OTHER_USER, OTHER_USER}};
    for (size_t i = 0; i < folders.size(); ++i)
        if (!make_folder(folders[i].path, made[i].mode) ||
            ::chown(folders[i].path.c_str(), made[i].owner, made[i].group) != 0)
            return "the folder " + folders[i].path;
    return "";
}

// The refusal of another user's link, FIFO, socket or device (`kind`) at
// `path` of the folder `folder`, which that user may change.
inline std::string placed_by_others_refusal(const std::string& kind, const std::string& path, uid_t owner,
                                            const OthersFolder& folder, const std::string& consequence) {
    return "the " + kind + " " + path + " belongs to user " + std::to_string(owner) +
           ", in a folder that other users may change (" + folder.who + "): " + consequence;
}
inline const std::string NOT_FOLLOWED = "no output follows it";
inline const std::string NOT_WRITTEN_INTO = "nothing is written into it";

// What a test of another user's link starts from: `shared` a shared folder
// (sticky and writable by all, as /tmp), `mine` a private one (0700), and in
// the shared folder two links to the private one, "theirs" made as
// OTHER_USER (who must reach the folder: an OtherUserReach lets the test run)
// and "ours". Says what could not be made; empty when all was.
inline std::string make_shared_folder(const std::string& shared, const std::string& mine) {
    if (!make_folder(shared, 01777)) return "the shared folder " + shared;
    if (!make_folder(mine, 0700)) return "the private folder " + mine;
    const std::string theirs = shared + "/theirs", ours = shared + "/ours";
    if (as_user(OTHER_USER, [&] { return std::string(::symlink(mine.c_str(), theirs.c_str()) == 0 ? "made" : ""); }) !=
        "made")
        return "their link " + theirs;
    if (::symlink(mine.c_str(), ours.c_str()) != 0) return "our link " + ours;
    return "";
}

// A folder `theirs` of OTHER_USER's (0755) holding their link "sub" to
// `mine`, a private folder of ours (0700): what a disk reached through
// another user's link to a folder starts from. Says what could not be made;
// empty when all was.
inline std::string make_their_link_to_our_folder(const std::string& theirs, const std::string& mine) {
    if (!make_folder(theirs, 0755) || ::chown(theirs.c_str(), OTHER_USER, OTHER_USER) != 0)
        return "their folder " + theirs;
    if (!make_folder(mine, 0700)) return "the private folder " + mine;
    const std::string link = theirs + "/sub";
    if (as_user(OTHER_USER, [&] { return std::string(::symlink(mine.c_str(), link.c_str()) == 0 ? "made" : ""); }) !=
        "made")
        return "their link " + link;
    return "";
}

// Where a user's disk lies behind another user's link in a folder the user
// may not write, made in `run`: `theirs`, THIRD_USER's own (0755), holding
// their link "sub" to `mine`, OTHER_USER's (0700), which holds the disk "d.st"
// (OTHER_USER's, 0644, with `disk` in it); and OTHER_USER's working folder
// `work` and home folder `home`, with the modes given. Says what could not be
// made; empty when all was.
inline std::string make_disk_behind_their_link(const std::string& run, const std::vector<uint8_t>& disk,
                                               mode_t work, mode_t home) {
    const std::string theirs = run + "/theirs", mine = run + "/mine", file = mine + "/d.st";
    if (!make_folder(run, 0755)) return "the folder " + run;
    const struct {
        std::string path;
        mode_t mode;
        uid_t owner;
    } folders[] = {{theirs, 0755, THIRD_USER}, {mine, 0700, OTHER_USER}, {run + "/work", work, OTHER_USER},
                   {run + "/home", home, OTHER_USER}};
    for (const auto& f : folders)
        if (!make_folder(f.path, f.mode) || ::chown(f.path.c_str(), f.owner, f.owner) != 0)
            return "the folder " + f.path;
    if (::symlink(mine.c_str(), (theirs + "/sub").c_str()) != 0 ||
        ::lchown((theirs + "/sub").c_str(), THIRD_USER, THIRD_USER) != 0)
        return "their link " + theirs + "/sub";
    std::FILE* f = std::fopen(file.c_str(), "wb");
    const bool written = f && std::fwrite(disk.data(), 1, disk.size(), f) == disk.size();
    if (!f || std::fclose(f) != 0 || !written || ::chown(file.c_str(), OTHER_USER, OTHER_USER) != 0 ||
        ::chmod(file.c_str(), 0644) != 0)
        return "the disk " + file;
    return "";
}

// Another user exchanging the names `name` and `other` (renameat2's
// RENAME_EXCHANGE) before the looks at `name` that `before` picks (bit 0 the
// first look, as g_folderBeforeLook sees them), counting the looks: set it,
// then point g_folderBeforeLook at exchange_at_looks. With a `period`, one
// who keeps exchanging: also before every look whose number (from 0) is no
// multiple of it.
struct NameExchange {
    std::string name, other;
    unsigned before = 0;
    int looks = 0;
    int period = 0;
};
inline NameExchange g_nameExchange;
inline void exchange_at_looks(const char* path) {
    NameExchange& x = g_nameExchange;
    if (x.name != path) return;
    if ((x.looks < 32 && (x.before >> x.looks & 1)) || (x.period > 0 && x.looks % x.period != 0))
        ::renameat2(AT_FDCWD, x.name.c_str(), AT_FDCWD, x.other.c_str(), RENAME_EXCHANGE);
    ++x.looks;
}

// Where another user may exchange a folder on the way to a disk for their
// link, made in `run` (0755, root's): F, a folder of `writer`'s open to all
// (0777), holding the writer's folder "sub" (0755) with the writer's disk
// "d.st" (0600, `disk` in it) and the link ".alt" of `linker`'s to P, a
// private folder of the writer's (0700) holding "secret"; and the writer's
// working folder W and home folder H (0755). Says what could not be made;
// empty when all was.
inline std::string make_folder_their_link_may_replace(const std::string& run, uid_t writer, uid_t linker,
                                                      const std::vector<uint8_t>& disk) {
    if (!make_folder(run, 0755)) return "the folder " + run;
    const struct {
        std::string path;
        mode_t mode;
    } folders[] = {{run + "/F", 0777}, {run + "/F/sub", 0755}, {run + "/P", 0700}, {run + "/W", 0755}, {run + "/H", 0755}};
    for (const auto& f : folders)
        if (!make_folder(f.path, f.mode) || ::chown(f.path.c_str(), writer, writer) != 0) return "the folder " + f.path;
    const struct {
        std::string path;
        std::vector<uint8_t> bytes;
    } files[] = {{run + "/F/sub/d.st", disk}, {run + "/P/secret", {'s', 'e', 'c', 'r', 'e', 't'}}};
    for (const auto& f : files) {
        std::FILE* out = std::fopen(f.path.c_str(), "wb");
        const bool written = out && std::fwrite(f.bytes.data(), 1, f.bytes.size(), out) == f.bytes.size();
        if (!out || std::fclose(out) != 0 || !written || ::chown(f.path.c_str(), writer, writer) != 0 ||
            ::chmod(f.path.c_str(), 0600) != 0)
            return "the file " + f.path;
    }
    const std::string link = run + "/F/.alt";
    if (::symlink((run + "/P").c_str(), link.c_str()) != 0 || ::lchown(link.c_str(), linker, linker) != 0)
        return "their link " + link;
    return "";
}

// What a test that runs as another user needs that user to reach: the test's
// own folder, and the files run or read there (the build's programs, a ROM).
// A clone in a private folder (root's home is 0700) keeps its build from
// other users: each file out of the user's reach is copied into the folder's
// "reached" folder, where the user reaches it. `skip` says why the test
// cannot run here: no superuser to become another user, or the test's folder
// itself out of that user's reach. Every test that becomes another user asks
// here first.
class OtherUserReach {
public:
    OtherUserReach(uid_t uid, const std::string& folder, const std::vector<std::string>& files = {}) {
        const std::string who = "user " + std::to_string(uid);
        if (!can_be_other_users()) {
            m_skip = "files of other users need the superuser";
            return;
        }
        if (!user_may(uid, folder, X_OK)) {
            m_skip = who + " cannot reach the test's folder " + folder +
                     ", which lies in a private folder (a TMPDIR that others may enter lets the test run)";
            return;
        }
        const std::string copies = folder + "/reached";
        for (const std::string& file : files) {
            const int access = R_OK | (::access(file.c_str(), X_OK) == 0 ? X_OK : 0);
            std::string reached = file;
            if (!user_may(uid, file, access)) {
                std::error_code ec;
                std::filesystem::create_directory(copies, ec);
                ::chmod(copies.c_str(), 0755);
                reached = copies + "/" + std::to_string(m_files.size()) + "-" +
                          std::filesystem::path(file).filename().string();
                std::filesystem::copy_file(file, reached, std::filesystem::copy_options::overwrite_existing, ec);
                ::chmod(reached.c_str(), (access & X_OK) ? 0755 : 0644);
                if (ec || !user_may(uid, reached, access)) {
                    m_skip = who + " cannot reach " + file + ", nor a copy of it in " + copies;
                    return;
                }
            }
            m_files.emplace_back(file, reached);
        }
    }
    // Why the test cannot run here; empty when it can.
    const std::string& skip() const { return m_skip; }
    // `file` (one of those given) as the user reaches it: itself, or its copy.
    const std::string& operator[](const std::string& file) const {
        for (const auto& [given, reached] : m_files)
            if (given == file) return reached;
        return file;
    }

private:
    std::string m_skip;
    std::vector<std::pair<std::string, std::string>> m_files;
};

// Reads the FIFO `path` from another thread, open for reading from the
// reader's start on (so that a writer's open does not fail or wait): what
// every writer put in, whole, once finish() says they are done.
class FifoReader {
public:
    explicit FifoReader(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK)) {
        m_thread = std::thread([this] {
            // Until a writer comes, and after it has gone, the FIFO reads as
            // empty: it has ended when it is empty once the writers are done.
            char buffer[65536];
            for (;;) {
                const bool done = m_done;
                const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
                if (n > 0) {
                    m_got.append(buffer, size_t(n));
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    break;
                } else if (n == 0 && done) {
                    break;
                } else {
                    ::usleep(1000);
                }
            }
        });
    }
    ~FifoReader() { finish(); }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    // What came, once the writers are done (their writes have returned).
    const std::string& finish() {
        m_done = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        return m_got;
    }

private:
    int m_fd;
    std::atomic<bool> m_done{false};
    std::string m_got;
    std::thread m_thread;
};

// Waits until the clock that stamps files in `folder` has passed the change
// time `seconds`.`nanoseconds`: it ticks coarsely (some milliseconds), and a
// change within the tick of the one before carries the same time.
inline void wait_past_change_time(const std::string& folder, int64_t seconds, int64_t nanoseconds) {
    const std::string probe = folder + "/.clock-probe";
    for (int i = 0; i < 5000; ++i) {
        ::unlink(probe.c_str());
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        struct stat st {};
        const bool known = fd >= 0 && ::fstat(fd, &st) == 0;
        if (fd >= 0) ::close(fd);
        if (!known || st.st_ctim.tv_sec > seconds || (st.st_ctim.tv_sec == seconds && st.st_ctim.tv_nsec > nanoseconds))
            break;
        ::usleep(1000);
    }
    ::unlink(probe.c_str());
}
