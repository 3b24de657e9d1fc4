#include "machine/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "machine/folder_walk.h"
#include "machine/path_name.h"

void (*g_outputBeforeOpen)(const char* path) = nullptr;
void (*g_outputAfterLook)(const char* path) = nullptr;

namespace {

constexpr char TEMP_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t TEMP_ALPHABET_SIZE = sizeof TEMP_ALPHABET - 1;
constexpr char TEMP_MARK[] = ".orvex-";
constexpr size_t TEMP_MARK_SIZE = sizeof TEMP_MARK - 1;
constexpr size_t TEMP_SUFFIX = 6;
constexpr int TEMP_TRIES = 100;
constexpr mode_t NEW_TEMPORARY_MODE = 0600;
constexpr mode_t NEW_FILE_MODE = 0666;  // narrowed by the umask, as any new file's
constexpr char NAME_NOT_CUT[] =
    "its name is too long for a temporary name beside it and has no whole character to cut it at";
constexpr char FIFO_FOR_SEEKS[] = "is a FIFO, which cannot take this file: it is written with seeks";

const char* open_problem(int error) {
    switch (error) {
        case ENOENT: return "the folder does not exist";
        case ENXIO: return "is a FIFO that nobody reads";
        case EISDIR: return "is a folder, not a file";
        case EEXIST: return "no free temporary name beside it";
        default: return output_problem(error);
    }
}

const char* write_problem(int error) {
    switch (error) {
        case 0: return "the write failed";
        case EEXIST: return "a file of that name exists";
        default: return output_problem(error);
    }
}

const char* not_regular_problem(mode_t mode, unsigned flags) {
    if (flags & OUTPUT_REGULAR_ONLY) return "it is not a regular file";
    if (S_ISDIR(mode)) return "is a folder, not a file";
    if (S_ISSOCK(mode)) return "is a socket, not a file";
    if (!S_ISCHR(mode) && !S_ISBLK(mode) && !S_ISFIFO(mode)) return "is not a regular file";
    return nullptr;
}

WalkRule walk_rule(unsigned flags) { return (flags & OUTPUT_OWN_PLACE) ? WALK_OWN_PLACE : WALK_OUTPUT; }

bool fail(const char** why, const char* reason) {
    *why = reason;
    return false;
}

int refuse(const char** why, const char* reason) {
    *why = reason;
    return -1;
}

constexpr char SHARED_FIFO[] =
    "it is a FIFO of another user in a shared folder (sticky and writable by all), which is not written";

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

// What another user may have put at an output's name (`st`, in the folder
// `folder`, at `path`) to take what we write: the reason it is not written,
// or nullptr when it may be. `theirs` tells that the reason is its owner.
//  - In a shared folder, a file or FIFO that is neither ours nor the folder
//    owner's, as the system's rule for those has it: another user put it
//    there, and would read what we write into it (or, a FIFO, hold us up).
//  - A FIFO, socket or device that no other user could have put there:
//    ours or root's, or in a folder that only we and root may change.
//  - A file of another user's that we may replace, which then becomes ours.
const char* placed_problem(int folder, const struct stat& st, const std::string& path, bool& theirs) {
    struct stat dir {};
    if (::fstat(folder, &dir) != 0) return open_problem(errno);
    theirs = true;
    const bool systemWrites = !is_shared_folder(dir) || st.st_uid == ::geteuid() || st.st_uid == dir.st_uid;
    if (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))
        if (!systemWrites) return S_ISFIFO(st.st_mode) ? SHARED_FIFO : OUTPUT_SHARED_FILE;
    if (!S_ISREG(st.st_mode) && !placed_by_us_or_root(dir, st))
        return placed_by_others_reason(path, st, dir, "nothing is written into it");
    if (S_ISREG(st.st_mode) && !may_replace_in_sticky_folder(dir, st))
        return folder_walk_reason("the file " + path + " belongs to " + user_name_of(st.st_uid) +
                                  ", in a sticky folder of " + user_name_of(dir.st_uid) +
                                  "'s, where only the file's owner, the folder's and root may replace it");
    theirs = false;
    return nullptr;
}

