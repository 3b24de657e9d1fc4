// What may be written where: the walk to an output's target, the rules for
// what stands there (another user's objects, a file the run reads), and the
// look that tells a caller before anything is written.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "machine/folder_walk.h"
#include "machine/output_file.h"
#include "machine/output_internal.h"
#include "machine/path_name.h"

void (*g_outputAfterLook)(const char* path) = nullptr;

namespace {

constexpr char FIFO_FOR_SEEKS[] = "is a FIFO, which cannot take this file: it is written with seeks";

// Whether we may remove or rename another user's entry of a sticky folder:
// as the folder's owner, or with the right to (root's), as the system's rule
// for sticky folders has it.
bool may_replace_in_sticky_folder(const struct stat& folder, const struct stat& entry) {
    if (!(folder.st_mode & S_ISVTX) || entry.st_uid == ::geteuid() || folder.st_uid == ::geteuid()) return true;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    return ::syscall(SYS_capget, &header, data) == 0 &&
           (data[CAP_FOWNER / 32].effective & (1u << (CAP_FOWNER % 32))) != 0;
}

// Why the file or node `st` at an output's name (in `folder`, at `path`) is
// not written: what another user may have put there (see placed_problem), or
// their file in a sticky folder whose rule lets only its owner, the folder's
// and root replace it. nullptr when it may be written; `theirs` tells that
// the reason is its owner.
const char* target_placed_problem(int folder, const struct stat& st, const std::string& path, bool& theirs) {
    struct stat dir {};
    if (::fstat(folder, &dir) != 0) return output_open_problem(errno);
    const char* problem = placed_problem(dir, st, path, true);
    if (!problem && S_ISREG(st.st_mode) && !may_replace_in_sticky_folder(dir, st))
        problem = folder_walk_reason("the file " + path + " belongs to " + user_name_of(st.st_uid) +
                                     ", in a sticky folder of " + user_name_of(dir.st_uid) +
                                     "'s, where only the file's owner, the folder's and root may replace it");
    theirs = problem != nullptr;
    return problem;
}

// ---- inputs of the run -------------------------------------------------------

struct KeptInput {
    int fd = -1;
    const char* what;
    const char* before;  // said of one of its kind that the run read before
};
KeptInput g_inputs[RUN_INPUT_COUNT] = {
    {-1, "it is the disk in drive A", "it is a disk image this run read"},
    {-1, "it is the TOS image", "it is a TOS image this run read"},
    {-1, "it is the cartridge image", "it is a cartridge image this run read"},
    {-1, "it is the snapshot being loaded", "it is a snapshot this run read"},
};

// An input that another of its kind replaced. Its descriptor keeps the file
// the one meant; past PAST_INPUTS_HELD of them only the identity is kept, and
// one whose file has no name left goes, as no path can lead to it.
struct PastInput {
    RunInput kind;
    int fd;
    dev_t device;
    ino_t inode;
};
std::vector<PastInput> g_pastInputs;
constexpr size_t PAST_INPUTS_HELD = 256;

void keep_past_input(RunInput kind, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_nlink == 0) {
        ::close(fd);
        return;
    }
    size_t held = 0, kept = 0;
    for (PastInput& p : g_pastInputs) {
        struct stat now {};
        if (p.fd >= 0 && (::fstat(p.fd, &now) != 0 || now.st_nlink == 0)) {
            ::close(p.fd);
            continue;
        }
        if (p.device == st.st_dev && p.inode == st.st_ino) {
            ::close(fd);
            fd = -1;
        }
        held += p.fd >= 0;
        g_pastInputs[kept++] = p;
    }
    g_pastInputs.resize(kept);
    if (fd < 0) return;
    if (held >= PAST_INPUTS_HELD) {
        ::close(fd);
        fd = -1;
    }
    g_pastInputs.push_back({kind, fd, st.st_dev, st.st_ino});
}

// The disk's own save may replace its file, which may have been read before too.
const char* input_conflict(const struct stat& st, unsigned flags) {
    const auto passed = [flags](int kind) { return kind == RUN_INPUT_DISK && (flags & OUTPUT_DISK_SAVE); };
    for (int i = 0; i < RUN_INPUT_COUNT; ++i) {
        if (g_inputs[i].fd < 0 || passed(i)) continue;
        struct stat kept {};
        if (::fstat(g_inputs[i].fd, &kept) == 0 && kept.st_dev == st.st_dev && kept.st_ino == st.st_ino)
            return g_inputs[i].what;
    }
    for (const PastInput& p : g_pastInputs)
        if (!passed(p.kind) && p.device == st.st_dev && p.inode == st.st_ino) return g_inputs[p.kind].before;
    return nullptr;
}

}  // namespace

