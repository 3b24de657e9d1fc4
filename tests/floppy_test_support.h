// Shared helpers of the floppy tests: temporary folders, disk images built in
// memory in each format, and archives made by real zip tools.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "floppy/disk_drive.h"
#include "fuzz_mutator.h"
#include "scratch_folder.h"

namespace floppy_test {

using Bytes = std::vector<uint8_t>;

// A fresh folder of the test's own, removed at the end.
using TempDir = scratch::Folder;

// Sends the drive's trace lines to `sink` (none: they are dropped) while it
// lives, a fixture member for the test's length; then the sink before is back.
class DiskTraceScope {
public:
    explicit DiskTraceScope(DiskTraceSink sink = nullptr) : m_saved(g_diskTraceSink) { g_diskTraceSink = sink; }
    ~DiskTraceScope() { g_diskTraceSink = m_saved; }
    DiskTraceScope(const DiskTraceScope&) = delete;
    DiskTraceScope& operator=(const DiskTraceScope&) = delete;

private:
    DiskTraceSink m_saved;
};

inline bool write_file(const std::string& path, const Bytes& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

inline Bytes read_file(const std::string& path) {
    Bytes out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

using fuzz_test::Rng;

// ---- disk images ----

struct Geometry {
    int tracks;
    int sides;
    int spt;
};

inline size_t sector_offset(const Geometry& g, int track, int side, int sector) {
    return ((size_t(track) * g.sides + side) * g.spt + sector - 1) * 512;
}

// A sector image whose every sector starts with {track, side, sector, 0xA5}
// and continues with bytes that differ from sector to sector.
inline Bytes make_sector_image(const Geometry& g, uint32_t seed = 1) {
    Bytes img(size_t(g.tracks) * g.sides * g.spt * 512);
    Rng rng(seed);
    for (int t = 0; t < g.tracks; ++t)
        for (int h = 0; h < g.sides; ++h)
            for (int s = 1; s <= g.spt; ++s) {
                uint8_t* p = img.data() + sector_offset(g, t, h, s);
                p[0] = uint8_t(t);
                p[1] = uint8_t(h);
                p[2] = uint8_t(s);
                p[3] = 0xA5;
                for (int i = 4; i < 512; ++i) p[i] = rng.byte();
            }
    return img;
}

// Writes a boot sector's geometry fields (little-endian) into sector 1.
inline void set_boot_sector(Bytes& img, int spt, int sides, int totalSectors) {
    img[0x13] = uint8_t(totalSectors);
    img[0x14] = uint8_t(totalSectors >> 8);
    img[0x18] = uint8_t(spt);
    img[0x19] = uint8_t(spt >> 8);
    img[0x1A] = uint8_t(sides);
    img[0x1B] = uint8_t(sides >> 8);
}

inline void put_be16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

// MSA: each track run-length coded when that is shorter, else stored plainly.
inline Bytes make_msa(const Bytes& img, const Geometry& g, bool allowRle = true) {
    Bytes out = {0x0E, 0x0F};
    put_be16(out, uint32_t(g.spt));
    put_be16(out, uint32_t(g.sides - 1));
    put_be16(out, 0);
    put_be16(out, uint32_t(g.tracks - 1));
    const size_t T = size_t(g.spt) * 512;
    for (int k = 0; k < g.tracks * g.sides; ++k) {
        const uint8_t* p = img.data() + k * T;
        Bytes coded;
        for (size_t i = 0; i < T;) {
            size_t run = 1;
            while (i + run < T && p[i + run] == p[i] && run < 0xFFFF) ++run;
            if (run >= 4 || p[i] == 0xE5) {
                coded.push_back(0xE5);
                coded.push_back(p[i]);
                put_be16(coded, uint32_t(run));
                i += run;
            } else {
                coded.push_back(p[i++]);
            }
        }
        if (allowRle && coded.size() < T) {
            put_be16(out, uint32_t(coded.size()));
            out.insert(out.end(), coded.begin(), coded.end());
        } else {
            put_be16(out, uint32_t(T));
            out.insert(out.end(), p, p + T);
        }
    }
    return out;
}

inline Bytes make_dim(const Bytes& img, const Geometry& g) {
    Bytes out(32 + img.size(), 0);
    std::copy(img.begin(), img.end(), out.begin() + 32);
    out[0] = 0x42;
    out[1] = 0x42;
    out[8] = uint8_t(g.spt);
    out[0x0C] = uint8_t(g.tracks - 1);
    out[0x0E] = uint8_t(g.sides);
    return out;
}

// FDI with track type 3/4 (9 or 10 plain sectors) when `plain`, else MFM
// command streams that mix the ID and data commands.
inline Bytes make_fdi(const Bytes& img, const Geometry& g, bool plain) {
    Bytes out(512, 0);
    std::memcpy(out.data(), "Formatted Disk Image file", 25);
    out[0x8E] = uint8_t((g.tracks - 1) >> 8);
    out[0x8F] = uint8_t(g.tracks - 1);
    out[0x90] = uint8_t(g.sides - 1);
    size_t descriptor = 152;
    for (int t = 0; t < g.tracks; ++t)
        for (int h = 0; h < g.sides; ++h) {
            Bytes track;
            if (plain) {
                for (int s = 1; s <= g.spt; ++s) {
                    const uint8_t* p = img.data() + sector_offset(g, t, h, s);
                    track.insert(track.end(), p, p + 512);
                }
            } else {
                track.push_back(0);  // MFM
                track.push_back(8);  // skipped operands
                track.push_back(0x4E);
                track.push_back(0x4E);
                for (int s = 1; s <= g.spt; ++s) {
                    const uint8_t* p = img.data() + sector_offset(g, t, h, s);
                    switch (s % 3) {
                    case 0:  // 29: sector + 512 bytes
                        track.push_back(29);
                        track.push_back(uint8_t(s));
                        break;
                    case 1:  // 19 ID, then 27 data with CRC
                        track.insert(track.end(), {19, uint8_t(t), uint8_t(h), uint8_t(s), 2, 27, 2});
                        break;
                    default:  // 28: ID and data in one
                        track.insert(track.end(), {28, uint8_t(t), uint8_t(h), uint8_t(s), 2});
                        break;
                    }
                    track.insert(track.end(), p, p + 512);
                    if (s % 3 == 1) track.insert(track.end(), {0x12, 0x34});
                }
                track.push_back(0xFF);
            }
            const size_t units = (track.size() + 255) / 256;
            track.resize(units * 256, 0);
            out[descriptor] = plain ? uint8_t(g.spt == 9 ? 3 : 4) : 0xE2;
            out[descriptor + 1] = uint8_t(units);
            descriptor += 2;
            out.insert(out.end(), track.begin(), track.end());
        }
    return out;
}

// Every sector of the drive's disk of geometry g, in sector-image order.
inline Bytes drive_sectors(CDiskDrive& drive, const Geometry& g) {
    Bytes out;
    for (int t = 0; t < g.tracks; ++t)
        for (int h = 0; h < g.sides; ++h)
            for (int s = 1; s <= g.spt; ++s) {
                EXPECT_TRUE(drive.ReadSector(t, h, s));
                out.insert(out.end(), drive.SectorData(), drive.SectorData() + 512);
            }
    return out;
}
// The same by the geometry the image states (an FDI image states none of its own).
inline Bytes drive_sectors(CDiskDrive& drive) {
    const DiskImage& im = drive.Image();
    return drive_sectors(drive, {im.tracks, im.sides, im.sectorsPerTrack});
}

// Every sector of the image file at `path`, read through a drive of its own:
// by geometry g, or by the image's own; `type` (when given) gets its format.
inline Bytes image_sectors(const std::string& path, const Geometry& g) {
    CDiskDrive drive;
    EXPECT_TRUE(drive.Insert(path.c_str())) << path << ": " << drive.LastError();
    return drive_sectors(drive, g);
}
inline Bytes image_sectors(const std::string& path, int32_t* type = nullptr) {
    CDiskDrive drive;
    EXPECT_TRUE(drive.Insert(path.c_str())) << path << ": " << drive.LastError();
    if (type) *type = drive.Image().imageType;
    return drive_sectors(drive);
}

// ---- archives ----

// Makes a ZIP archive with Python's zipfile. Each member is {name in the
// archive, file to store, deflate?}. False when python3 is missing or fails.
struct ZipMember {
    std::string name;
    std::string source;
    bool deflate;
};

// Debian's interpreter when present: version-manager shims take much longer to start.
inline std::string python_command() {
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

inline bool make_zip_python(const std::string& archive, const std::vector<ZipMember>& members) {
    std::string script = "import zipfile, sys\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
    for (const ZipMember& m : members) {
        script += "z.write(r'''" + m.source + "''', arcname=r'''" + m.name + "''', compress_type=" +
                  (m.deflate ? "zipfile.ZIP_DEFLATED" : "zipfile.ZIP_STORED") + ")\n";
    }
    script += "z.close()\n";
    const std::string scriptPath = archive + ".py";
    if (!write_file(scriptPath, Bytes(script.begin(), script.end()))) return false;
    const std::string cmd = python_command() + " '" + scriptPath + "' '" + archive + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

inline bool have_zip_tool() { return std::system("zip -v >/dev/null 2>&1") == 0; }

// Makes an archive with the zip command from files inside `folder`.
inline bool make_zip_command(const std::string& folder, const std::string& archive,
                             const std::vector<std::string>& files, bool deflate) {
    std::string cmd = "cd '" + folder + "' && zip -q -X " + std::string(deflate ? "-9" : "-0") + " '" + archive + "'";
    for (const std::string& f : files) cmd += " '" + f + "'";
    cmd += " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

inline uint32_t le32_at(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline void set_le32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
inline void set_le16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

}  // namespace floppy_test
