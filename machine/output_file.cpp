#include "machine/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

const char* open_problem(int error) {
    switch (error) {
        case ENOENT: return "the folder does not exist";
        case EACCES: return "permission denied";
        case ENOTDIR: return "a part of the path is not a folder";
        case ENAMETOOLONG: return "the path is too long";
        case ENXIO: return "is a FIFO that nobody reads";
        case ENOSPC: return "no space left";
        case EROFS: return "the file system is read-only";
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

}  // namespace

bool output_file_open(OutputFile& f, const char* path, unsigned flags, const char** why) {
    const char* dummy = nullptr;
    if (!why) why = &dummy;
    *why = nullptr;
    f = OutputFile{};
    f.flags = flags;
    if (!path || !path[0]) return fail(why, "no file name");

    struct stat st {};
    bool keepMode = false;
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
        // A rename needs only the folder's permission: the file's own is asked here.
        if (::access(f.path.c_str(), W_OK) != 0)
            return fail(why, errno == EACCES ? "the file is read-only" : open_problem(errno));
        keepMode = true;
    }

    f.tempPath = f.path + ".part";
    // O_NOFOLLOW: whatever stands under the temporary name is not followed.
    const int access = (flags & OUTPUT_READ_BACK) ? O_RDWR : O_WRONLY;
    const int fd = ::open(f.tempPath.c_str(), access | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    const char* problem = fd < 0 ? open_problem(errno) : nullptr;
    if (fd >= 0 && keepMode && ::fchmod(fd, st.st_mode & 07777) != 0) {
        problem = open_problem(errno);
        ::close(fd);
    } else if (fd >= 0 && !attach(f, fd)) {
        problem = "cannot be created";
    }
    if (!problem) return true;
    if (fd >= 0) std::remove(f.tempPath.c_str());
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
    if (f.file) {
        if (std::fflush(f.file) != 0 || std::ferror(f.file)) failed();
        if (ok && !f.inPlace && ::fsync(::fileno(f.file)) != 0) failed();
        if (std::fclose(f.file) != 0) failed();
        f.file = nullptr;
    }
    if (f.inPlace) {
        f.inPlace = false;
        return ok || fail(why, write_problem(error));
    }
    if (f.tempPath.empty()) return fail(why, "the write failed");
    if (ok && !put_in_place(f)) failed();
    if (!ok) std::remove(f.tempPath.c_str());
    f.tempPath.clear();
    return ok || fail(why, write_problem(error));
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
