#include "machine/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr char TEMP_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t TEMP_ALPHABET_SIZE = sizeof TEMP_ALPHABET - 1;
constexpr size_t TEMP_SUFFIX = 6;
constexpr int TEMP_TRIES = 100;
constexpr size_t COPY_CHUNK = 65536;

const char* open_problem(int error) {
    switch (error) {
        case ENOENT: return "the folder does not exist";
        case EACCES: return "permission denied";
        case ENOTDIR: return "a part of the path is not a folder";
        case ENAMETOOLONG: return "the path is too long";
        case ENXIO: return "is a FIFO that nobody reads";
        case ENOSPC: return "no space left";
        case EROFS: return "the file system is read-only";
        case EEXIST: return "no free temporary name beside it";
        default: return "cannot be created";
    }
}

const char* write_problem(int error) {
    switch (error) {
        case 0: return "the write failed";
        case EEXIST: return "a file of that name exists";
        case ENOSPC: return "no space left";
        default: return std::strerror(error);
    }
}

const char* not_regular_problem(mode_t mode, unsigned flags) {
    if (flags & OUTPUT_REGULAR_ONLY) return "it is not a regular file";
    if (S_ISDIR(mode)) return "is a folder, not a file";
    if (S_ISSOCK(mode)) return "is a socket, not a file";
    if (!S_ISCHR(mode) && !S_ISBLK(mode) && !S_ISFIFO(mode)) return "is not a regular file";
    return nullptr;
}

bool fail(const char** why, const char* reason) {
    *why = reason;
    return false;
}

