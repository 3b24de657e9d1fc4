#include "media/media_file.h"

#include <sys/stat.h>

#include <climits>
#include <cstring>

bool media_name_taken(const char* path) {
    struct stat st;
    return ::lstat(path, &st) == 0;
}

bool media_first_free_name(char* out, std::size_t room, const char* pattern, const char* extension) {
    for (int n = 0; n < INT_MAX; ++n) {
        const int len = std::snprintf(out, room, pattern, n, extension);
        if (len < 0 || std::size_t(len) >= room) break;
        if (!media_name_taken(out)) return true;
    }
    if (room) out[0] = 0;
    return false;
}

bool media_file_open(MediaFile& f, const char* path) {
    f.file = nullptr;
    f.path[0] = f.tempPath[0] = 0;
    if (!path || !path[0]) return false;
    const std::size_t len = std::strlen(path);
    if (len >= sizeof f.path) return false;
    std::memcpy(f.path, path, len + 1);
    std::snprintf(f.tempPath, sizeof f.tempPath, "%s.part", path);
    f.file = std::fopen(f.tempPath, "wb");
    if (!f.file) f.tempPath[0] = 0;
    return f.file != nullptr;
}

bool media_file_commit(MediaFile& f, bool ok) {
    if (f.file) {
        if (std::fflush(f.file) != 0 || std::ferror(f.file)) ok = false;
        if (std::fclose(f.file) != 0) ok = false;
        f.file = nullptr;
    }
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
