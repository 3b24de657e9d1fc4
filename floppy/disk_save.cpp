// Saving drive A's image back to a file, and the one place that decides what
// becomes of a changed disk before it is dropped.
#include "floppy/disk_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "floppy/disk_drive.h"
#include "floppy/image_formats.h"
#include "host/host.h"
#include "ui/settings.h"

bool g_diskSaveAlways = false;

namespace {

constexpr int SAVE_NAME_TRIES = 99;

std::string folder_of(const std::string& path) {
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string file_name_of(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string without_extension(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool write_all(int fd, const uint8_t* bytes, size_t n) {
    while (n > 0) {
        const ssize_t done = ::write(fd, bytes, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done;
        n -= size_t(done);
    }
    return true;
}

// Writes `bytes` to a temporary file in the target's folder and then puts it
// in the target's place: over the old file when `replace`, else only where no
// file is. A link is followed to the file it names, which is replaced and the
// link kept; anything but a regular file is refused. nullptr on success, else
// the reason.
const char* write_through_temporary(const std::string& target, const std::vector<uint8_t>& bytes, bool replace) {
    std::string real = target;
    mode_t mode = 0644;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) {
        if (!replace) return "a file of that name exists";
        if (S_ISLNK(st.st_mode)) {
            char* resolved = ::realpath(target.c_str(), nullptr);
            if (!resolved) return std::strerror(errno);
            real = resolved;
            std::free(resolved);
            if (::stat(real.c_str(), &st) != 0) return std::strerror(errno);
        }
        if (!S_ISREG(st.st_mode)) return "it is not a regular file";
        if (::access(real.c_str(), W_OK) != 0) return errno == EACCES ? "the file is read-only" : std::strerror(errno);
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return std::strerror(errno);
    }

    std::string pattern = folder_of(real) + "." + file_name_of(real) + ".XXXXXX";
    std::vector<char> tmp(pattern.begin(), pattern.end());
    tmp.push_back(0);
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) return std::strerror(errno);
    bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) {
        if (replace) {
            ok = ::rename(tmp.data(), real.c_str()) == 0;
        } else {
            ok = ::renameat2(AT_FDCWD, tmp.data(), AT_FDCWD, real.c_str(), RENAME_NOREPLACE) == 0;
            if (!ok && (errno == EINVAL || errno == ENOSYS)) ok = ::link(tmp.data(), real.c_str()) == 0;
        }
        if (!ok) error = errno;
    }
    if (!ok || !replace) ::unlink(tmp.data());
    if (ok) return nullptr;
    return error == EEXIST ? "a file of that name exists" : error ? std::strerror(error) : "the write failed";
}

// A raw file of this image would be recognised with its geometry.
bool raw_keeps_geometry(const DiskImage& image) {
    const int64_t size = int64_t(image.tracks) * image.sides * image.sectorsPerTrack * DISK_SECTOR_BYTES;
    if (size < DISK_SECTOR_BYTES || size > image.dataSize) return false;
    DiskImageInfo info{};
    return disk_recognise(image.data.get(), DISK_SECTOR_BYTES, size, &info) && info.imageType == DISK_IMAGE_RAW &&
           info.sides == image.sides && info.tracks == image.tracks && info.sectorsPerTrack == image.sectorsPerTrack;
}

}  // namespace

void CDiskDrive::SetSaveError(const std::string& path, const char* why) {
    m_errorText = "Cannot save the disk to " + path + ": " + why;
    SetError(m_errorText.c_str());
}

std::string CDiskDrive::SaveTarget() const {
    if (!m_loaded) return "";
    std::string archive, member;
    const bool inArchive = disk_split_archive_path(m_path.c_str(), &archive, &member);
    if (!inArchive && m_image.imageType != DISK_IMAGE_FDI) return m_path;
    const std::string origin = inArchive ? archive : m_path;
    std::string base = without_extension(file_name_of(inArchive ? member : m_path));
    if (base.empty()) base = "disk";
    const char* extension = raw_keeps_geometry(m_image) ? ".st" : ".msa";
    for (int n = 1; n <= SAVE_NAME_TRIES; ++n) {
        const std::string name = folder_of(origin) + base + (n > 1 ? "-" + std::to_string(n) : "") + extension;
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 && errno == ENOENT) return name;
    }
    return "";
}

bool CDiskDrive::Save(const std::string& target) {
    if (!m_loaded) {
        SetError("No disk in drive A");
        return false;
    }
    if (target.empty()) {
        SetSaveError(m_path, "there is no free file name beside it");
        return false;
    }
    const bool inPlace = target == m_path;
    const int32_t format = inPlace                                                   ? m_image.imageType
                           : target.size() > 4 && target.compare(target.size() - 4, 4, ".msa") == 0 ? DISK_IMAGE_MSA
                                                                                     : DISK_IMAGE_RAW;
    std::vector<uint8_t> bytes;
    if (!disk_encode(m_image, format, bytes)) {
        SetSaveError(target, "this kind of image cannot be written");
        return false;
    }
    if (const char* why = write_through_temporary(target, bytes, inPlace)) {
        SetSaveError(target, why);
        return false;
    }
    if (!inPlace) {
        // The drive now holds the new file, in the new file's format.
        const int64_t sectors = int64_t(m_image.tracks) * m_image.sides * m_image.sectorsPerTrack * DISK_SECTOR_BYTES;
        m_image.imageType = format;
        m_image.dataSize = sectors;
        m_image.imageSize = int32_t(sectors);
        m_path = target;
    }
    m_modified = false;
    return true;
}

bool disk_confirm_drop(bool canCancel) {
    if (!g_driveA.IsModified()) return true;
    const std::string before = g_driveA.Path();
    const std::string target = g_driveA.SaveTarget();
    if (!g_diskSaveAlways) {
        const std::string question =
            "The disk in drive A was changed. Save the changes to " + (target.empty() ? before : target) + "?";
        const int answer = host_message_box("Disk changed...", question.c_str(),
                                            (canCancel ? MB_YESNOCANCEL : MB_YESNO) | MB_ICONQUESTION | MB_DEFBUTTON2);
        if (answer == IDCANCEL) return false;
        if (answer != IDYES) return true;
    }
    if (!g_driveA.Save(target)) {
        const std::string text = std::string(g_driveA.LastError()) + ".";
        host_message_box("Save Error...", text.c_str(), MB_OK | MB_ICONERROR);
        return false;
    }
    // The setting follows the drive to the new file, when the path fits it.
    if (before == g_driveAPath && g_driveA.Path().size() < sizeof g_driveAPath)
        std::memcpy(g_driveAPath, g_driveA.Path().c_str(), g_driveA.Path().size() + 1);
    return true;
}