// "dir/" of "dir/name", "" for a bare name.
std::string folder_of(const std::string& path) {
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string name_of(const std::string& path) {
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// What every temporary name of the target starts with: ".<name>.", the name
// cut so that the whole name fits the file system's limit.
std::string temp_prefix(const std::string& name) {
    return "." + name.substr(0, NAME_MAX - 2 - TEMP_SUFFIX) + ".";
}

void random_suffix(char (&out)[TEMP_SUFFIX + 1]) {
    uint8_t bytes[TEMP_SUFFIX];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
        // No entropy yet: the process, the clock and a count still tell the names apart.
        static std::atomic<uint64_t> count{0};
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        uint64_t x = (uint64_t(::getpid()) << 40) ^ uint64_t(now.tv_nsec) ^ (uint64_t(now.tv_sec) << 20) ^
                     (count.fetch_add(1) * 0x9E3779B97F4A7C15ull);
        for (uint8_t& b : bytes) {
            x ^= x >> 29;
            x *= 0xBF58476D1CE4E5B9ull;
            b = uint8_t(x >> 56);
        }
    }
    for (size_t i = 0; i < TEMP_SUFFIX; ++i) out[i] = TEMP_ALPHABET[bytes[i] % TEMP_ALPHABET_SIZE];
    out[TEMP_SUFFIX] = 0;
}

// Creates a temporary file "<stem>XXXXXX" that did not exist, without following
// anything under that name, and holds its lock while it is written: the sweep
// of stale temporary files passes a locked one by. -1 with errno set.
int create_temporary(OutputFile& f, const std::string& stem, int access) {
    for (int i = 0; i < TEMP_TRIES; ++i) {
        char suffix[TEMP_SUFFIX + 1];
        random_suffix(suffix);
        const std::string name = stem + suffix;
        const int fd = ::open(name.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_nlink > 0) {
            f.tempPath = name;
            return fd;
        }
        ::close(fd);  // swept away before we held it
    }
    errno = EEXIST;
    return -1;
}

// Removes the temporary files of our pattern beside the target that no writer
// holds any more (left by a writer that was killed). Only regular files.
void sweep_stale_temporaries(const std::string& path) {
    const std::string folder = folder_of(path);
    const std::string target = name_of(path);
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return;
    const int dfd = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
        if (!output_is_temporary_name(e->d_name, target.c_str())) continue;
        struct stat before {};
        if (::fstatat(dfd, e->d_name, &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode)) continue;
        const int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        struct stat held {}, now {};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_ino == before.st_ino &&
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

bool open_in_place(OutputFile& f, mode_t mode, const char** why) {
    if (const char* problem = not_regular_problem(mode, f.flags)) return fail(why, problem);
    // O_NONBLOCK: a FIFO without a reader refuses the open instead of waiting.
    const int access = (f.flags & OUTPUT_READ_BACK) ? O_RDWR : O_WRONLY;
    const int fd = ::open(f.path.c_str(), access | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(why, open_problem(errno));
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    f.inPlace = attach(f, fd);
    return f.inPlace || fail(why, "cannot be opened");
}

// Puts the complete temporary file under the path: over the old file, or with
// OUTPUT_NEW_NAME only where nothing is (a file made there meanwhile stays).
bool put_in_place(const OutputFile& f) {
    if (!(f.flags & OUTPUT_NEW_NAME)) return ::rename(f.tempPath.c_str(), f.path.c_str()) == 0;
    if (::renameat2(AT_FDCWD, f.tempPath.c_str(), AT_FDCWD, f.path.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: a hard link never replaces either.
    if (::link(f.tempPath.c_str(), f.path.c_str()) != 0) return false;
    ::unlink(f.tempPath.c_str());
    return true;
}

enum class Rewrite {
    DONE,     // the linked file holds the new content
    REPLACE,  // the path holds another file now: it is replaced as any other
    FAILED,   // nothing of the file was changed
    TORN,     // the file was changed only in part
};

bool write_all(int fd, const uint8_t* bytes, size_t n, off_t at) {
    while (n) {
        const ssize_t done = ::pwrite(fd, bytes, n, at);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done;
        n -= size_t(done);
        at += done;
    }
    return true;
}

// Copies the complete temporary file over the content of the target that has
// other hard links, so that every name of it shows the new content. Writers of
// one file take turns by its lock; the room is reserved first, so that a full
// disk refuses before anything is overwritten.
Rewrite rewrite_linked(const OutputFile& f, int from) {
    const int to = ::open(f.path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (to < 0) return errno == ENOENT ? Rewrite::REPLACE : Rewrite::FAILED;
    while (::flock(to, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat st {}, temp {};
    Rewrite result = Rewrite::FAILED;
    if (::fstat(to, &st) != 0 || ::fstat(from, &temp) != 0) {
        // FAILED
    } else if (!S_ISREG(st.st_mode) || uint64_t(st.st_dev) != f.device || uint64_t(st.st_ino) != f.inode) {
        result = Rewrite::REPLACE;
    } else if (temp.st_size > st.st_size && ::fallocate(to, FALLOC_FL_KEEP_SIZE, 0, temp.st_size) != 0 &&
               errno != EOPNOTSUPP && errno != ENOSYS) {
        // FAILED: no room
    } else {
        static thread_local uint8_t buffer[COPY_CHUNK];
        off_t at = 0;
        bool copied = true;
        while (copied && at < temp.st_size) {
            const ssize_t got = ::pread(from, buffer, sizeof buffer, at);
            if (got < 0 && errno == EINTR) continue;
            if (got > 0) result = Rewrite::TORN;  // from the first write on
            copied = got > 0 && write_all(to, buffer, size_t(got), at);
            at += got > 0 ? got : 0;
        }
        if (copied && ::ftruncate(to, temp.st_size) == 0 && ::fsync(to) == 0) result = Rewrite::DONE;
        else if (copied) result = Rewrite::TORN;
    }
    const int error = errno;
    ::close(to);
    errno = error;
    return result;
}

}  // namespace

bool output_is_temporary_name(const char* name, const char* target) {
    if (!name || !target || !*target) return false;
    const std::string prefix = temp_prefix(target);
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
    if (!path || !path[0]) return fail(why, "no file name");

    struct stat st {};
    bool existing = false;
    f.path = path;
    if (::lstat(path, &st) == 0) {
        if (flags & OUTPUT_NEW_NAME) return fail(why, "a file of that name exists");
        if (S_ISLNK(st.st_mode)) {
            char* resolved = ::realpath(path, nullptr);
            if (!resolved) return fail(why, "is a link to nothing");
            f.path = resolved;
            std::free(resolved);
            if (::stat(f.path.c_str(), &st) != 0) return fail(why, open_problem(errno));
        }
        if (!S_ISREG(st.st_mode)) return open_in_place(f, st.st_mode, why);
        // Without write permission bits the file is read-only for everyone, the
        // superuser too; a rename needs only the folder's permission, so the
        // file's own is asked here.
        if ((st.st_mode & 0222) == 0) return fail(why, "the file is read-only");
        if (::access(f.path.c_str(), W_OK) != 0)
            return fail(why, errno == EACCES ? "the file is read-only" : open_problem(errno));
        existing = true;
    }
    const std::string name = name_of(f.path);
    if (name.empty() || name == "." || name == "..") return fail(why, "no file name");

    // A linked target is rewritten from what the temporary file holds: it is read back.
    const bool linked = existing && st.st_nlink > 1;
    const int access = (flags & OUTPUT_READ_BACK) || linked ? O_RDWR : O_WRONLY;
    const int fd = create_temporary(f, folder_of(f.path) + temp_prefix(name), access);
    if (fd < 0) return fail(why, open_problem(errno));
    const char* problem = nullptr;
    if (linked) {
        f.linked = true;
        f.device = uint64_t(st.st_dev);
        f.inode = uint64_t(st.st_ino);
    } else if (existing) {
        // The owner first: a change of owner clears set-ID bits that the mode
        // then puts back. Another owner is for the superuser to give; the
        // group may be ours to keep.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, uid_t(-1), st.st_gid);
        if (::fchmod(fd, st.st_mode & 07777) != 0) problem = open_problem(errno);
    }
    if (problem) {
        ::close(fd);
    } else if (!attach(f, fd)) {
        problem = "cannot be created";
    }
    if (!problem) return true;
    ::unlink(f.tempPath.c_str());
    f.tempPath.clear();
    return fail(why, problem);
}

bool output_file_commit(OutputFile& f, bool ok, const char** why) {
    const char* dummy = nullptr;
    if (!why) why = &dummy;
    *why = nullptr;
    int error = ok ? 0 : errno;
    const auto failed = [&] {
        if (ok) error = errno;
        ok = false;
    };
    // The temporary file stays held (and locked, so that no sweep of another
    // writer takes it) by this descriptor past the close of the stream, until
    // it is in place; a linked target is rewritten from it.
    int kept = -1;
    if (f.file) {
        if (std::fflush(f.file) != 0 || std::ferror(f.file)) failed();
        if (ok && !f.inPlace && ::fsync(::fileno(f.file)) != 0) failed();
        if (ok && !f.inPlace && (kept = ::dup(::fileno(f.file))) < 0) failed();
        if (std::fclose(f.file) != 0) failed();
        f.file = nullptr;
    } else if (ok && !f.tempPath.empty()) {
        kept = ::open(f.tempPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (kept < 0) failed();
        while (kept >= 0 && ::flock(kept, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    if (f.inPlace) {
        f.inPlace = false;
        return ok || fail(why, write_problem(error));
    }
    if (f.tempPath.empty()) {
        if (kept >= 0) ::close(kept);
        return fail(why, "the write failed");
    }
    bool keepTemporary = false;
    if (ok) {
        const Rewrite r = f.linked ? rewrite_linked(f, kept) : Rewrite::REPLACE;
        if (r == Rewrite::DONE) {
            ::unlink(f.tempPath.c_str());
        } else if (r == Rewrite::REPLACE) {
            if (!put_in_place(f)) failed();
        } else {
            failed();
            keepTemporary = r == Rewrite::TORN;
        }
    }
    if (kept >= 0) ::close(kept);
    if (!ok && !keepTemporary) ::unlink(f.tempPath.c_str());
    if (ok) sweep_stale_temporaries(f.path);
    if (keepTemporary) {
        f.reason = std::string("the file was only partly rewritten (") + write_problem(error) +
                   "); the whole new content is kept in " + f.tempPath;
    }
    f.tempPath.clear();
    if (ok) return true;
    return fail(why, keepTemporary ? f.reason.c_str() : write_problem(error));
}

void output_file_discard(OutputFile& f) { output_file_commit(f, false); }

bool output_first_free_name(char* out, std::size_t room, const char* pattern, const char* extension) {
    for (int n = 0; n < INT_MAX; ++n) {
        const int len = std::snprintf(out, room, pattern, n, extension);
        if (len < 0 || std::size_t(len) >= room) break;
        struct stat st;
        if (::lstat(out, &st) != 0) return true;
    }
    if (room) out[0] = 0;
    return false;
}
