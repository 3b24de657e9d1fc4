/*
 * Finds free file names and writes output files so that a regular file appears under its name only
 * when finished. Opening settles the real target and creates a ".part" file beside it; committing
 * closes that file and renames it, or removes it on failure. Devices and FIFOs skip the temporary
 * file and are written directly. Each successful open needs one commit or discard.
 */
#include "media/media_file.h"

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
        case ENXIO: return "is a FIFO that nobody reads";
        case ENOSPC: return "no space left";
        case EROFS: return "the file system is read-only";
        default: return "cannot be created";
    }
}

// Takes over the descriptor: it is closed here when no stream can be made of it. A negative one
// just gives null.
std::FILE* open_descriptor(int fd, bool update) {
    std::FILE* f = fd >= 0 ? ::fdopen(fd, update ? "w+b" : "wb") : nullptr;
    if (!f && fd >= 0) ::close(fd);
    return f;
}

}  // namespace

bool media_name_taken(const char* path) {
    struct stat st;
    return ::lstat(path, &st) == 0;
}

bool media_first_free_name(char* out, std::size_t room, const char* pattern, const char* extension) {
    for (int n = 0; n < INT_MAX; ++n) {
        const int len = std::snprintf(out, room, pattern, n, extension);
        // A name cut short ends the search, as higher numbers are no shorter. "shot/Orvex_007.tga"
        // has 18 characters and needs a room of 19.
        if (len < 0 || std::size_t(len) >= room) break;
        if (!media_name_taken(out)) return true;
    }
    if (room) out[0] = 0;
    return false;
}

bool media_file_open(MediaFile& f, const char* path, const char* mode, const char** why) {
    const char* dummy = nullptr;
    if (!why) why = &dummy;
    *why = nullptr;
    // An earlier file still open in f is not closed here, so it must be ended first.
    f.file = nullptr;
    f.inPlace = false;
    f.path[0] = f.tempPath[0] = 0;
    if (!path || !path[0]) {
        *why = "no file name";
        return false;
    }
    const bool update = mode && std::strchr(mode, '+') != nullptr;

    struct stat st {};
    const char* target = path;
    char* resolved = nullptr;
    if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        // Resolved first because a rename onto the link would replace the link itself, and so that
        // the temporary file lands in the target's own folder.
        resolved = ::realpath(path, nullptr);
        if (!resolved) {
            *why = "is a link to nothing";
            return false;
        }
        target = resolved;
    }
    const std::size_t len = std::strlen(target);
    // Leaves at most 263 characters; with ".part" and the final zero that is 269, within
    // tempPath's 272.
    if (len >= sizeof f.path) {
        std::free(resolved);
        *why = "the path is too long";
        return false;
    }
    std::memcpy(f.path, target, len + 1);
    std::free(resolved);

    const bool exists = ::stat(f.path, &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) *why = "is a folder, not a file";
        else if (S_ISSOCK(st.st_mode)) *why = "is a socket, not a file";
        else if (!S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode) && !S_ISFIFO(st.st_mode)) *why = "is not a regular file";
        // Still null for character devices, block devices and FIFOs, which go on to be opened in
        // place.
        if (*why) return false;
        // O_NONBLOCK: a FIFO without a reader refuses the open instead of waiting.
        const int fd = ::open(f.path, (update ? O_RDWR : O_WRONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            *why = open_problem(errno);
            return false;
        }
        // Only the open was not to wait; later writes to a full FIFO should block rather than
        // fail.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        f.file = open_descriptor(fd, update);
        f.inPlace = f.file != nullptr;
        if (!f.file) *why = "cannot be opened";
        return f.file != nullptr;
    }

    std::snprintf(f.tempPath, sizeof f.tempPath, "%s.part", f.path);
    // O_NOFOLLOW: whatever stands under the temporary name is not followed.
    const int fd = ::open(f.tempPath, (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) *why = open_problem(errno);
    f.file = open_descriptor(fd, update);
    if (!f.file) {
        if (!*why) *why = "cannot be created";
        // Removed only when the open above succeeded; otherwise what stands under that name is
        // left alone.
        if (fd >= 0) std::remove(f.tempPath);
        f.tempPath[0] = 0;
    }
    return f.file != nullptr;
}

bool media_file_commit(MediaFile& f, bool ok) {
    if (f.file) {
        if (std::fflush(f.file) != 0 || std::ferror(f.file)) ok = false;
        if (std::fclose(f.file) != 0) ok = false;
        f.file = nullptr;
    }
    // There is nothing to rename or remove here: bytes already sent to the device stay sent, even
    // on a discard.
    if (f.inPlace) {
        f.inPlace = false;
        return ok;
    }
    // Also reached after a failed open or a second commit, as both leave the temporary name empty.
    if (!f.tempPath[0]) return false;
    if (ok && std::rename(f.tempPath, f.path) == 0) {
        f.tempPath[0] = 0;
        return true;
    }
    std::remove(f.tempPath);
    f.tempPath[0] = 0;
    return false;
}

void media_file_discard(MediaFile& f) { media_file_commit(f, false); }
