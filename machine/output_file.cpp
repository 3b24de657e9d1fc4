// The replacement of a file: written under a temporary name beside it and
// renamed over it once complete (or a device or FIFO written in place).
#include "machine/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "machine/folder_walk.h"
#include "machine/output_internal.h"
#include "machine/path_name.h"

void (*g_outputBeforeOpen)(const char* path) = nullptr;

namespace {

constexpr char TEMP_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t TEMP_ALPHABET_SIZE = sizeof TEMP_ALPHABET - 1;
constexpr char TEMP_MARK[] = ".orvex-";
constexpr size_t TEMP_MARK_SIZE = sizeof TEMP_MARK - 1;
constexpr size_t TEMP_SUFFIX = 6;
constexpr int TEMP_TRIES = 100;
constexpr mode_t NEW_FILE_MODE = 0666;  // narrowed by the umask, as any new file's

const char* write_problem(int error) {
    switch (error) {
        case 0: return "the write failed";
        case EEXIST: return "a file of that name exists";
        default: return output_problem(error);
    }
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
    const int fd = ::openat(f.folder.fd(), name.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return output_fail(why, errno == ELOOP ? WALK_REPLACED_MEANWHILE : output_open_problem(errno));
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !same_node(opened, looked)) {
        ::close(fd);
        return output_fail(why, WALK_REPLACED_MEANWHILE);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    f.inPlace = attach(f, fd);
    return f.inPlace || output_fail(why, "cannot be opened");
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
    return ::fchmod(fd, mode) == 0 ? nullptr : output_open_problem(errno);
}

// Puts the complete temporary file under the path: over the old file, or with
// OUTPUT_NEW_NAME only where nothing is (a file made there meanwhile stays).
bool put_in_place(const OutputFile& f) {
    const std::string temp = path_file_name(f.tempPath), name = path_file_name(f.path);
    if (!(f.flags & OUTPUT_NEW_NAME)) return ::renameat(f.folder.fd(), temp.c_str(), f.folder.fd(), name.c_str()) == 0;
    if (::renameat2(f.folder.fd(), temp.c_str(), f.folder.fd(), name.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: a hard link never replaces either.
    if (::linkat(f.folder.fd(), temp.c_str(), f.folder.fd(), name.c_str(), 0) != 0) return false;
    ::unlinkat(f.folder.fd(), temp.c_str(), 0);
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
    f.folder = HeldFolder{};
    f.beside = HeldFolder{};
}

}  // namespace

FileIdentity file_identity_of(const struct stat& st) {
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

namespace {

// What is under the target's name in its folder now, itself: a link there is
// not the file expected.
FileIdentity identity_in_folder(const OutputFile& f) {
    struct stat st {};
    return folder_look(f.folder.fd(), path_file_name(f.path), f.path, st) == 0 ? file_identity_of(st) : FileIdentity{};
}

bool open_target(OutputFile& f, const char* path, unsigned flags, const char** why) {
    f.flags = flags;
    f.path = path;
    struct stat st {};
    const int look = output_look_at_target(f, st, why);
    if (look < 0) return false;
    if (look > 0) {
        f.taken = (flags & OUTPUT_NEW_NAME) != 0;
        if (const char* problem = output_file_problem(f, st)) return output_fail(why, problem);
    }
    return output_file_open_looked(f, look > 0 ? &st : nullptr, why);
}

}  // namespace

bool output_file_open_looked(OutputFile& f, const struct stat* found, const char** why) {
    const char* dummy = nullptr;
    if (!why) why = &dummy;
    *why = nullptr;
    const unsigned flags = f.flags;
    const bool existing = found != nullptr;
    struct stat st {};
    if (existing) st = *found;
    if (existing && !S_ISREG(st.st_mode)) return open_in_place(f, st, why);
    const std::string name = path_file_name(f.path);
    const std::string prefix = output_temp_prefix(name);
    if (prefix.empty()) return output_fail(why, OUTPUT_NAME_NOT_CUT);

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
    const mode_t mode = ours ? (st.st_mode & 0707) : OUTPUT_NEW_TEMPORARY_MODE;
    std::string temp;
    const int fd = output_create_temporary(f.folder.fd(), prefix, access, mode, temp);
    if (fd < 0) return output_fail(why, output_open_problem(errno));
    f.tempPath = path_folder(f.path) + temp;
    const char* problem = ours ? take_mode_and_group(fd, st) : nullptr;
    if (problem) {
        ::close(fd);
    } else if (!attach(f, fd)) {
        problem = "cannot be created";
    }
    if (!problem) return true;
    ::unlinkat(f.folder.fd(), path_file_name(f.tempPath).c_str(), 0);
    f.tempPath.clear();
    return output_fail(why, problem);
}

std::string output_temp_prefix(const std::string& name) {
    const std::string cut = path_cut_name(name, NAME_MAX - 1 - TEMP_MARK_SIZE - TEMP_SUFFIX);
    return cut.empty() ? std::string() : "." + cut + TEMP_MARK;
}

int output_create_temporary(int folder, const std::string& prefix, int access, mode_t mode, std::string& name) {
    for (int i = 0; i < TEMP_TRIES; ++i) {
        char suffix[TEMP_SUFFIX + 1];
        random_text(suffix, TEMP_SUFFIX);
        const std::string tried = prefix + suffix;
        const int fd =
            ::openat(folder, tried.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_nlink > 0) {
            name = tried;
            return fd;
        }
        ::close(fd);  // swept away before we held it
    }
    errno = EEXIST;
    return -1;
}

void output_sweep_stale_temporaries(int folder, const std::string& target) {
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

mode_t output_new_file_mode(int fd, uint32_t narrowed) {
    mode_t mode = NEW_FILE_MODE & ~current_umask() & mode_t(narrowed);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !in_our_groups(st.st_gid)) mode &= ~mode_t(S_IRWXG);
    return mode;
}

FileIdentity file_identity_of_descriptor(int fd) {
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 ? file_identity_of(st) : FileIdentity{};
}

std::string output_owner_note(int64_t replacedOwner, const FileIdentity& written) {
    if (replacedOwner < 0 || !written.known || written.owner == replacedOwner) return "";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(written.mode));
    return "it now belongs to " + user_name_of(uid_t(written.owner)) + " (mode " + mode + "), no longer to " +
           user_name_of(uid_t(replacedOwner));
}

std::string output_random_text(std::size_t count) {
    char text[65];
    random_text(text, std::min(count, sizeof text - 1));
    return text;
}

bool output_is_temporary_name(const char* name, const char* target) {
    if (!name || !target || !*target) return false;
    const std::string prefix = output_temp_prefix(target);
    const size_t n = std::strlen(name);
    if (n != prefix.size() + TEMP_SUFFIX || std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return false;
    for (size_t i = prefix.size(); i < n; ++i)
        if (!std::memchr(TEMP_ALPHABET, name[i], TEMP_ALPHABET_SIZE)) return false;
    return true;
}

bool output_file_open(OutputFile& f, const char* path, unsigned flags, const char** why) {
    const char* dummy = nullptr;
    if (!why) why = &dummy;
    *why = nullptr;
    f = OutputFile{};
    f.flags = flags;
    if (!path || !path[0]) return output_fail(why, "no file name");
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
        kept = ::openat(f.folder.fd(), temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (kept < 0) failed();
        while (kept >= 0 && ::flock(kept, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    if (f.inPlace) {
        f.inPlace = false;
        close_folder(f);
        return ok || output_fail(why, write_problem(error));
    }
    if (f.tempPath.empty()) {
        if (kept >= 0) ::close(kept);
        close_folder(f);
        return output_fail(why, "the write failed");
    }
    if (ok && f.fresh && ::fchmod(kept, output_new_file_mode(kept, f.freshPermissions)) != 0) failed();
    if (ok && f.expected.known && !same_content_stamp(identity_in_folder(f), f.expected)) {
        ok = false;
        f.changed = true;
        problem = "the file changed on disk";
    }
    if (ok) {
        // Held for reading only, by a descriptor of its own that holds no lock.
        if (f.flags & OUTPUT_HOLD) {
            f.held = ::openat(f.folder.fd(), temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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
        sync_folder(f.folder.fd());
        output_sweep_stale_temporaries(f.folder.fd(), path_file_name(f.path));
        f.tempPath.clear();
        close_folder(f);
        return true;
    }
    f.written = FileIdentity{};
    f.reason = problem ? problem : write_problem(error);
    if (::unlinkat(f.folder.fd(), temp.c_str(), 0) != 0 && errno != ENOENT)
        f.reason += "; its temporary file " + f.tempPath + " could not be removed (" + output_problem(errno) + ")";
    f.tempPath.clear();
    close_folder(f);
    return output_fail(why, f.reason.c_str());
}

void output_file_discard(OutputFile& f) { output_file_commit(f, false); }

bool output_first_free_name(char* out, std::size_t room, const char* pattern, const char* extension,
                            unsigned flags) {
    // The names are looked at in their folder, reached as their write will reach it.
    HeldFolder folder;
    for (int n = 0; n < INT_MAX; ++n) {
        const int len = std::snprintf(out, room, pattern, n, extension);
        if (len < 0 || std::size_t(len) >= room) break;
        const char* why = nullptr;
        if (n == 0) folder = HeldFolder(folder_walk_folder_of(out, &why, output_walk_rule(flags)), path_folder(out));
        struct stat st;
        // A folder the walk cannot reach: the write of the first name says why.
        if (!folder.held() || folder_look(folder.fd(), path_file_name(out), out, st) != 0) return true;
    }
    if (room) out[0] = 0;
    return false;
}

void output_ignore_write_signals() {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}
