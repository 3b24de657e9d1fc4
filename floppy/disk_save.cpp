// Saving drive A's image back to a file, and the one place that decides what
// becomes of a changed disk before it is dropped.
#include "floppy/disk_save.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "floppy/disk_drive.h"
#include "floppy/image_formats.h"
#include "host/host.h"
#include "machine/output_file.h"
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
    // An image from an archive, its member named or not, goes beside the archive.
    const bool inArchive = !m_source.archive.empty();
    if (!inArchive && m_image.imageType != DISK_IMAGE_FDI) return m_path;
    const std::string origin = inArchive ? m_source.archive : m_path;
    std::string base = without_extension(file_name_of(inArchive ? m_source.member : m_path));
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
    // Never over the archive an image came from: its file is only ever a new one.
    const bool inPlace = m_source.archive.empty() && target == m_path;
    const int32_t format = inPlace                                                   ? m_image.imageType
                           : target.size() > 4 && target.compare(target.size() - 4, 4, ".msa") == 0 ? DISK_IMAGE_MSA
                                                                                     : DISK_IMAGE_RAW;
    std::vector<uint8_t> bytes;
    if (!disk_encode(m_image, format, bytes)) {
        SetSaveError(target, "this kind of image cannot be written");
        return false;
    }
    // The file saved in place is replaced whole; a new one never replaces a
    // file that appeared since SaveTarget chose its name.
    OutputFile out;
    const char* why = nullptr;
    const unsigned policy = inPlace ? OUTPUT_REGULAR_ONLY : OUTPUT_REGULAR_ONLY | OUTPUT_NEW_NAME;
    bool saved = output_file_open(out, target.c_str(), policy, &why);
    if (saved) {
        const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out.file) == bytes.size();
        saved = output_file_commit(out, written, &why);
    }
    if (!saved) {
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
        m_source = DiskImageSource{};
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
        // Return keeps the work; a run without a user keeps its input files as they were.
        const int answer = host_message_box("Disk changed...", question.c_str(),
                                            (canCancel ? MB_YESNOCANCEL : MB_YESNO) | MB_ICONQUESTION | MB_UNATTENDED_NO);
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
