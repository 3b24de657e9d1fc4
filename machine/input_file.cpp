#include "machine/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

}  // namespace

const char* input_file_problem(const char* path) {
    if (!path || !*path) return "no file name";
    struct stat st {};
    if (::stat(path, &st) != 0) return errno_problem(errno);
    return kind_problem(st.st_mode);
}

std::FILE* open_input_file(const char* path, const char* mode, const char** why) {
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
    const int fd = ::open(path, (update ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *why = errno_problem(errno);
        return nullptr;
    }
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
