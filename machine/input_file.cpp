#include "machine/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "machine/folder_walk.h"

namespace {

const char* kind_problem(mode_t mode) {
    if (S_ISREG(mode)) return nullptr;
    if (S_ISDIR(mode)) return "is a folder, not a file";
    if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
    if (S_ISSOCK(mode)) return "is a socket, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
    return "is not a regular file";
}

const char* errno_problem(int error) {
    switch (error) {
        case ENOENT: return "no such file";
        case EACCES: return "permission denied";
        case ENOTDIR: return "a part of the path is not a folder";
        case ENAMETOOLONG: return "the path is too long";
        default: return "cannot be opened";
    }
}

// Opened by the folder walk under `rule`: a link of another user in a shared
// folder, anywhere on the path, is not followed (it could lead us to read,
// and later save, a file it chose). -1 with `why` set when it fails.
int open_walked(const char* path, int flags, const char** why, WalkRule rule, bool* passedTheirLink = nullptr) {
    const int fd = folder_walk_open(path, flags, why, rule, passedTheirLink);
    if (fd < 0 && !*why) *why = errno_problem(errno);
    return fd;
}

}  // namespace

const char* input_file_problem(const char* path, WalkRule rule) {
    if (!path || !*path) return "no file name";
    const char* why = nullptr;
    const int fd = open_walked(path, O_PATH, &why, rule);
    if (fd < 0) return why;
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    ::close(fd);
    return known ? kind_problem(st.st_mode) : "cannot be opened";
}

std::FILE* open_input_file(const char* path, const char* mode, const char** why, WalkRule rule,
                           bool* passedTheirLink) {
    const char* dummy = nullptr;
    if (!why) why = &dummy;
    *why = nullptr;
    if (!path || !*path) {
        *why = "no file name";
        return nullptr;
    }
    const bool update = mode && std::strchr(mode, '+') != nullptr;
    // O_NONBLOCK keeps the open itself from waiting on a FIFO; the type is then
    // checked on the descriptor, so nothing can be swapped in between.
    const int fd = open_walked(path, (update ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY, why, rule, passedTheirLink);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (*why = kind_problem(st.st_mode)) != nullptr) {
        if (!*why) *why = "cannot be opened";
        ::close(fd);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, update ? "r+b" : "rb");
    if (!f) {
        *why = "cannot be opened";
        ::close(fd);
    }
    return f;
}
