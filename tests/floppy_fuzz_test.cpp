// Bounded random mutation of disk images, ZIP archives and deflate streams,
// with a fixed seed: every decoder must refuse or accept each input without
// reading or writing outside its buffers (run under a sanitizer to see that),
// hanging or allocating by an unchecked field. Inputs that once broke a decoder
// are kept in tests/fixtures/floppy and replayed. The mutator and its
// environment switches are in fuzz_mutator.h.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "floppy/disk_drive.h"
#include "floppy/fdc.h"
#include "floppy/inflate.h"
#include "floppy/zip_stream.h"
#include "floppy_test_support.h"
#include "machine/memory.h"

using namespace floppy_test;

namespace {

using fuzz_test::fuzz_dump;
using fuzz_test::fuzz_scale;
using fuzz_test::mutate;

Bytes deflate_raw(const Bytes& in, int level) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, uLong(in.size())) + 16);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A ZIP archive of local headers only, deterministic (no clock).
Bytes make_zip(const std::vector<std::pair<std::string, Bytes>>& members, bool deflate) {
    Bytes zip;
    for (const auto& [name, data] : members) {
        const Bytes body = deflate ? deflate_raw(data, 6) : data;
        Bytes h(30, 0);
        set_le32(h, 0, ZIP_LOCAL_SIGNATURE);
        set_le16(h, 4, 20);
        set_le16(h, 8, deflate ? 8 : 0);
        set_le32(h, 14, uint32_t(crc32(0, data.data(), uInt(data.size()))));
        set_le32(h, 18, uint32_t(body.size()));
        set_le32(h, 22, uint32_t(data.size()));
        set_le16(h, 26, uint16_t(name.size()));
        zip.insert(zip.end(), h.begin(), h.end());
        zip.insert(zip.end(), name.begin(), name.end());
        zip.insert(zip.end(), body.begin(), body.end());
    }
    return zip;
}

// Reads what the drive offers: the edges of its geometry and a sample inside.
void exercise_drive(CDiskDrive& drive, Rng& rng) {
    if (!drive.IsLoaded()) return;
    const DiskImage& im = drive.Image();
    const int spt = im.recordList == DISK_LAYOUT_FDI ? 12 : im.sectorsPerTrack;
    for (int i = 0; i < 24; ++i) {
        const int t = i < 4 ? (i & 1 ? im.tracks - 1 : 0) : int(rng.below(uint32_t(im.tracks + 1)));
        const int h = int(rng.below(3));
        const int s = int(rng.below(uint32_t(spt + 2)));
        if (drive.ReadSector(t, h, s)) {
            ASSERT_GE(drive.LastSectorSize(), 128);
            ASSERT_LE(drive.LastSectorSize(), DISK_SECTOR_BUFFER_BYTES);
        }
        drive.WriteSector(t, h, s, rng.below(0x500000));
    }
}

void exercise_zip(const std::string& path, Rng& rng) {
    ZipStream* s = zip_open(path.c_str(), "rb");
    if (!s) return;
    Bytes buf(1 << 16);
    for (int member = 0; member < 8; ++member) {
        if (zip_seek(s, 0, 2) == 0) {
            const int32_t size = zip_tell(s);
            ASSERT_GE(size, 0);
            for (int k = 0; k < 3; ++k) {
                const int32_t at = int32_t(rng.below(uint32_t(size) + 1));
                zip_seek(s, at, 0);
                const int32_t n = zip_read(buf.data(), 1, int32_t(1 + rng.below(uint32_t(buf.size()))), s);
                ASSERT_GE(n, 0);
                ASSERT_LE(n, size - at);
            }
        }
        if (zip_next_member(s) != 0) break;
    }
    zip_close(s);
}

struct CappedSink {
    size_t total = 0;
};
int capped_flush(void* user, const uint8_t*, int32_t count) {
    auto* s = static_cast<CappedSink*>(user);
    s->total += size_t(count);
    return s->total > (8u << 20);  // a stream that keeps expanding is stopped
}

void exercise_inflate(const Bytes& stream, Rng& rng) {
    CappedSink sink;
    InflateState* st = inflate_create(&sink, capped_flush, std::malloc, std::free);
    ASSERT_NE(st, nullptr);
    size_t at = 0;
    while (at < stream.size()) {
        const size_t n = std::min<size_t>(stream.size() - at, 1 + rng.below(5000));
        if (inflate_feed(st, stream.data() + at, int32_t(n)) != 0) break;
        at += n;
    }
    inflate_finish(st);
}

class FloppyFuzz : public ::testing::Test {
protected:
    TempDir dir;
    DiskTraceSink savedSink = g_diskTraceSink;
    void SetUp() override {
        g_diskTraceSink = nullptr;
        ASSERT_TRUE(memory_allocate());
    }
    void TearDown() override { g_diskTraceSink = savedSink; }
};

}  // namespace