WalkRule output_walk_rule(unsigned flags) { return (flags & OUTPUT_OWN_PLACE) ? WALK_OWN_PLACE : WALK_OUTPUT; }

const char* output_open_problem(int error) {
    switch (error) {
        case ENOENT: return "the folder does not exist";
        case ENXIO: return "is a FIFO that nobody reads";
        case EISDIR: return "is a folder, not a file";
        case EEXIST: return "no free temporary name beside it";
        default: return output_problem(error);
    }
}

const char* output_not_regular_problem(mode_t mode, unsigned flags) {
    if (flags & OUTPUT_REGULAR_ONLY) return "it is not a regular file";
    if (S_ISDIR(mode)) return "is a folder, not a file";
    if (S_ISSOCK(mode)) return "is a socket, not a file";
    if (!S_ISCHR(mode) && !S_ISBLK(mode) && !S_ISFIFO(mode)) return "is not a regular file";
    return nullptr;
}

namespace {

// A descriptor of its own on the folder `fd` holds.
int hold_again(int fd) { return fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1; }

bool same_folder(int a, int b) {
    struct stat x {}, y {};
    return ::fstat(a, &x) == 0 && ::fstat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// Where the walk `w` refused another user's link: the folder that holds it
// takes a new file beside the target, unless that is the folder beside
// already (their link at the name itself).
void note_their_link(OutputFile& f, const FolderWalk& w) {
    f.anotherUsers = w.refusedLink;
    if (!w.refusedLink) return;
    f.theirLink = w.refusedAt;
    if (f.beside.held() && same_folder(f.beside.fd(), w.folder)) return;
    f.beside = HeldFolder(hold_again(w.folder), w.where + "/");
}

}  // namespace

int output_look_at_target(OutputFile& f, struct stat& st, const char** why) {
    FolderWalk w(output_walk_rule(f.flags));
    const auto done = [&](int result) {
        if (result < 0 && !*why) *why = output_open_problem(errno);
        f.changed = result < 0 && w.changed;
        f.folder = w.take();
        return result;
    };
    const std::string folder = path_folder(f.path);
    if (!w.start(f.path, why) || !w.folders(folder, why)) {
        note_their_link(f, w);
        return done(-1);
    }
    f.beside = HeldFolder(hold_again(w.folder), folder);
    std::string name = path_file_name(f.path);
    if (name.empty() || name == "." || name == "..") {
        const char* here = name.empty() ? "." : name.c_str();
        const bool isFolder = ::fstatat(w.folder, here, &st, 0) == 0 && S_ISDIR(st.st_mode);
        return done(output_refuse(why, isFolder ? output_not_regular_problem(st.st_mode, f.flags) : "no file name"));
    }
    const std::string given = w.where + "/" + name;
    const int found = w.look(name, st, why, !(f.flags & OUTPUT_NEW_NAME));
    if (found > 0 && w.where + "/" + name != given) f.path = w.where + "/" + name;
    if (found < 0) note_their_link(f, w);
    return done(found);
}

const char* output_file_problem(OutputFile& f, const struct stat& st) {
    if (f.flags & OUTPUT_NEW_NAME) return "a file of that name exists";
    if (const char* problem = target_placed_problem(f.folder.fd(), st, f.path, f.anotherUsers)) return problem;
    if (!S_ISREG(st.st_mode)) {
        if (const char* problem = output_not_regular_problem(st.st_mode, f.flags)) return problem;
        return S_ISFIFO(st.st_mode) && (f.flags & (OUTPUT_SEEKS | OUTPUT_READ_BACK)) ? FIFO_FOR_SEEKS : nullptr;
    }
    if (const char* input = input_conflict(st, f.flags)) return input;
    // Without write permission bits the file is read-only for everyone, the
    // superuser too; a rename needs only the folder's permission, so the
    // file's own is asked here.
    if ((st.st_mode & 0222) == 0) return "the file is read-only";
    // Asked of the file looked at, held by a descriptor of its own: not of
    // whatever the name shows by then.
    const std::string name = path_file_name(f.path);
    if (g_folderBeforeLook) g_folderBeforeLook(f.path.c_str());
    const int held = ::openat(f.folder.fd(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat now {};
    if (held < 0 || ::fstat(held, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        if (held >= 0) ::close(held);
        f.changed = true;
        return WALK_CHANGED_AT_LOOK;
    }
    const int access = ::faccessat(held, "", W_OK, AT_EACCESS | AT_EMPTY_PATH);
    const int error = errno;
    ::close(held);
    if (access == 0) return nullptr;
    return error == EACCES ? "the file is read-only" : output_open_problem(error);
}

const char* output_folder_problem(const HeldFolder& folder) {
    if (!folder.held()) return "it could not be reached";
    return ::faccessat(folder.fd(), ".", W_OK | X_OK, AT_EACCESS) == 0 ? nullptr : output_problem(errno);
}

const char* output_log_problem(int folder, const struct stat& st, const std::string& path) {
    if (S_ISLNK(st.st_mode)) return "it is a link, which a log is never written through";
    if (S_ISDIR(st.st_mode)) return output_not_regular_problem(st.st_mode, 0);
    if (!S_ISREG(st.st_mode)) return output_not_regular_problem(st.st_mode, OUTPUT_REGULAR_ONLY);
    bool theirs = false;
    if (const char* problem = target_placed_problem(folder, st, path, theirs)) return problem;
    struct stat dir {};
    if (::fstat(folder, &dir) != 0) return output_open_problem(errno);
    if (st.st_nlink > 1 && !only_we_may_change(dir))
        return "it has other names (hard links) in a folder that other users may change, which an append would "
               "write too";
    return nullptr;
}

const char* output_problem(int error) {
    switch (error) {
        case EACCES:
        case EPERM: return "permission denied";
        case ENOTDIR: return "a part of the path is not a folder";
        case ENAMETOOLONG: return "the path is too long";
        case ENOSPC: return "no space left";
        case EDQUOT: return "the disk quota is used up";
        case EROFS: return "the file system is read-only";
        case EIO: return "an input/output error";
        case EFBIG: return "the file would be too large";
        case ENOENT: return "the file or its folder went away";
        case EPIPE: return "the pipe's reader has gone";
        default: break;
    }
    // Any other: the system's text in our style, lower case and without a full stop.
    static thread_local char text[128];
    std::snprintf(text, sizeof text, "%s", std::strerror(error));
    text[0] = char(std::tolower(uint8_t(text[0])));
    const size_t n = std::strlen(text);
    if (n && text[n - 1] == '.') text[n - 1] = 0;
    return text;
}

void output_keep_input(RunInput input, int fd) {
    if (input < 0 || input >= RUN_INPUT_COUNT) {
        if (fd >= 0) ::close(fd);
        return;
    }
    const int before = g_inputs[input].fd;
    g_inputs[input].fd = fd;
    if (before >= 0) keep_past_input(input, before);
}

void output_forget_inputs() {
    for (KeptInput& k : g_inputs) {
        if (k.fd >= 0) ::close(k.fd);
        k.fd = -1;
    }
    for (const PastInput& p : g_pastInputs)
        if (p.fd >= 0) ::close(p.fd);
    g_pastInputs.clear();
}

OutputLook output_look(const char* path, unsigned flags) {
    OutputLook look;
    if (!path || !*path) return look;
    OutputFile f;
    struct stat st {};
    const char* why = nullptr;
    const int found = output_file_look(f, path, flags, st, &why);
    if (found < 0) look.refusal = why;
    if (found > 0) look.refusal = output_file_problem(f, st);
    look.anotherUsers = f.anotherUsers;
    output_file_discard(f);
    if (found > 0 && S_ISREG(st.st_mode)) {
        look.owner = int64_t(st.st_uid);
        look.otherNames = st.st_nlink > 1;
    }
    return look;
}

int output_file_look(OutputFile& f, const char* path, unsigned flags, struct stat& st, const char** why) {
    const char* dummy = nullptr;
    if (!why) why = &dummy;
    *why = nullptr;
    f = OutputFile{};
    f.flags = flags;
    if (!path || !*path) return output_refuse(why, "no file name");
    f.path = path;
    const int found = output_look_at_target(f, st, why);
    if (g_outputAfterLook) g_outputAfterLook(path);
    return found;
}
