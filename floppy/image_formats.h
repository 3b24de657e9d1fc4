// Recognition of the image formats from a file's first bytes and its size.
#pragma once

#include <cstdint>

struct DiskImageInfo;

constexpr int32_t DISK_HEADER_BYTES = 512;
constexpr int32_t MSA_HEADER_BYTES = 10;

// Tests MSA, FDI, DIM and the raw rules in that order on the first `got`
// bytes of the file (the rest of the 512-byte header zero); the first match
// fills imageType, sides, tracks and sectorsPerTrack.
bool disk_recognise(const uint8_t* header, int32_t got, int64_t fileSize, DiskImageInfo* info);
// Geometry that the decoders and the sector arithmetic can use safely.
bool disk_geometry_valid(const DiskImageInfo& info);