// What every temporary name of the target starts with: ".<name>.orvex-", the
// name cut (at a whole character) so that the whole name fits the file
// system's limit; "" when it is too long and has no character to cut it at.
std::string temp_prefix(const std::string& name) {
    const std::string cut = path_cut_name(name, NAME_MAX - 1 - TEMP_MARK_SIZE - TEMP_SUFFIX);
    return cut.empty() ? std::string() : "." + cut + TEMP_MARK;
}

// `count` characters of TEMP_ALPHABET at random, with a 0 after them.
void random_text(char* out, size_t count) {
    uint8_t bytes[64];
    count = std::min(count, sizeof bytes);
    if (::getrandom(bytes, count, GRND_NONBLOCK) != ssize_t(count)) {
        // No entropy yet: the process, the clock and a count still tell the names apart.
        static std::atomic<uint64_t> drawn{0};
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        uint64_t x = (uint64_t(::getpid()) << 40) ^ uint64_t(now.tv_nsec) ^ (uint64_t(now.tv_sec) << 20) ^
                     (drawn.fetch_add(1) * 0x9E3779B97F4A7C15ull);
        for (size_t i = 0; i < count; ++i) {
            x ^= x >> 29;
            x *= 0xBF58476D1CE4E5B9ull;
            bytes[i] = uint8_t(x >> 56);
        }
    }
    for (size_t i = 0; i < count; ++i) out[i] = TEMP_ALPHABET[bytes[i] % TEMP_ALPHABET_SIZE];
    out[count] = 0;
}

