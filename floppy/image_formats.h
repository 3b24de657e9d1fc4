// Recognition of the image formats from a file's first bytes and its size,
// and the files that a sector image is written back as.
#pragma once

#include <cstdint>
#include <vector>

struct DiskImage;
struct DiskImageInfo;

constexpr int32_t DISK_HEADER_BYTES = 512;
constexpr int32_t MSA_HEADER_BYTES = 10;

// Tests MSA, FDI, DIM and the raw rules in that order on the first `got`
// bytes of the file (the rest of the 512-byte header zero); the first match
// fills imageType, sides, tracks and sectorsPerTrack.
bool disk_recognise(const uint8_t* header, int32_t got, int64_t fileSize, DiskImageInfo* info);
// True when only the raw rule by size takes the file for a disk: no header nor
// boot sector says so, any file of such a size would do.
bool disk_recognised_by_size_only(const uint8_t* header, int32_t got, int64_t fileSize);
// Geometry that the decoders and the sector arithmetic can use safely.
bool disk_geometry_valid(const DiskImageInfo& info);
// The file of a sector image in `format`: raw (the sectors its geometry
// declares), MSA (each track run-length coded when that is shorter) or DIM
// (the header it was read with, then the sectors: only for an image that was
// DIM). False otherwise. Bytes its file had past that disk are not written:
// such a file is never saved over (CDiskDrive::SaveTarget).
bool disk_encode(const DiskImage& image, int32_t format, std::vector<uint8_t>& out);
