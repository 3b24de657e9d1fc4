// Bounded, seeded edits of disk images in every format, aimed at what a
// decoder trusts: the header's geometry, the MSA track lengths, the FDI track
// descriptors, and cuts at many lengths. A refused image must leave drive A
// holding what it held; an accepted raw, DIM or MSA image must read back what
// the file holds (an independent reading of the file is the oracle).
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "floppy/disk_drive.h"
#include "floppy_test_support.h"
#include "fuzz_mutator.h"
#include "machine/memory.h"

using namespace fuzz_test;
using namespace floppy_test;
using fuzz_test::Rng;

namespace {

uint16_t be16_at(const Bytes& b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }
uint16_t le16_at(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// What the file says its sectors are, read without the drive's decoders.
struct Expected {
    int sides, tracks, spt;
    Bytes sectors;  // in track, side, sector order
};

// MSA: every track is its length word, then that many bytes that are either
// the plain track or runs (0xE5, byte, count) that fill it exactly.
std::optional<Expected> read_msa(const Bytes& f) {
    if (f.size() < 10) return std::nullopt;
    Expected e{be16_at(f, 4) + 1, be16_at(f, 8) + 1, be16_at(f, 2), {}};
    const size_t T = size_t(e.spt) * 512;
    size_t p = 10;
    for (int k = 0; k < e.tracks * e.sides; ++k) {
        if (p + 2 > f.size()) return std::nullopt;
        const size_t length = be16_at(f, p), end = p + 2 + length;
        p += 2;
        if (end > f.size()) return std::nullopt;
        if (length == T) {
            e.sectors.insert(e.sectors.end(), f.begin() + long(p), f.begin() + long(end));
            p = end;
            continue;
        }
        Bytes track;
        size_t counted = 0;  // a run longer than the rest of the track still ends it
        while (counted < T) {
            if (p >= end) return std::nullopt;
            if (f[p] != 0xE5) {
                track.push_back(f[p++]);
                ++counted;
                continue;
            }
            if (p + 4 > end) return std::nullopt;
            const size_t count = be16_at(f, p + 2);
            track.insert(track.end(), std::min(count, T - counted), f[p + 1]);
            counted += count;
            p += 4;
        }
        if (p != end) return std::nullopt;
        e.sectors.insert(e.sectors.end(), track.begin(), track.end());
    }
    return e;
}

// Raw and DIM: the sectors lie one after another after the header.
Expected read_plain(const Bytes& f, size_t header, int sides, int tracks, int spt) {
    return {sides, tracks, spt, Bytes(f.begin() + long(std::min(header, f.size())), f.end())};
}

class DiskFuzz : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(memory_allocate());
        // What the drive holds before every input: a disk of its own.
        resident = dir.file("resident.st");
        Bytes disk = make_sector_image({2, 1, 9}, 77);
        ASSERT_TRUE(write_file(resident, disk));
    }

    uint64_t held() const {
        const DiskImage& im = drive.Image();
        uint64_t h = 1469598103934665603ULL ^ uint64_t(im.dataSize) ^ uint64_t(drive.IsLoaded()) << 40;
        for (int64_t i = 0; i < im.dataSize; ++i) h = (h ^ im.data[size_t(i)]) * 1099511628211ULL;
        return h;
    }

    // Inserts one image; `oracle` reads the same file independently (nullopt:
    // the file cannot be read, so the drive must refuse it; no oracle: FDI).
    void try_image(const Bytes& input, const std::string& what, const std::string& name,
                   const std::function<std::optional<Expected>(const Bytes&)>& oracle) {
        SCOPED_TRACE(what);
        fuzz_dump(input);
        ASSERT_TRUE(drive.Insert(resident.c_str()));
        const uint64_t before = held();
        const std::string path = dir.file(name);
        ASSERT_TRUE(write_file(path, input));
        ++tried;
        if (!drive.Insert(path.c_str())) {
            EXPECT_EQ(held(), before) << "a refused image changed what drive A holds";
            EXPECT_STRNE(drive.LastError(), "") << "a refusal says why";
            return;
        }
        ++accepted;
        const DiskImage& im = drive.Image();
        ASSERT_GE(im.sides, 1);
        ASSERT_LE(im.sides, 2);
        if (!oracle) {
            for (int t = 0; t < im.tracks; ++t)
                for (int s = 0; s <= 12; ++s) drive.ReadSector(t, t & 1 ? im.sides - 1 : 0, s);
            return;
        }
        const std::optional<Expected> e = oracle(input);
        ASSERT_TRUE(e.has_value()) << "accepted an image whose data does not add up";
        EXPECT_EQ(im.sides, e->sides);
        EXPECT_EQ(im.tracks, e->tracks);
        EXPECT_EQ(im.sectorsPerTrack, e->spt);
        for (int t = 0; t < im.tracks; ++t)
            for (int h = 0; h < im.sides; ++h)
                for (int s = 0; s <= im.sectorsPerTrack + 1; ++s) {
                    const size_t at = ((size_t(t) * size_t(im.sides) + size_t(h)) * size_t(im.sectorsPerTrack) + size_t(s) - 1) * 512;
                    const bool present = s >= 1 && s <= im.sectorsPerTrack && at + 512 <= e->sectors.size();
                    ASSERT_EQ(drive.ReadSector(t, h, s), present) << "track " << t << " side " << h << " sector " << s;
                    if (present) {
                        ASSERT_EQ(std::memcmp(drive.SectorData(), e->sectors.data() + at, 512), 0)
                            << "track " << t << " side " << h << " sector " << s;
                    }
                }
    }

