// Drive A and its disk: probing, loading, sector reads and writes, and the
// debug trace of the image class.
#include "floppy/disk_drive.h"

#include <strings.h>

#include <algorithm>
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

bool ends_with_zip(const std::string& s) {
    return s.size() >= 4 && strcasecmp(s.c_str() + s.size() - 4, ".zip") == 0;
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

ZipStream* disk_open_image_file(const char* path) {
    if (!path) return nullptr;
    const std::string full(path);
    const size_t cut = full.find_last_of("/\\");
    if (cut != std::string::npos && cut > 0) {
        const std::string archive = full.substr(0, cut);
        const std::string member = full.substr(cut + 1);
        if (ends_with_zip(archive)) {
            ZipStream* s = zip_open(archive.c_str(), "rb");
            if (s) {
                for (;;) {
                    const char* name = zip_member_name(s);
                    if (name && strcasecmp(name, member.c_str()) == 0) return s;
                    if (zip_next_member(s) != 0) break;
                }
                zip_close(s);
            }
            // A real folder that happens to end in ".zip".
            if (!is_regular_input_file(path)) return nullptr;
        }
    }
    return zip_open(path, "rb");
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
    m_loaded = true;
    m_modified = false;
    return true;
}

void CDiskDrive::Eject() {
    m_image = DiskImage{};
    m_loaded = false;
    m_modified = false;
}

bool CDiskDrive::ReadSector(int32_t track, int32_t side, int32_t sector) {
    if (!m_loaded || side < 0 || side >= m_image.sides || track < 0 || track >= m_image.tracks) return false;
    if (m_image.recordList == DISK_LAYOUT_FDI) return ReadFdiSector(track, side, sector);
    const int64_t offset =
        ((int64_t(track) * m_image.sides + side) * m_image.sectorsPerTrack + sector - 1) * DISK_SECTOR_BYTES;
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

bool CDiskDrive::WriteSector(int32_t track, int32_t side, int32_t sector) {
    if (!m_loaded || side < 0 || side >= m_image.sides || track < 0 || track >= m_image.tracks) return false;
    if (m_image.recordList == DISK_LAYOUT_FDI) return true;
    if (!g_ramHost || sector < 1 || sector > m_image.sectorsPerTrack) return false;
    const int64_t offset =
        ((int64_t(track) * m_image.sides + side) * m_image.sectorsPerTrack + sector - 1) * DISK_SECTOR_BYTES;
    if (offset + DISK_SECTOR_BYTES > m_image.dataSize) return false;
    // Byte by byte from the emulated address, so an odd DMA address works; bytes
    // past the end of RAM read as zero.
    uint8_t* dst = m_image.data.get() + offset;
    const uint32_t base = g_dmaAddress & RAM_ADDRESS_MASK;
    for (uint32_t i = 0; i < uint32_t(DISK_SECTOR_BYTES); ++i) {
        const uint32_t a = base + i;
        dst[i] = a < g_ramSize ? g_ramHost[a ^ 1] : 0;
    }
    m_modified = true;
    return true;
}
