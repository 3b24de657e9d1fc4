// Drive A and its disk: probing, loading, sector reads and writes, and the
// debug trace of the image class.
#include "floppy/disk_drive.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "floppy/fdc.h"
#include "floppy/image_formats.h"
#include "floppy/zip_stream.h"
#include "machine/input_file.h"
#include "machine/memory.h"

CDiskDrive g_driveA;

namespace {

void trace_to_stderr(const char* line) {
    static const bool enabled = std::getenv("ORVEX_DISK_TRACE") != nullptr;
    if (enabled) std::fputs(line, stderr);
}

// The first bytes of the file last probed.
uint8_t g_probeHeader[DISK_HEADER_BYTES];

constexpr char DASHED_LINE[] = "------------------------------------------------------\n";

// Member names compare without regard to case, and with '/' and '\\' alike.
bool same_member_name(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const char x = *a == '\\' ? '/' : char(std::tolower(uint8_t(*a)));
        const char y = *b == '\\' ? '/' : char(std::tolower(uint8_t(*b)));
        if (x != y) return false;
        if (!x) return true;
    }
}

}  // namespace

DiskTraceSink g_diskTraceSink = trace_to_stderr;

void disk_trace(const char* format, ...) {
    if (!g_diskTraceSink) return;
    char line[DISK_TRACE_BYTES];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    g_diskTraceSink(line);
}

bool disk_split_archive_path(const char* path, std::string* archive, std::string* member) {
    if (!path) return false;
    const std::string full(path);
    for (size_t at = full.find_first_of("/\\"); at != std::string::npos; at = full.find_first_of("/\\", at + 1)) {
        if (at < 4 || strncasecmp(full.c_str() + at - 4, ".zip", 4) != 0 || at + 1 >= full.size()) continue;
        const std::string file = full.substr(0, at);
        if (!is_regular_input_file(file.c_str())) continue;  // a folder that happens to end in ".zip"
        if (archive) *archive = file;
        if (member) *member = full.substr(at + 1);
        return true;
    }
    return false;
}

ZipStream* disk_open_image_file(const char* path) {
    if (!path) return nullptr;
    std::string archive, member;
    if (!disk_split_archive_path(path, &archive, &member)) return zip_open(path, "rb");
    ZipStream* s = zip_open(archive.c_str(), "rb");
    if (!s) return nullptr;
    for (;;) {
        const char* name = zip_member_name(s);
        if (name && same_member_name(name, member.c_str())) return s;
        if (zip_next_member(s) != 0) break;
    }
    zip_close(s);
    return nullptr;
}

void CDiskDrive::SetError(const char* text) {
    disk_trace("ERROR (CDiskDrive):%s\n", text);
    m_lastError = text;
}

bool CDiskDrive::Probe(const char* path, DiskImageInfo* info) const {
    if (!info) return false;
    info->completeness = 100.0f;
    ZipStream* s = disk_open_image_file(path);
    if (!s) return false;
    std::memset(g_probeHeader, 0, sizeof(g_probeHeader));
    const int32_t got = std::max(0, zip_read(g_probeHeader, 1, DISK_HEADER_BYTES, s));
    int64_t size = 0;
    if (zip_seek(s, 0, 2) == 0) size = std::max(0, zip_tell(s));
    info->fileSize = int32_t(size);
    DiskImageInfo found = *info;
    const bool recognised = disk_recognise(g_probeHeader, got, size, &found);
    if (recognised) {
        info->imageType = found.imageType;
        info->sides = found.sides;
        info->tracks = found.tracks;
        info->sectorsPerTrack = found.sectorsPerTrack;
        const double full = double(found.sectorsPerTrack) * found.tracks * found.sides * DISK_SECTOR_BYTES;
        if (full != 0) info->completeness = std::min(100.0f, float(double(size) * 100.0 / full));
    }
    zip_close(s);
    return recognised;
}

bool CDiskDrive::Load(const char* path, DiskImage& out) {
    disk_trace("%s", DASHED_LINE);
    disk_trace("Loading FILE image \"%s\"\n", path);
    disk_trace("%s", DASHED_LINE);

    DiskImageInfo info{};
    if (!Probe(path, &info)) {
        SetError("Unknown disk image format");
        return false;
    }
    if (!disk_geometry_valid(info)) {
        SetError("Bad disk geometry in image header");
        return false;
    }
    ZipStream* s = disk_open_image_file(path);
    if (!s) {
        SetError("Cannot open the image file");
        return false;
    }
    int64_t size = -1;
    if (zip_seek(s, 0, 2) == 0) size = zip_tell(s);
    if (size <= 0 || size > DISK_MAX_IMAGE_BYTES || zip_seek(s, 0, 0) != 0) {
        zip_close(s);
        SetError(size > DISK_MAX_IMAGE_BYTES ? "Image file too large" : "Cannot read the image file");
        return false;
    }
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size_t(size)]);
    if (!data) {
        zip_close(s);
        SetError("Not enough memory for the image");
        return false;
    }
    if (zip_read(data.get(), int32_t(size), 1, s) != 1) {
        zip_close(s);
        SetError("Cannot read the image file");
        return false;
    }
    if (zip_close(s) != 0) {
        SetError("CRC error in archive member");
        return false;
    }

    out = DiskImage{};
    out.data = std::move(data);
    out.imageSize = int32_t(size);
    out.dataSize = size;
    out.imageType = info.imageType;
    out.sides = info.sides;
    out.tracks = info.tracks;
    out.sectorsPerTrack = info.sectorsPerTrack;
    switch (info.imageType) {
    case DISK_IMAGE_RAW: return DecodeRaw(info, out);
    case DISK_IMAGE_MSA: return DecodeMsa(info, out);
    case DISK_IMAGE_DIM: return DecodeDim(info, out);
    case DISK_IMAGE_FDI: return DecodeFdi(info, out);
    default: return false;
    }
}

