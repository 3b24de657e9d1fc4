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
#include "zip_test_support.h"

using namespace floppy_test;

namespace {

using fuzz_test::fuzz_dump;
using fuzz_test::fuzz_scale;
using fuzz_test::mutate;

// A ZIP archive of local headers only.
Bytes make_zip(const std::vector<std::pair<std::string, Bytes>>& members, bool deflate) {
    std::vector<ArchiveMember> list;
    for (const auto& [name, data] : members) list.push_back({name, data, deflate, false});
    return make_archive(list, nullptr, nullptr, false);
}

// Reads what the drive offers: the edges of its geometry and a sample inside.
void exercise_drive(CDiskDrive& drive, Rng& rng) {
    // A refused insert leaves the previous image in the drive, so after one this goes on with the
    // image accepted last; it returns here while nothing has been accepted yet.
    if (!drive.IsLoaded()) return;
    const DiskImage& im = drive.Image();
    // FDI tracks are lists of records, so a fixed 12 takes the place of the sector count; the
    // numbers asked for then run from 0 to 13, both ends outside the 1 to 12 of such a track.
    const int spt = im.recordList == DISK_LAYOUT_FDI ? 12 : im.sectorsPerTrack;
    for (int i = 0; i < 24; ++i) {
        // Passes 0 to 3 alternate between track 0 and the last track; later ones draw from 0 to
        // tracks, whose top value is one past the end.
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

// Walks at most eight members; in each it finds the size by seeking to the end, then reads from
// three random places. An archive that does not open ends it at once. A failed ASSERT returns from
// this helper alone, which is why the mutation loops look at HasFatalFailure.
void exercise_zip(const std::string& path, Rng& rng) {
    ZipStream* s = zip_open(path.c_str(), "rb");
    if (!s) return;
    Bytes buf(1 << 16);
    for (int member = 0; member < 8; ++member) {
        if (zip_seek(s, 0, 2) == 0) {
            const int32_t size = zip_tell(s);
            ASSERT_GE(size, 0);
            for (int k = 0; k < 3; ++k) {
                // The position may equal the size; the read must then return 0, as the limit size
                // - at is 0.
                const int32_t at = int32_t(rng.below(uint32_t(size) + 1));
                zip_seek(s, at, 0);
                // Asks for 1 to 65,536 bytes, the last being the buffer's exact length, so the
                // largest request has nothing to spare.
                const int32_t n = zip_read(buf.data(), 1, int32_t(1 + rng.below(uint32_t(buf.size()))), s);
                ASSERT_GE(n, 0);
                ASSERT_LE(n, size - at);
            }
        }
        if (zip_next_member(s) != 0) break;
    }
    zip_close(s);
}

constexpr size_t INFLATE_CAP = 8u << 20;

struct CappedSink {
    size_t total = 0;
    bool refused = false;
    int flushesAfterRefusal = 0;
};
int capped_flush(void* user, const uint8_t*, int32_t count) {
    auto* s = static_cast<CappedSink*>(user);
    // Counts with the refused flag of the previous call, before it is updated below: the flush
    // that first passes the cap is no fault, a later one is.
    s->flushesAfterRefusal += s->refused;
    s->total += size_t(count);
    s->refused = s->total > INFLATE_CAP;  // a stream that keeps expanding is stopped
    return s->refused;
}

// Feeds the stream in random pieces. A refused stream stays refused: no
// further feed is taken, nothing more is flushed and the finish fails too.
void exercise_inflate(const Bytes& stream, Rng& rng) {
    CappedSink sink;
    InflateState* st = inflate_create(&sink, capped_flush, std::malloc, std::free);
    ASSERT_NE(st, nullptr);
    bool failed = false;
    for (size_t at = 0; at < stream.size() && !failed;) {
        // Pieces of 1 to 5,000 bytes, cut to what is left, split codes and block headers at
        // arbitrary bytes, so the state must carry them from one feed to the next.
        const size_t n = std::min<size_t>(stream.size() - at, 1 + rng.below(5000));
        failed = inflate_feed(st, stream.data() + at, int32_t(n)) != 0;
        at += n;
    }
    if (failed) {
        const uint8_t more[64] = {};
        EXPECT_NE(inflate_feed(st, more, int32_t(sizeof more)), 0) << "a refused stream took more input";
    }
    EXPECT_EQ(sink.flushesAfterRefusal, 0) << "output went on after the sink refused it";
    // Before the flush that passes the cap the total is at most 8,388,608, so one window more is
    // the most that can be counted.
    EXPECT_LE(sink.total, INFLATE_CAP + size_t(INFLATE_WINDOW_SIZE)) << "a flush larger than the window";
    // The finish is called whether or not a feed failed. A mutated stream whose feeds passed may
    // be whole or cut short, so its result is not checked.
    const int finished = inflate_finish(st);
    if (failed) {
        EXPECT_NE(finished, 0) << "a refused stream finished cleanly";
    }
}

class FloppyFuzz : public ::testing::Test {
protected:
    TempDir dir;
    DiskTraceScope quietDrive;
    void SetUp() override { ASSERT_TRUE(memory_allocate()); }
};

}  // namespace

TEST_F(FloppyFuzz, ImageDecoders) {
    const Geometry g1{3, 1, 9};
    const Geometry g2{2, 2, 10};
    Bytes img1 = make_sector_image(g1, 31);
    Bytes img2 = make_sector_image(g2, 32);
    // This run of 2,300 bytes is of 0xE5, the very byte that marks a run in MSA data.
    std::fill(img1.begin() + 700, img1.begin() + 3000, uint8_t(0xE5));
    std::fill(img2.begin() + 100, img2.begin() + 5000, uint8_t(0));
    Bytes raw = img2;
    // The total is 2 tracks x 2 sides x 10 sectors = 40. The copy gets the boot sector, so the MSA
    // and FDI seeds made from img2 stay without one.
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
    // The third archive holds a.st cut to 100 bytes, less than a sector, and no b.msa, so both
    // names asked for below start out as failures there.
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
    const auto [text, noise] = deflate_inputs(51);
    // The 100,000 equal bytes shrink to a very short stream, so a single mutated byte there can
    // change a large share of the output.
    const std::vector<Bytes> seeds = {zlib_deflate(text, 9), zlib_deflate(text, 1), zlib_deflate(noise, 6),
                                      zlib_deflate(Bytes(100000, 7), 6)};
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
            // Even a bad-*.zip has to open as a stream; its refusal is expected from the drive
            // further down.
            ASSERT_NE(s, nullptr);
            // The name may be null, and a std::string must not be built from null; the placeholder
            // then makes the drive look for a member called none.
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
    // An empty folder would otherwise pass without testing anything.
    EXPECT_GT(count, 0);
}