    // Cuts, hostile header fields and random edits of one seed.
    void fuzz(const Bytes& seed, const std::vector<Field>& fields, const std::vector<size_t>& bounds,
              const std::string& name, const std::function<std::optional<Expected>(const Bytes&)>& oracle,
              uint64_t rngSeed) {
        for (size_t n : cut_lengths(seed.size(), 40, 30, bounds)) {
            try_image(Bytes(seed.begin(), seed.begin() + long(n)), "cut at " + std::to_string(n), name, oracle);
            if (HasFatalFailure()) return;
        }
        for_each_field_edit(seed, fields, [&](const Bytes& b, const std::string& what) { try_image(b, what, name, oracle); });
        Rng rng(rngSeed);
        for (int i = 0; i < 40 * fuzz_scale() && !HasFatalFailure(); ++i)
            try_image(mutate(seed, rng, 200), "edit #" + std::to_string(i), name, oracle);
    }

    TempDir dir;
    CDiskDrive drive;
    DiskTraceScope quietDrive;
    std::string resident;
    int tried = 0, accepted = 0;
};

}  // namespace

TEST_F(DiskFuzz, RawImages) {
    const Geometry g{3, 2, 9};
    Bytes raw = make_sector_image(g, 5);
    set_boot_sector(raw, 9, 2, 54);
    const auto oracle = [](const Bytes& f) -> std::optional<Expected> {
        // The geometry the boot sector gives when it matches the size.
        if (f.size() < 512) return std::nullopt;
        const int spt = le16_at(f, 0x18), sides = le16_at(f, 0x1A), total = le16_at(f, 0x13);
        if (spt >= 9 && spt <= 11 && sides >= 1 && sides <= 2 && total >= 1 && size_t(total) * 512 == f.size())
            return read_plain(f, 0, sides, total / (spt * sides), spt);
        return std::nullopt;
    };
    const std::vector<Field> fields = {{0x0B, 2, false, "bytes per sector"}, {0x13, 2, false, "total sectors"},
                                       {0x18, 2, false, "sectors per track"}, {0x1A, 2, false, "sides"}};
    // A cut image may still be a raw image by its size: only the boot-sector
    // geometry has an oracle here, so cuts go through the size rule untested.
    for_each_field_edit(raw, fields, [&](const Bytes& b, const std::string& what) {
        try_image(b, what, "fuzz.st", oracle(b) ? std::function(oracle) : nullptr);
    });
    for (size_t n : cut_lengths(raw.size(), 40, 30, {512, 9 * 512})) {
        const Bytes cut(raw.begin(), raw.begin() + long(n));
        try_image(cut, "cut at " + std::to_string(n), "fuzz.st", oracle(cut) ? std::function(oracle) : nullptr);
    }
    EXPECT_GT(accepted, 0);
}

TEST_F(DiskFuzz, MsaImages) {
    const Geometry g{3, 2, 9};
    Bytes img = make_sector_image(g, 6);
    std::fill(img.begin() + 600, img.begin() + 4000, uint8_t(0xE5));  // runs, and the run mark as data
    for (bool rle : {true, false}) {
        const Bytes msa = make_msa(img, g, rle);
        std::vector<Field> fields = {{2, 2, true, "sectors per track"}, {4, 2, true, "last side"},
                                     {6, 2, true, "first track"}, {8, 2, true, "last track"}};
        std::vector<size_t> bounds = {10};
        for (size_t p = 10, k = 0; p + 2 <= msa.size(); ++k) {
            fields.push_back({p, 2, true, "length of track " + std::to_string(k)});
            bounds.push_back(p);
            p += 2 + be16_at(msa, p);
        }
        fuzz(msa, fields, bounds, "fuzz.msa", read_msa, rle ? 0x35A : 0x35B);
    }
    EXPECT_GT(accepted, 2);
}

TEST_F(DiskFuzz, DimImages) {
    const Geometry g{3, 2, 9};
    const Bytes dim = make_dim(make_sector_image(g, 7), g);
    const auto oracle = [](const Bytes& f) -> std::optional<Expected> {
        if (f.size() < 32) return std::nullopt;
        const int spt = le16_at(f, 8), tracks = le16_at(f, 0x0C) + 1, sides = le16_at(f, 0x0E);
        if (size_t(spt) * size_t(tracks) * size_t(sides) * 512 > f.size() - 32) return std::nullopt;
        return read_plain(f, 32, sides, tracks, spt);
    };
    const std::vector<Field> fields = {{8, 2, false, "sectors per track"}, {0x0A, 2, false, "reserved"},
                                       {0x0C, 2, false, "last track"}, {0x0E, 2, false, "sides"}};
    fuzz(dim, fields, {32, 32 + 9 * 512, dim.size() - 512}, "fuzz.dim", oracle, 0xD13);
    EXPECT_GT(accepted, 0);
}

TEST_F(DiskFuzz, FdiImages) {
    const Geometry g{3, 2, 9};
    const Bytes img = make_sector_image(g, 8);
    for (bool plain : {true, false}) {
        const Bytes fdi = make_fdi(img, g, plain);
        std::vector<Field> fields = {{0x8E, 2, true, "last track"}, {0x90, 1, true, "last side"}};
        for (int k = 0; k < g.tracks * g.sides; ++k) {
            fields.push_back({size_t(152 + 2 * k), 1, true, "type of track " + std::to_string(k)});
            fields.push_back({size_t(153 + 2 * k), 1, true, "size of track " + std::to_string(k)});
        }
        fuzz(fdi, fields, {152, 512, 512 + 9 * 512}, "fuzz.fdi", nullptr, plain ? 0xFD1 : 0xFD2);
    }
    EXPECT_GT(accepted, 0);
}