TEST_F(FloppyFuzz, ImageDecoders) {
    const Geometry g1{3, 1, 9};
    const Geometry g2{2, 2, 10};
    Bytes img1 = make_sector_image(g1, 31);
    Bytes img2 = make_sector_image(g2, 32);
    std::fill(img1.begin() + 700, img1.begin() + 3000, uint8_t(0xE5));
    std::fill(img2.begin() + 100, img2.begin() + 5000, uint8_t(0));
    Bytes raw = img2;
    set_boot_sector(raw, 10, 2, 40);
    const std::vector<Bytes> seeds = {
        raw, make_msa(img1, g1), make_msa(img2, g2, false), make_dim(img1, g1), make_fdi(img1, g1, true),
        make_fdi(img2, g2, false),
    };
    const std::string path = dir.file("fuzz.img");
    Rng rng(0xF1099F);
    CDiskDrive drive;
    const int rounds = 400 * fuzz_scale();
    for (int i = 0; i < rounds; ++i) {
        const Bytes input = mutate(seeds[size_t(i) % seeds.size()], rng);
        fuzz_dump(input);
        ASSERT_TRUE(write_file(path, input));
        DiskImageInfo info{};
        drive.Probe(path.c_str(), &info);
        if (drive.Insert(path.c_str())) {
            ASSERT_GE(drive.Image().sides, 1);
            ASSERT_LE(drive.Image().sides, 2);
        }
        exercise_drive(drive, rng);
        if (HasFatalFailure()) return;
    }
}

TEST_F(FloppyFuzz, ZipReaderAndImagesInArchives) {
    const Geometry g{2, 2, 9};
    Bytes raw = make_sector_image(g, 41);
    set_boot_sector(raw, 9, 2, 36);
    const Bytes msa = make_msa(raw, g);
    const std::vector<Bytes> seeds = {
        make_zip({{"a.st", raw}, {"b.msa", msa}}, true),
        make_zip({{"a.st", raw}, {"b.msa", msa}}, false),
        make_zip({{"a.st", Bytes(raw.begin(), raw.begin() + 100)}, {"c.st", raw}}, true),
    };
    const std::string path = dir.file("fuzz.zip");
    Rng rng(0x21F);
    CDiskDrive drive;
    const int rounds = 300 * fuzz_scale();
    for (int i = 0; i < rounds; ++i) {
        const Bytes input = mutate(seeds[size_t(i) % seeds.size()], rng);
        fuzz_dump(input);
        ASSERT_TRUE(write_file(path, input));
        exercise_zip(path, rng);
        for (const char* member : {"\\a.st", "\\b.msa"}) {
            drive.Insert((path + member).c_str());
            exercise_drive(drive, rng);
        }
        if (HasFatalFailure()) return;
    }
}

TEST_F(FloppyFuzz, Inflater) {
    Rng data(51);
    Bytes text(60000);
    for (size_t i = 0; i < text.size(); ++i) text[i] = uint8_t("abcdefgh  \n"[(i * 7 + data.below(3)) % 11]);
    Bytes noise(5000);
    for (auto& b : noise) b = data.byte();
    const std::vector<Bytes> seeds = {deflate_raw(text, 9), deflate_raw(text, 1), deflate_raw(noise, 6),
                                      deflate_raw(Bytes(100000, 7), 6)};
    Rng rng(0xDEF1A7E);
    const int rounds = 2000 * fuzz_scale();
    for (int i = 0; i < rounds; ++i) {
        const Bytes input = mutate(seeds[size_t(i) % seeds.size()], rng);
        fuzz_dump(input);
        exercise_inflate(input, rng);
        if (HasFatalFailure()) return;
    }
}

// Inputs kept from earlier faults: images (any name), archives (.zip) and raw
// deflate streams (.deflate). Each must load or be refused, nothing more; those
// named bad-* or lying-* must be refused.
TEST_F(FloppyFuzz, RegressionFixtures) {
    const std::filesystem::path folder = std::filesystem::path(ORVEX_SOURCE_DIR) / "tests/fixtures/floppy";
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    Rng rng(1);
    CDiskDrive drive;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string path = entry.path().string();
        const std::string ext = entry.path().extension().string();
        const std::string name = entry.path().filename().string();
        const bool hostile = name.rfind("bad-", 0) == 0 || name.rfind("lying-", 0) == 0;
        SCOPED_TRACE(path);
        if (ext == ".deflate") {
            exercise_inflate(read_file(path), rng);
        } else if (ext == ".zip") {
            exercise_zip(path, rng);
            ZipStream* s = zip_open(path.c_str(), "rb");
            ASSERT_NE(s, nullptr);
            const std::string member = zip_member_name(s) ? zip_member_name(s) : "none";
            zip_close(s);
            const bool loaded = drive.Insert((path + "\\" + member).c_str());
            if (hostile) {
                EXPECT_FALSE(loaded);
            }
            exercise_drive(drive, rng);
        } else {
            const bool loaded = drive.Insert(path.c_str());
            if (hostile) {
                EXPECT_FALSE(loaded);
            }
            exercise_drive(drive, rng);
        }
        ++count;
    }
    EXPECT_GT(count, 0);
}