bool CDiskDrive::Insert(const char* path) {
    if (!path || std::strlen(path) < 2) {
        Eject();
        return false;
    }
    DiskImage fresh;
    if (!Load(path, fresh)) return false;  // the drive keeps what it held
    m_image = std::move(fresh);
    m_path = path;
    m_loaded = true;
    m_modified = false;
    if (this == g_fdcDrive) fdc_disk_inserted();
    return true;
}

void CDiskDrive::Eject() {
    m_image = DiskImage{};
    m_path.clear();
    m_loaded = false;
    m_modified = false;
}

bool CDiskDrive::ReadSector(int32_t track, int32_t side, int32_t sector) {
    if (!m_loaded || side < 0 || side >= m_image.sides || track < 0 || track >= m_image.tracks) return false;
    if (m_image.recordList == DISK_LAYOUT_FDI) return ReadFdiSector(track, side, sector);
    const int64_t offset = TrackOffset(track, side) + int64_t(sector - 1) * DISK_SECTOR_BYTES;
    if (sector < 1 || sector > m_image.sectorsPerTrack || offset + DISK_SECTOR_BYTES > m_image.dataSize) {
        disk_trace("WARNING: Sector %d not found on track %d side %d\n", sector, track, side);
        return false;
    }
    std::memcpy(m_sectorBuffer, m_image.data.get() + offset, DISK_SECTOR_BYTES);
    m_lastSectorSize = DISK_SECTOR_BYTES;
    return true;
}

// Records: ID {0, track, side, sector, size code}, data {1, bytes...} whose
// length the preceding ID gives.
bool CDiskDrive::ReadFdiSector(int32_t track, int32_t side, int32_t sector) {
    const FdiTrack& t = m_image.trackTable[track * m_image.sides + side];
    const uint8_t* list = m_image.data.get();
    const int64_t listEnd = m_image.dataSize;
    int64_t pos = t.first;
    const int64_t end = std::min<int64_t>(int64_t(t.first) + t.length, listEnd);
    bool matched = false;
    while (pos < end) {
        const uint8_t marker = list[pos];
        if (marker == 0 && pos + 5 <= listEnd && (list[pos + 4] & 31) <= FDI_MAX_SIZE_CODE) {
            m_lastSectorSize = 128 << (list[pos + 4] & 31);
            matched = list[pos + 1] == track && (list[pos + 2] & 1) == side && list[pos + 3] == sector;
            pos += 5;
        } else if (marker == 1) {
            if (matched && pos + 1 + m_lastSectorSize <= listEnd) {
                std::memcpy(m_sectorBuffer, list + pos + 1, size_t(m_lastSectorSize));
                return true;
            }
            if (matched) {
                SetError("FDI Track data decoding error");
                break;
            }
            pos += 1 + m_lastSectorSize;
        } else {
            SetError("FDI Track data decoding error");
            break;
        }
    }
    if (!matched) disk_trace("WARNING: Sector %d not found on track %d side %d\n", sector, track, side);
    return false;
}

int64_t CDiskDrive::TrackOffset(int32_t track, int32_t side) const {
    return (int64_t(track) * m_image.sides + side) * m_image.sectorsPerTrack * DISK_SECTOR_BYTES;
}

bool CDiskDrive::WriteSector(int32_t track, int32_t side, int32_t sector, uint32_t address) {
    if (!CanStore() || !g_ramHost || side < 0 || side >= m_image.sides || track < 0 || track >= m_image.tracks ||
        sector < 1 || sector > m_image.sectorsPerTrack)
        return false;
    const int64_t offset = TrackOffset(track, side) + int64_t(sector - 1) * DISK_SECTOR_BYTES;
    if (offset + DISK_SECTOR_BYTES > m_image.dataSize) return false;
    // Byte by byte from the emulated address, so an odd DMA address works; bytes
    // past the end of RAM read as zero.
    uint8_t* dst = m_image.data.get() + offset;
    const uint32_t base = address & RAM_ADDRESS_MASK;
    for (uint32_t i = 0; i < uint32_t(DISK_SECTOR_BYTES); ++i) {
        const uint32_t a = base + i;
        dst[i] = a < g_ramSize ? g_ramHost[a ^ 1] : 0;
    }
    m_modified = true;
    return true;
}

bool CDiskDrive::WriteTrack(int32_t track, int32_t side, const uint8_t* sectors) {
    if (!CanStore() || !sectors || side < 0 || side >= m_image.sides || track < 0 || track >= m_image.tracks)
        return false;
    const int64_t offset = TrackOffset(track, side);
    const int64_t bytes = int64_t(m_image.sectorsPerTrack) * DISK_SECTOR_BYTES;
    if (offset + bytes > m_image.dataSize) return false;
    std::memcpy(m_image.data.get() + offset, sectors, size_t(bytes));
    m_modified = true;
    return true;
}