// The umask in force, read without changing it (other threads may create files).
mode_t current_umask() {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[128];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return mode_t(mask & 0777);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// Creates a temporary file "<prefix>XXXXXX" in the target's folder that did
// not exist, without following anything under that name, with `mode` (which
// the umask may only narrow), and holds its lock while it is written: the
// sweep of stale temporary files passes a locked one by. -1 with errno set.
int create_temporary(OutputFile& f, const std::string& prefix, int access, mode_t mode) {
    for (int i = 0; i < TEMP_TRIES; ++i) {
        char suffix[TEMP_SUFFIX + 1];
        random_text(suffix, TEMP_SUFFIX);
        const std::string name = prefix + suffix;
        const int fd =
            ::openat(f.folder, name.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_nlink > 0) {
            f.tempPath = path_folder(f.path) + name;
            return fd;
        }
        ::close(fd);  // swept away before we held it
    }
    errno = EEXIST;
    return -1;
}

// Removes the temporary files beside the target that a killed writer left:
// only a regular file of exactly our pattern, with no other name, owned by us
// and locked by no writer. Anything else under such a name is somebody's.
void sweep_stale_temporaries(int folder, const std::string& target) {
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!d) {
        if (listing >= 0) ::close(listing);
        return;
    }
    const int dfd = ::dirfd(d);
    const uid_t us = ::geteuid();
    const auto ours = [us](const struct stat& st) {
        return S_ISREG(st.st_mode) && st.st_uid == us && st.st_nlink == 1;
    };
    while (const dirent* e = ::readdir(d)) {
        if (!output_is_temporary_name(e->d_name, target.c_str())) continue;
        struct stat before {};
        if (::fstatat(dfd, e->d_name, &before, AT_SYMLINK_NOFOLLOW) != 0 || !ours(before)) continue;
        const int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        struct stat held {}, now {};
        if (::fstat(fd, &held) == 0 && ours(held) && held.st_dev == before.st_dev && held.st_ino == before.st_ino &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(dfd, e->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == held.st_dev && now.st_ino == held.st_ino)
            ::unlinkat(dfd, e->d_name, 0);
        ::close(fd);
    }
    ::closedir(d);
}

bool attach(OutputFile& f, int fd) {
    f.file = fd >= 0 ? ::fdopen(fd, (f.flags & OUTPUT_READ_BACK) ? "w+b" : "wb") : nullptr;
    if (!f.file && fd >= 0) ::close(fd);
    return f.file != nullptr;
}

bool same_node(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

// Opens the device or FIFO that `looked` shows, and only that one: in the
// folder it was seen in, not through a link, and checked to be that file, so
// that no name swapped in between leads the write into another file.
bool open_in_place(OutputFile& f, const struct stat& looked, const char** why) {
    if (g_outputBeforeOpen) g_outputBeforeOpen(f.path.c_str());
    // O_NONBLOCK: a FIFO without a reader refuses the open instead of waiting.
    const int access = (f.flags & OUTPUT_READ_BACK) ? O_RDWR : O_WRONLY;
    const std::string name = path_file_name(f.path);
    const int fd = ::openat(f.folder, name.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(why, errno == ELOOP ? WALK_REPLACED_MEANWHILE : open_problem(errno));
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !same_node(opened, looked)) {
        ::close(fd);
        return fail(why, WALK_REPLACED_MEANWHILE);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    f.inPlace = attach(f, fd);
    return f.inPlace || fail(why, "cannot be opened");
}

// Whether we may give a file of ours the group `gid`: ours, or one we belong to.
bool in_our_groups(gid_t gid) {
    if (gid == ::getegid()) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    groups.resize(size_t(std::max(::getgroups(count, groups.data()), 0)));
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// Gives the temporary file the mode and group of our own file that it
// replaces. The group is given where the system lets us (one of ours); the
// group's permissions go with a group that is not given.
const char* take_mode_and_group(int fd, const struct stat& target) {
    mode_t mode = target.st_mode & 07777;
    // The group first: a change of group clears set-ID bits that the mode
    // then puts back.
    (void)::fchown(fd, uid_t(-1), target.st_gid);
    struct stat now {};
    if (::fstat(fd, &now) != 0 || now.st_gid != target.st_gid) mode &= ~mode_t(S_ISGID | S_IRWXG);
    return ::fchmod(fd, mode) == 0 ? nullptr : open_problem(errno);
}

// The mode of a new file of ours, open on `fd`: a new file's, narrowed by
// the umask and by `narrowed`, with the group's permissions only where its
// group is one of ours (a folder's set-group-ID bit gives a new file the
// folder's group, whose members would read what we wrote).
mode_t new_file_mode(int fd, uint32_t narrowed) {
    mode_t mode = NEW_FILE_MODE & ~current_umask() & mode_t(narrowed);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !in_our_groups(st.st_gid)) mode &= ~mode_t(S_IRWXG);
    return mode;
}

// Puts the complete temporary file under the path: over the old file, or with
// OUTPUT_NEW_NAME only where nothing is (a file made there meanwhile stays).
bool put_in_place(const OutputFile& f) {
    const std::string temp = path_file_name(f.tempPath), name = path_file_name(f.path);
    if (!(f.flags & OUTPUT_NEW_NAME)) return ::renameat(f.folder, temp.c_str(), f.folder, name.c_str()) == 0;
    if (::renameat2(f.folder, temp.c_str(), f.folder, name.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: a hard link never replaces either.
    if (::linkat(f.folder, temp.c_str(), f.folder, name.c_str(), 0) != 0) return false;
    ::unlinkat(f.folder, temp.c_str(), 0);
    return true;
}

// The new name on disk too, so that a crash after the save does not bring back the old file.
void sync_folder(int folder) {
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

void close_folder(OutputFile& f) {
    if (f.folder >= 0) ::close(f.folder);
    f.folder = -1;
}

// Looks at the target, reaching its folder by a walk (which f.folder then
// holds) under the rule its flags ask for: a link there is followed to the
// file it names, whose folder the walk reaches in turn, and f.path becomes
// that file's path. 1 with `st` when a file is there, 0 for a name not
// taken, -1 with the reason when the target may not be written.
int look_at_target(OutputFile& f, struct stat& st, const char** why) {
    FolderWalk w(walk_rule(f.flags));
    const auto done = [&](int result) {
        if (result < 0 && !*why) *why = open_problem(errno);
        f.folder = w.take();
        return result;
    };
    if (!w.start(f.path, why) || !w.folders(path_folder(f.path), why)) return done(-1);
    std::string name = path_file_name(f.path);
    if (name.empty() || name == "." || name == "..") {
        const char* here = name.empty() ? "." : name.c_str();
        const bool folder = ::fstatat(w.folder, here, &st, 0) == 0 && S_ISDIR(st.st_mode);
        return done(refuse(why, folder ? not_regular_problem(st.st_mode, f.flags) : "no file name"));
    }
    const int links = w.links;
    const int found = w.look(name, st, why, !(f.flags & OUTPUT_NEW_NAME));
    if (found > 0 && w.links != links) f.path = w.where + "/" + name;
    f.anotherUsers = found < 0 && w.refusedLink;
    return done(found);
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

FileIdentity identity_of(const struct stat& st) {
    FileIdentity id;
    id.known = true;
    id.device = uint64_t(st.st_dev);
    id.inode = uint64_t(st.st_ino);
    id.size = int64_t(st.st_size);
    id.mtimeSeconds = int64_t(st.st_mtim.tv_sec);
    id.mtimeNanoseconds = int64_t(st.st_mtim.tv_nsec);
    id.ctimeSeconds = int64_t(st.st_ctim.tv_sec);
    id.ctimeNanoseconds = int64_t(st.st_ctim.tv_nsec);
    id.permissions = uint32_t(st.st_mode & 0777);
    id.owner = int64_t(st.st_uid);
    id.mode = uint32_t(st.st_mode & 07777);
    return id;
}

// The file under the target's name in its folder now, a link followed.
FileIdentity identity_in_folder(const OutputFile& f) {
    struct stat st {};
    return ::fstatat(f.folder, path_file_name(f.path).c_str(), &st, 0) == 0 ? identity_of(st) : FileIdentity{};
}

}  // namespace

FileIdentity file_identity_of_descriptor(int fd) {
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 ? identity_of(st) : FileIdentity{};
}

FileIdentity file_identity_of_path(const char* path) {
    struct stat st {};
    return path && ::stat(path, &st) == 0 ? identity_of(st) : FileIdentity{};
}

std::string output_owner_note(int64_t replacedOwner, const FileIdentity& written) {
    if (replacedOwner < 0 || !written.known || written.owner == replacedOwner) return "";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(written.mode));
    return "it now belongs to " + user_name_of(uid_t(written.owner)) + " (mode " + mode + "), no longer to " +
           user_name_of(uid_t(replacedOwner));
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

std::string output_random_text(std::size_t count) {
    char text[65];
    random_text(text, std::min(count, sizeof text - 1));
    return text;
}

bool output_is_temporary_name(const char* name, const char* target) {
    if (!name || !target || !*target) return false;
    const std::string prefix = temp_prefix(target);
    const size_t n = std::strlen(name);
    if (n != prefix.size() + TEMP_SUFFIX || std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return false;
    for (size_t i = prefix.size(); i < n; ++i)
        if (!std::memchr(TEMP_ALPHABET, name[i], TEMP_ALPHABET_SIZE)) return false;
    return true;
}

namespace {

// Why the file that the look at the target found (`st`, in f.folder) may not
// be written; nullptr when it may.
const char* existing_problem(OutputFile& f, const struct stat& st) {
    if (f.flags & OUTPUT_NEW_NAME) return "a file of that name exists";
    if (const char* problem = placed_problem(f.folder, st, f.path, f.anotherUsers)) return problem;
    if (!S_ISREG(st.st_mode)) {
        if (const char* problem = not_regular_problem(st.st_mode, f.flags)) return problem;
        return S_ISFIFO(st.st_mode) && (f.flags & (OUTPUT_SEEKS | OUTPUT_READ_BACK)) ? FIFO_FOR_SEEKS : nullptr;
    }
    if (const char* input = input_conflict(st, f.flags)) return input;
    // Without write permission bits the file is read-only for everyone, the
    // superuser too; a rename needs only the folder's permission, so the
    // file's own is asked here.
    if ((st.st_mode & 0222) == 0) return "the file is read-only";
    if (::faccessat(f.folder, path_file_name(f.path).c_str(), W_OK, 0) != 0)
        return errno == EACCES ? "the file is read-only" : open_problem(errno);
    return nullptr;
}

bool open_target(OutputFile& f, const char* path, unsigned flags, const char** why) {
    f.flags = flags;
    f.path = path;
    struct stat st {};
    const int look = look_at_target(f, st, why);
    if (look < 0) return false;
    const bool existing = look > 0;
    if (existing) {
        f.taken = (flags & OUTPUT_NEW_NAME) != 0;
        if (const char* problem = existing_problem(f, st)) return fail(why, problem);
        if (!S_ISREG(st.st_mode)) return open_in_place(f, st, why);
    }
    const std::string name = path_file_name(f.path);
    const std::string prefix = temp_prefix(name);
    if (prefix.empty()) return fail(why, NAME_NOT_CUT);

    if (g_outputBeforeOpen) g_outputBeforeOpen(f.path.c_str());
    // Another user's file becomes a new file of ours, the superuser's writes
    // included: with its owner's mode (or group) kept, that user would read
    // what we wrote, or write into it.
    const bool ours = existing && st.st_uid == ::geteuid();
    f.fresh = !ours;
    f.otherNames = existing && st.st_nlink > 1;
    f.replacedOwner = existing ? int64_t(st.st_uid) : -1;
    const int access = (flags & OUTPUT_READ_BACK) ? O_RDWR : O_WRONLY;
    // The group's permissions wait until the file has the target's group.
    const mode_t mode = ours ? (st.st_mode & 0707) : NEW_TEMPORARY_MODE;
    const int fd = create_temporary(f, prefix, access, mode);
    if (fd < 0) return fail(why, open_problem(errno));
    const char* problem = ours ? take_mode_and_group(fd, st) : nullptr;
    if (problem) {
        ::close(fd);
    } else if (!attach(f, fd)) {
        problem = "cannot be created";
    }
    if (!problem) return true;
    ::unlinkat(f.folder, path_file_name(f.tempPath).c_str(), 0);
    f.tempPath.clear();
    return fail(why, problem);
}

}  // namespace

bool output_file_open(OutputFile& f, const char* path, unsigned flags, const char** why) {
    const char* dummy = nullptr;
    if (!why) why = &dummy;
    *why = nullptr;
    f = OutputFile{};
    f.flags = flags;
    if (!path || !path[0]) return fail(why, "no file name");
    if (open_target(f, path, flags, why)) {
        // Writing in place needs the folder no more.
        if (f.inPlace) close_folder(f);
        return true;
    }
    close_folder(f);
    return false;
}

bool output_file_commit(OutputFile& f, bool ok, const char** why) {
    const char* dummy = nullptr;
    if (!why) why = &dummy;
    *why = nullptr;
    int error = ok ? 0 : errno;
    const char* problem = nullptr;  // a reason of our own, when no errno tells it
    const auto failed = [&] {
        if (ok) error = errno;
        ok = false;
    };
    // The temporary file stays held (and locked, so that no sweep of another
    // writer takes it) by this descriptor past the close of the stream, until
    // it is in place.
    int kept = -1;
    const std::string temp = path_file_name(f.tempPath);
    if (f.file) {
        if (std::fflush(f.file) != 0 || std::ferror(f.file)) failed();
        if (ok && !f.inPlace && ::fsync(::fileno(f.file)) != 0) failed();
        if (ok && !f.inPlace && (kept = ::dup(::fileno(f.file))) < 0) failed();
        if (std::fclose(f.file) != 0) failed();
        f.file = nullptr;
    } else if (ok && !f.tempPath.empty()) {
        kept = ::openat(f.folder, temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (kept < 0) failed();
        while (kept >= 0 && ::flock(kept, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    if (f.inPlace) {
        f.inPlace = false;
        close_folder(f);
        return ok || fail(why, write_problem(error));
    }
    if (f.tempPath.empty()) {
        if (kept >= 0) ::close(kept);
        close_folder(f);
        return fail(why, "the write failed");
    }
    if (ok && f.fresh && ::fchmod(kept, new_file_mode(kept, f.freshPermissions)) != 0) failed();
    if (ok && f.expected.known && !same_content_stamp(identity_in_folder(f), f.expected)) {
        ok = false;
        f.changed = true;
        problem = "the file changed on disk";
    }
    if (ok) {
        // Held for reading only, by a descriptor of its own that holds no lock.
        if (f.flags & OUTPUT_HOLD) {
            f.held = ::openat(f.folder, temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            if (f.held >= 0 && !same_file(file_identity_of_descriptor(f.held), file_identity_of_descriptor(kept))) {
                ::close(f.held);
                f.held = -1;
            }
        }
        if (!put_in_place(f)) {
            failed();
            f.taken = error == EEXIST;
        }
        // Its stamp as it stands in place: the rename moved its change time.
        if (ok) f.written = file_identity_of_descriptor(kept);
    }
    if (kept >= 0) ::close(kept);
    if (!ok && f.held >= 0) {
        ::close(f.held);
        f.held = -1;
    }
    if (ok) {
        sync_folder(f.folder);
        sweep_stale_temporaries(f.folder, path_file_name(f.path));
        f.tempPath.clear();
        close_folder(f);
        return true;
    }
    f.written = FileIdentity{};
    f.reason = problem ? problem : write_problem(error);
    if (::unlinkat(f.folder, temp.c_str(), 0) != 0 && errno != ENOENT)
        f.reason += "; its temporary file " + f.tempPath + " could not be removed (" + output_problem(errno) + ")";
    f.tempPath.clear();
    close_folder(f);
    return fail(why, f.reason.c_str());
}

void output_file_discard(OutputFile& f) { output_file_commit(f, false); }

bool output_first_free_name(char* out, std::size_t room, const char* pattern, const char* extension,
                            unsigned flags) {
    // The names are looked at in their folder, reached as their write will reach it.
    int folder = -1;
    for (int n = 0; n < INT_MAX; ++n) {
        const int len = std::snprintf(out, room, pattern, n, extension);
        if (len < 0 || std::size_t(len) >= room) break;
        const char* why = nullptr;
        if (n == 0) folder = folder_walk_folder_of(out, &why, walk_rule(flags));
        struct stat st;
        // A folder the walk cannot reach: the write of the first name says why.
        if (folder < 0 || ::fstatat(folder, path_file_name(out).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (folder >= 0) ::close(folder);
            return true;
        }
    }
    if (folder >= 0) ::close(folder);
    if (room) out[0] = 0;
    return false;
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
    f.flags = flags;
    f.path = path;
    struct stat st {};
    const char* why = nullptr;
    const int found = look_at_target(f, st, &why);
    if (found < 0) look.refusal = why;
    if (found > 0) look.refusal = existing_problem(f, st);
    look.anotherUsers = f.anotherUsers;
    close_folder(f);
    if (found > 0 && S_ISREG(st.st_mode)) {
        look.owner = int64_t(st.st_uid);
        look.otherNames = st.st_nlink > 1;
    }
    if (g_outputAfterLook) g_outputAfterLook(path);
    return look;
}

namespace {

constexpr mode_t LOG_MODE = 0644;  // narrowed as any new file's mode
constexpr int LOG_TRIES = 3;       // against a file that goes, or is replaced, while it is opened

constexpr int LOG_FLAGS = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Makes the log `name` in `folder`, a new file of ours, where nothing is. -1
// with errno set (EEXIST: something is there now).
int make_log(int folder, const std::string& name) {
    const int fd = ::openat(folder, name.c_str(), LOG_FLAGS | O_CREAT | O_EXCL, NEW_TEMPORARY_MODE);
    if (fd < 0 || ::fchmod(fd, new_file_mode(fd, LOG_MODE)) == 0) return fd;
    const int error = errno;
    ::unlinkat(folder, name.c_str(), 0);
    ::close(fd);
    errno = error;
    return -1;
}

// Why the log `st`, found under its name in `folder`, is not appended to
// (nor replaced); nullptr when it may be. Only a regular file under that
// name itself, never through a link, as the rules for outputs let us write
// it; and one of ours with other names only where no other user could have
// linked it there.
const char* log_problem(int folder, const struct stat& st, const std::string& path) {
    if (S_ISLNK(st.st_mode)) return "it is a link, which a log is never written through";
    if (!S_ISREG(st.st_mode)) return not_regular_problem(st.st_mode, S_ISDIR(st.st_mode) ? 0u : unsigned(OUTPUT_REGULAR_ONLY));
    bool theirs = false;
    if (const char* problem = placed_problem(folder, st, path, theirs)) return problem;
    struct stat dir {};
    if (::fstat(folder, &dir) != 0) return open_problem(errno);
    if (st.st_nlink > 1 && !only_we_may_change(dir))
        return "it has other names (hard links) in a folder that other users may change, which an append would "
               "write too";
    return nullptr;
}

// Puts an empty log of ours in the place of the file `path` names (in
// `folder`, its folder), open for appending, as a save puts a file in place:
// made under a temporary name and renamed over the old one. -1 with the
// reason.
int replace_log(int folder, const std::string& path, const char** why) {
    const std::string name = path_file_name(path), prefix = temp_prefix(name);
    if (prefix.empty()) return refuse(why, NAME_NOT_CUT);
    OutputFile f;
    f.folder = folder;
    f.path = path;
    const int fd = create_temporary(f, prefix, O_WRONLY | O_APPEND, NEW_TEMPORARY_MODE);
    f.folder = -1;
    if (fd < 0) return refuse(why, open_problem(errno));
    const std::string temp = path_file_name(f.tempPath);
    if (::fchmod(fd, new_file_mode(fd, LOG_MODE)) != 0 ||
        ::renameat(folder, temp.c_str(), folder, name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(folder, temp.c_str(), 0);
        ::close(fd);
        return refuse(why, open_problem(error));
    }
    // Held by runs that share it only while they write.
    ::flock(fd, LOCK_UN);
    sweep_stale_temporaries(folder, name);
    return fd;
}

}  // namespace

int output_append_open(const char* path, const char** why, std::string* note) {
    const char* dummy = nullptr;
    if (!why) why = &dummy;
    *why = nullptr;
    if (note) note->clear();
    if (!path || !*path) return refuse(why, "no file name");
    FolderWalk w(WALK_OUTPUT);
    if (!w.start(path, why) || !w.folders(path_folder(path), why)) return refuse(why, *why ? *why : open_problem(errno));
    const std::string name = path_file_name(path);
    if (name.empty() || name == "." || name == "..") return refuse(why, "is a folder, not a file");
    // Made a new file of ours when missing, appended to when ours, replaced
    // by a new file of ours when another user's (who would read what we add);
    // each time only while the name shows what was looked at.
    for (int i = 0; i < LOG_TRIES; ++i) {
        struct stat st {}, held {};
        int fd = -1;
        if (::fstatat(w.folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return refuse(why, open_problem(errno));
            fd = make_log(w.folder, name);
            if (fd < 0 && errno == EEXIST) continue;
            if (fd < 0) return refuse(why, open_problem(errno));
        } else if (const char* problem = log_problem(w.folder, st, w.where + "/" + name)) {
            return refuse(why, problem);
        } else if (st.st_uid == ::geteuid()) {
            fd = ::openat(w.folder, name.c_str(), LOG_FLAGS);
            if (fd < 0 && errno == ENOENT) continue;
            if (fd < 0) return refuse(why, errno == ELOOP ? WALK_REPLACED_MEANWHILE : open_problem(errno));
            if (::fstat(fd, &held) != 0 || held.st_dev != st.st_dev || held.st_ino != st.st_ino) {
                ::close(fd);
                continue;
            }
        } else {
            fd = replace_log(w.folder, path, why);
            if (fd < 0) return -1;
            // Another run may have put its own in place meanwhile: that one is taken.
            struct stat now {};
            if (::fstatat(w.folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(fd, &held) != 0 ||
                now.st_dev != held.st_dev || now.st_ino != held.st_ino) {
                ::close(fd);
                continue;
            }
            if (note) *note = output_owner_note(int64_t(st.st_uid), file_identity_of_descriptor(fd));
        }
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        return fd;
    }
    return refuse(why, WALK_REPLACED_MEANWHILE);
}

void output_ignore_write_signals() {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}
