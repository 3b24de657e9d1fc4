// The disk-image class: recognition, every format's decoder, sector reads and
// writes, archive members (named, or the first disk image of an archive given
// alone), the reason of each refused file, and images that lie about
// themselves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "floppy/disk_drive.h"
#include "floppy/fdc.h"
#include "floppy_test_support.h"
#include "machine/memory.h"
#include "output_target_support.h"
#include "zip_test_support.h"

using namespace floppy_test;

namespace {

// Trace lines are gathered in a global because the callback gets the line and nothing else, so it
// cannot be told which test it serves. SetUp empties it for each test.
std::string g_trace;
void capture_trace(const char* line) { g_trace += line; }

// Gives each test a folder, a drive and a trace capture of its own. Members are destroyed in
// reverse order, so the capture ends first, then the drive goes, and the folder outlasts both.
class FloppyImage : public ::testing::Test {
protected:
    TempDir dir;
    CDiskDrive drive;
    DiskTraceScope trace{capture_trace};

    void SetUp() override {
        g_trace.clear();
        ASSERT_TRUE(memory_allocate());
    }

    // A method that returns a value cannot use ASSERT, which returns without one; a failed write
    // is recorded by EXPECT and the path is returned all the same.
    std::string put(const std::string& name, const Bytes& data) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(write_file(path, data));
        return path;
    }

    // Every sector of the drive equals the sector image's.
    void expect_sectors(const Bytes& img, const Geometry& g, const char* what) {
        for (int t = 0; t < g.tracks; ++t)
            for (int h = 0; h < g.sides; ++h)
                for (int s = 1; s <= g.spt; ++s) {
                    ASSERT_TRUE(drive.ReadSector(t, h, s)) << what << " " << t << "/" << h << "/" << s;
                    ASSERT_EQ(drive.LastSectorSize(), 512);
                    ASSERT_EQ(std::memcmp(drive.SectorData(), img.data() + sector_offset(g, t, h, s), 512), 0)
                        << what << " " << t << "/" << h << "/" << s;
                }
        // One past each limit: with 3 tracks, 2 sides and 9 sectors the missing ones are track 3,
        // side 2 and sector 10.
        EXPECT_FALSE(drive.ReadSector(g.tracks, 0, 1)) << what;
        EXPECT_FALSE(drive.ReadSector(0, g.sides, 1)) << what;
        EXPECT_FALSE(drive.ReadSector(0, 0, g.spt + 1)) << what;
    }
};

}  // namespace

TEST_F(FloppyImage, EveryFormatSingleAndDoubleSided) {
    struct Case {
        const char* what;
        int format;  // 0 raw with boot sector, 1 MSA coded, 2 MSA plain, 3 DIM, 4 FDI plain, 5 FDI MFM
        Geometry g;
        int32_t type;
    };
    const Case cases[] = {
        {"raw 1 side", 0, {4, 1, 9}, DISK_IMAGE_RAW},     {"raw 2 sides", 0, {3, 2, 10}, DISK_IMAGE_RAW},
        {"MSA 1 side", 1, {3, 1, 9}, DISK_IMAGE_MSA},     {"MSA 2 sides", 1, {2, 2, 11}, DISK_IMAGE_MSA},
        {"MSA plain", 2, {2, 2, 9}, DISK_IMAGE_MSA},      {"DIM 1 side", 3, {3, 1, 9}, DISK_IMAGE_DIM},
        {"DIM 2 sides", 3, {2, 2, 10}, DISK_IMAGE_DIM},   {"FDI 9 plain", 4, {2, 2, 9}, DISK_IMAGE_FDI},
        {"FDI 10 plain", 4, {2, 1, 10}, DISK_IMAGE_FDI},  {"FDI MFM 1 side", 5, {2, 1, 11}, DISK_IMAGE_FDI},
        {"FDI MFM 2 sides", 5, {3, 2, 9}, DISK_IMAGE_FDI},
    };
    for (const Case& c : cases) {
        Bytes img = make_sector_image(c.g, uint32_t(c.format * 100 + c.g.tracks));
        // Runs, so that the MSA coder has something to code.
        std::fill(img.begin() + 600, img.begin() + 2000, uint8_t(0));
        Bytes file;
        switch (c.format) {
        case 0:
            // Written into img before the copy, so that the reference used by expect_sectors holds
            // the boot sector too. The total for the first case is 4 * 1 * 9 = 36.
            set_boot_sector(img, c.g.spt, c.g.sides, c.g.tracks * c.g.sides * c.g.spt);
            file = img;
            break;
        case 1: file = make_msa(img, c.g); break;
        case 2: file = make_msa(img, c.g, false); break;
        case 3: file = make_dim(img, c.g); break;
        default: file = make_fdi(img, c.g, c.format == 4); break;
        }
        const std::string path = put("image.bin", file);
        DiskImageInfo info{};
        ASSERT_TRUE(drive.Probe(path.c_str(), &info)) << c.what;
        EXPECT_EQ(info.imageType, c.type) << c.what;
        EXPECT_EQ(info.sides, c.g.sides) << c.what;
        EXPECT_EQ(info.tracks, c.g.tracks) << c.what;
        EXPECT_EQ(info.fileSize, int32_t(file.size())) << c.what;
        ASSERT_TRUE(drive.Insert(path.c_str())) << c.what << ": " << drive.LastError();
        expect_sectors(img, c.g, c.what);
    }
}

TEST_F(FloppyImage, RecognitionByHeaderAndSize) {
    struct Case {
        const char* what;
        size_t size;
        int bootSpt, bootSides, bootTotal;  // 0: no valid boot sector
        bool recognised;
        int32_t type, sides, tracks, spt;
    };
    // Sizes that a standard disk of 80 tracks has keep 80 tracks.
    const Case cases[] = {
        {"720 KB, no boot sector", 737280, 0, 0, 0, true, DISK_IMAGE_RAW, 2, 80, 9},
        {"720 KB, boot sector", 737280, 9, 2, 1440, true, DISK_IMAGE_RAW, 2, 80, 9},
        {"360 KB, no boot sector", 368640, 0, 0, 0, true, DISK_IMAGE_RAW, 1, 80, 9},
        {"800 KB", 819200, 0, 0, 0, true, DISK_IMAGE_RAW, 2, 80, 10},
        {"880 KB", 901120, 0, 0, 0, true, DISK_IMAGE_RAW, 2, 80, 11},
        {"70 tracks of 10", 70 * 10 * 512, 0, 0, 0, true, DISK_IMAGE_RAW, 1, 70, 10},
        {"boot sector 82 tracks of 10", 82 * 2 * 10 * 512, 10, 2, 1640, true, DISK_IMAGE_RAW, 2, 82, 10},
        {"boot sector total disagrees with size", 9 * 512 * 2, 9, 1, 9, true, DISK_IMAGE_RAW, 1, 2, 9},
        {"too large for the size rule", 1024000, 0, 0, 0, false, 0, 0, 0, 0},
        {"not a multiple of 512", 737281, 0, 0, 0, false, 0, 0, 0, 0},
    };
    // Sizes follow tracks x sides x sectors x 512: 737,280 is 80 x 2 x 9 x 512. In the case where
    // the totals disagree the boot sector claims 9 sectors and the file has 18, so its 1 side and
    // 9 sectors per track are kept and the tracks come from the size, 18 / 9 = 2. The 1,024,000
    // bytes are 2,000 whole sectors and are still refused.
    for (const Case& c : cases) {
        // 0x11 gives neither the 0E 0F of an MSA file nor the 42 42 of a DIM file, and leaves the
        // boot sector invalid unless the next line sets one.
        Bytes file(c.size, 0x11);
        if (c.bootSpt) set_boot_sector(file, c.bootSpt, c.bootSides, c.bootTotal);
        const std::string path = put("raw.st", file);
        DiskImageInfo info{};
        EXPECT_EQ(drive.Probe(path.c_str(), &info), c.recognised) << c.what;
        // The size is reported for refused files as well; the fields below have meaning for a
        // recognised one.
        EXPECT_EQ(info.fileSize, int32_t(c.size)) << c.what;
        if (!c.recognised) continue;
        EXPECT_EQ(info.imageType, c.type) << c.what;
        EXPECT_EQ(info.sides, c.sides) << c.what;
        EXPECT_EQ(info.tracks, c.tracks) << c.what;
        EXPECT_EQ(info.sectorsPerTrack, c.spt) << c.what;
        EXPECT_FLOAT_EQ(info.completeness, 100.0f) << c.what;
    }

    // DIM: last track 82 gives 83 tracks; 85 is no DIM and falls to the raw rules.
    for (int last : {82, 85}) {
        // Data for 80 tracks of 2 x 9 sectors after a 32-byte header. With 83 tracks the disk
        // would need 764,928 bytes, so Probe goes by the header here and does not ask whether the
        // data is all there.
        Bytes file(737280 + 32, 0);
        file[0] = file[1] = 0x42;
        file[8] = 9;
        file[0x0C] = uint8_t(last);
        file[0x0E] = 2;
        DiskImageInfo info{};
        const bool ok = drive.Probe(put("d.dim", file).c_str(), &info);
        if (last == 82) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(info.imageType, DISK_IMAGE_DIM);
            EXPECT_EQ(info.tracks, 83);
        } else {
            EXPECT_FALSE(ok);  // 737,312 bytes is no multiple of 512
        }
    }

    // A coded MSA: completeness is the share of the full disk its size holds;
    // a nearly blank one is smaller than 512 bytes and still recognised.
    const Geometry g{80, 1, 9};
    Bytes blank(size_t(80) * 9 * 512, 0);
    const Bytes msa = make_msa(blank, g);
    // The header takes 10 bytes, then come 80 tracks of 6 bytes each, a 2-byte length and a 4-byte
    // run: 490 bytes in all. The completeness checked below is 490 * 100 / 368,640, about 0.13
    // percent.
    ASSERT_LT(msa.size(), 512u);
    DiskImageInfo info{};
    const std::string path = put("blank.msa", msa);
    ASSERT_TRUE(drive.Probe(path.c_str(), &info));
    EXPECT_EQ(info.imageType, DISK_IMAGE_MSA);
    EXPECT_NEAR(info.completeness, float(msa.size()) * 100.0f / float(blank.size()), 1e-3);
    ASSERT_TRUE(drive.Insert(path.c_str())) << drive.LastError();
    ASSERT_TRUE(drive.ReadSector(79, 0, 9));
    EXPECT_EQ(drive.SectorData()[511], 0);
}

// Decodes an MSA file written by hand. 0xE5 starts a run: the marker, the byte to repeat and a
// 16-bit big-endian count. A literal 0xE5 therefore has to be coded as a run of one.
TEST_F(FloppyImage, MsaRunsCountWholeAndCutAtTheTrackEnd) {
    // The sides and track fields hold the highest number, not the count: sides 0 means one side,
    // last track 1 means two tracks.
    Bytes file = {0x0E, 0x0F, 0, 9, 0, 0, 0, 0, 0, 1};  // 9 sectors, 1 side, tracks 0-1
    // Track 0: a single run of 4,608 zero bytes.
    file.insert(file.end(), {0, 4, 0xE5, 0x00, 0x12, 0x00});
    // Track 1: 'A', a run giving one 0xE5, then a run that reaches past the end.
    file.insert(file.end(), {0, 9, 'A', 0xE5, 0xE5, 0x00, 0x01, 0xE5, 0x77, 0xFF, 0xFF});
    // Track 0 is 0x1200 = 4,608 bytes, exactly 9 sectors. Track 1 has 1 + 4 + 4 = 9 coded bytes;
    // its last run asks for 65,535 bytes but 2 are already placed, so it is cut to the 4,606 left.
    ASSERT_TRUE(drive.Insert(put("runs.msa", file).c_str())) << drive.LastError();
    for (int s = 1; s <= 9; ++s) {
        ASSERT_TRUE(drive.ReadSector(0, 0, s));
        EXPECT_TRUE(std::all_of(drive.SectorData(), drive.SectorData() + 512, [](uint8_t b) { return b == 0; }));
    }
    ASSERT_TRUE(drive.ReadSector(1, 0, 1));
    EXPECT_EQ(drive.SectorData()[0], 'A');
    EXPECT_EQ(drive.SectorData()[1], 0xE5);
    EXPECT_EQ(drive.SectorData()[2], 0x77);
    ASSERT_TRUE(drive.ReadSector(1, 0, 9));
    EXPECT_EQ(drive.SectorData()[511], 0x77);
}

TEST_F(FloppyImage, FdiPlainTrackBecomesIdAndDataRecords) {
    const Geometry g{1, 1, 10};
    const Bytes img = make_sector_image(g, 5);
    ASSERT_TRUE(drive.Insert(put("t4.fdi", make_fdi(img, g, true)).c_str())) << drive.LastError();
    const DiskImage& im = drive.Image();
    ASSERT_EQ(im.recordList, DISK_LAYOUT_FDI);
    const uint8_t* p = im.data.get() + im.trackTable[0].first;
    // A record is 6 bytes of ID followed by 512 of data, hence the step of 518. Byte 3 is the
    // sector number from 1, byte 4 the size code: 128 << 2 = 512.
    for (int k = 0; k < 10; ++k, p += 518) {
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[1], 0);
        EXPECT_EQ(p[2], 0);
        EXPECT_EQ(p[3], k + 1);
        EXPECT_EQ(p[4], 2);
        EXPECT_EQ(p[5], 1);
        EXPECT_EQ(std::memcmp(p + 6, img.data() + sector_offset(g, 0, 0, k + 1), 512), 0);
    }
    // An FDI image cannot store writes: they are refused and change nothing.
    EXPECT_FALSE(drive.CanStore());
    EXPECT_FALSE(drive.WriteSector(0, 0, 1, 0x1000));
    EXPECT_FALSE(drive.IsModified());
    ASSERT_TRUE(drive.ReadSector(0, 0, 1));
    EXPECT_EQ(std::memcmp(drive.SectorData(), img.data(), 512), 0);
}

TEST_F(FloppyImage, SectorLookupAndWarnings) {
    const Geometry g{3, 2, 9};
    Bytes img = make_sector_image(g, 8);
    set_boot_sector(img, 9, 2, 54);
    ASSERT_TRUE(drive.Insert(put("two.st", img).c_str()));
    ASSERT_TRUE(drive.ReadSector(1, 0, 1));
    // Both sides of a track lie together: track 1 side 0 starts after 1 x 2 x 9 sectors, 18 x 512
    // = 9,216.
    EXPECT_EQ(std::memcmp(drive.SectorData(), img.data() + 9216, 512), 0);

    g_trace.clear();
    EXPECT_FALSE(drive.ReadSector(0, 0, 0));
    EXPECT_NE(g_trace.find("WARNING: Sector 0 not found on track 0 side 0\n"), std::string::npos) << g_trace;
    g_trace.clear();
    // A side or track outside the image fails without a trace line, unlike a missing sector on a
    // track that exists.
    EXPECT_FALSE(drive.ReadSector(0, 2, 1));
    EXPECT_FALSE(drive.ReadSector(-1, 0, 1));
    EXPECT_EQ(g_trace, "");
}

TEST_F(FloppyImage, WrittenSectorsReadBackUntilTheImageIsReinserted) {
    const Geometry g{2, 2, 9};
    Bytes img = make_sector_image(g, 9);
    set_boot_sector(img, 9, 2, 36);
    const std::string path = put("w.st", img);
    ASSERT_TRUE(drive.Insert(path.c_str()));
    EXPECT_FALSE(drive.IsModified());

    // Emulated bytes 0x1000.. hold the new sector; an odd DMA address takes
    // each byte from its own address.
    for (uint32_t addr : {0x1000u, 0x2001u}) {
        // The pattern starts at the low byte of the address, 0x00 on the first pass and 0x01 on
        // the second, so the second read cannot pass on bytes left by the first write.
        for (uint32_t i = 0; i < 512; ++i) ram_write_byte(addr + i, uint8_t(i * 3 + addr));
        ASSERT_TRUE(drive.WriteSector(1, 1, 5, addr));
        ASSERT_TRUE(drive.ReadSector(1, 1, 5));
        for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(drive.SectorData()[i], uint8_t(i * 3 + addr)) << addr << " " << i;
    }
    EXPECT_TRUE(drive.IsModified());
    EXPECT_FALSE(drive.WriteSector(0, 0, 10, 0x1000));
    EXPECT_FALSE(drive.WriteSector(0, 0, 0, 0x1000));
    EXPECT_FALSE(drive.WriteSector(2, 0, 1, 0x1000));

    // Past the end of RAM the bytes read as zero.
    ASSERT_TRUE(drive.WriteSector(0, 0, 2, g_ramSize - 100));
    // The source starts 100 bytes before the end of RAM, so bytes 0 to 99 exist and index 100 is
    // the first one past it.
    ASSERT_TRUE(drive.ReadSector(0, 0, 2));
    EXPECT_EQ(drive.SectorData()[100], 0);

    // Writes live in the drive's copy of the image. Ejecting drops that copy, and the next insert
    // reads the untouched file again.
    drive.Eject();
    EXPECT_FALSE(drive.IsLoaded());
    ASSERT_TRUE(drive.Insert(path.c_str()));
    ASSERT_TRUE(drive.ReadSector(1, 1, 5));
    EXPECT_EQ(std::memcmp(drive.SectorData(), img.data() + sector_offset(g, 1, 1, 5), 512), 0);
    EXPECT_EQ(read_file(path), img);  // the file itself never changes
}

TEST_F(FloppyImage, AnEmptyPathEmptiesTheDriveAndFailedLoadsKeepIt) {
    const Geometry g{2, 1, 9};
    Bytes img = make_sector_image(g, 10);
    set_boot_sector(img, 9, 1, 18);
    const std::string path = put("keep.st", img);
    ASSERT_TRUE(drive.Insert(path.c_str()));
    // The write sets the modified flag, which later tells the kept copy from one loaded afresh.
    // What it stores does not matter, as sector 3 is not compared.
    ASSERT_TRUE(drive.WriteSector(0, 0, 3, 0x3000));

    EXPECT_FALSE(drive.Insert(dir.file("missing.st").c_str()));
    EXPECT_TRUE(drive.IsLoaded());
    EXPECT_FALSE(drive.Insert(put("junk.st", Bytes(700, 1)).c_str()));
    EXPECT_STREQ(drive.LastError(), "Unknown disk image format");
    ASSERT_TRUE(drive.IsLoaded());
    EXPECT_TRUE(drive.IsModified());  // the written copy is still there
    ASSERT_TRUE(drive.ReadSector(1, 0, 9));
    EXPECT_EQ(std::memcmp(drive.SectorData(), img.data() + sector_offset(g, 1, 0, 9), 512), 0);

    // A one-character name is a file like any other: its failed load says why.
    ASSERT_TRUE(drive.Insert(path.c_str()));
    EXPECT_FALSE(drive.Insert("a"));
    EXPECT_STREQ(drive.LastError(), "Cannot open the image file: no such file");
    EXPECT_TRUE(drive.IsLoaded());
    EXPECT_FALSE(drive.Insert(""));
    EXPECT_FALSE(drive.IsLoaded());
    // A disk goes back in first, so that the null path has something to remove. It acts like the
    // empty one: the drive is emptied and the call returns false.
    ASSERT_TRUE(drive.Insert(path.c_str()));
    EXPECT_FALSE(drive.Insert(nullptr));
    EXPECT_FALSE(drive.IsLoaded());
}

TEST_F(FloppyImage, ArchiveMembersByName) {
    const Geometry g{2, 2, 9};
    Bytes img = make_sector_image(g, 12);
    set_boot_sector(img, 9, 2, 36);
    put("disk1.st", img);
    put("other.msa", make_msa(img, g));
    const std::string zip = dir.file("pack.zip");
    // other.msa goes in first because a later check inserts the archive alone and knows the member
    // chosen by its MSA type. Without Python the test is skipped, not failed.
    if (!make_zip_python(zip, {{"other.msa", dir.file("other.msa"), true},
                               {"disk1.st", dir.file("disk1.st"), true},
                               {"disks/disk2.st", dir.file("disk1.st"), false}}))
        GTEST_SKIP() << "python3 zipfile not available";

    for (const std::string& member : {zip + "\\Disk1.ST", zip + "/disk1.st", zip + "\\OTHER.MSA"}) {
        DiskImageInfo info{};
        EXPECT_TRUE(drive.Probe(member.c_str(), &info)) << member;
        ASSERT_TRUE(drive.Insert(member.c_str())) << member << ": " << drive.LastError();
        expect_sectors(img, g, member.c_str());
    }
    EXPECT_FALSE(drive.Insert((zip + "\\disk2.st").c_str()));
    EXPECT_TRUE(drive.IsLoaded());
    // The archive itself names its first member.
    ASSERT_TRUE(drive.Insert(zip.c_str()));
    EXPECT_EQ(drive.Image().imageType, DISK_IMAGE_MSA);

    // A member in a folder of the archive is named with its folder.
    ASSERT_TRUE(drive.Insert((zip + "/disks/disk2.st").c_str())) << drive.LastError();
    ASSERT_TRUE(drive.Insert((zip + "\\DISKS\\Disk2.st").c_str())) << drive.LastError();
    expect_sectors(img, g, "disks/disk2.st");

    // A member whose CRC does not match is refused, and the drive keeps its disk.
    ASSERT_TRUE(drive.Insert(zip.c_str()));
    Bytes bad = read_file(zip);
    // Walks the local headers by their fields: 30 fixed bytes, the name length at 26, the extra
    // length at 28 and the compressed size at 18. This relies on the sizes being in the local
    // headers and on disk1.st being in the archive, since nothing else ends the walk.
    size_t at = 0;
    while (std::string(bad.begin() + long(at) + 30, bad.begin() + long(at) + 38) != "disk1.st")
        at += 30 + (bad[at + 26] | bad[at + 27] << 8) + (bad[at + 28] | bad[at + 29] << 8) + le32_at(bad, at + 18);
    set_le32(bad, at + 14, le32_at(bad, at + 14) ^ 1);
    // The central directory's copy of the CRC too: the two headers agree.
    for (size_t c = 0; c + 46 <= bad.size(); ++c) {
        // Here the fixed part is 46 bytes and the CRC is at 16. Comparing 8 characters from the
        // start of the name leaves disks/disk2.st alone, as its first eight are disks/di.
        if (le32_at(bad, c) == 0x02014B50 &&
            std::string(bad.begin() + long(c) + 46, bad.begin() + long(c) + 54) == "disk1.st")
            set_le32(bad, c + 16, le32_at(bad, c + 16) ^ 1);
    }
    const std::string badZip = put("bad.zip", bad);
    EXPECT_FALSE(drive.Insert((badZip + "\\disk1.st").c_str()));
    EXPECT_STREQ(drive.LastError(), "CRC error in archive member");
    EXPECT_TRUE(drive.IsLoaded());
    EXPECT_EQ(drive.Image().imageType, DISK_IMAGE_MSA);
}

// Files that promise what they do not hold. Each is refused with its error and
// the drive keeps the image it had.
TEST_F(FloppyImage, HostileImagesAreRefused) {
    const Geometry g{2, 1, 9};
    Bytes img = make_sector_image(g, 13);
    const Bytes msa = make_msa(img, g);
    const Bytes fdiPlain = make_fdi(img, g, true);
    const Bytes fdiMfm = make_fdi(img, g, false);
    const Bytes dim = make_dim(img, g);
    const Bytes blankMsa = make_msa(Bytes(img.size(), 0), g);  // each track one run: {E5 00 12 00}

    auto patched = [](Bytes b, size_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t v : bytes) b[at++] = v;
        return b;
    };
    // Makes an FDI file of one MFM track whose commands are given. The 512 bytes of header come
    // from a well-formed image, the last track number at 0x8E is set to 0, and the table entry at
    // 152 says MFM with a length of 1, which stands for the 256 bytes the commands are padded to.
    auto mfm_track = [&](std::initializer_list<uint8_t> cmds) {
        Bytes b(fdiMfm.begin(), fdiMfm.begin() + 512);
        b[0x8E] = 0;
        b[0x8F] = 0;  // one track
        b[152] = 0xE2;
        b[153] = 1;
        Bytes track(cmds);
        track.resize(256, 0);  // command 0 does nothing
        b.insert(b.end(), track.begin(), track.end());
        return b;
    };

    struct Case {
        const char* what;
        Bytes file;
        const char* error;
    };
    // MSA counts of sides and tracks are stored less one: sides FF FF means 65,536 and last track
    // 199 means 200 tracks. For MSA 200 tracks is a passable geometry and the data runs out, while
    // FDI refuses the number itself. Size code 24 would give 128 << 24, which is 2 to the 31st and
    // too large for a signed 32-bit size. With 36 sectors a track needs 18,432 bytes, but its run
    // gives 4,608; with length 5, one byte is left over after the 4-byte run.
    const Case cases[] = {
        {"MSA with 65536 sides", patched(msa, 4, {0xFF, 0xFF}), "Bad disk geometry in image header"},
        {"MSA with 0 sectors per track", patched(msa, 2, {0, 0}), "Bad disk geometry in image header"},
        {"MSA with 65536 tracks", patched(msa, 8, {0xFF, 0xFF}), "Bad disk geometry in image header"},
        {"MSA with 200 tracks", patched(msa, 8, {0, 199}), "ERROR: truncated MSA file"},
        {"MSA cut inside a track", Bytes(msa.begin(), msa.end() - 40), "ERROR: truncated MSA file"},
        {"MSA cut inside a run", patched(Bytes(msa.begin(), msa.begin() + 14), 12, {0xE5, 0x00}),
         "ERROR: truncated MSA file"},
        {"FDI sides byte 0x80", patched(fdiPlain, 0x90, {0x80}), "Bad disk geometry in image header"},
        {"FDI sides byte 0xFF", patched(fdiPlain, 0x90, {0xFF}), "Bad disk geometry in image header"},
        {"FDI 200 tracks", patched(fdiPlain, 0x8E, {0, 199}), "Bad disk geometry in image header"},
        {"FDI plain track past the end", Bytes(fdiPlain.begin(), fdiPlain.end() - 1000), "ERROR: truncated FDI file"},
        {"FDI unknown track type", patched(fdiPlain, 152, {7}), "Unsupported FDI Track type."},
        {"FDI MFM without records", mfm_track({0, 0xFF}), "ERROR: End track command (FF) not found in FDI file"},
        {"FDI MFM without end", mfm_track({0, 21, 1}), "ERROR: End track command (FF) not found in FDI file"},
        {"FDI not MFM", mfm_track({1, 0xFF}), "Only MFM Track encoding supported."},
        {"FDI size code 24", mfm_track({0, 19, 0, 0, 1, 24, 0xFF}), "ERROR: FDI sector size not supported"},
        {"FDI size code 31", mfm_track({0, 26, 31, 0xFF}), "ERROR: FDI sector size not supported"},
        {"FDI sector data past the track", mfm_track({0, 21, 1, 25, 0xFF}),
         "ERROR: End track command (FF) not found in FDI file"},
        {"FDI CRC error command", mfm_track({0, 23, 0xFF}), "CRC error in sector !"},
        {"FDI unknown command", mfm_track({0, 40, 0xFF}), "ERROR: Unknown command byte in FDI file !"},
        {"FDI long skip", mfm_track({0, 11, 0xFF, 0xFF, 0xFF}), "ERROR: End track command (FF) not found in FDI file"},
        {"DIM with no sides", patched(dim, 0x0E, {0}), "Bad disk geometry in image header"},
        {"DIM one byte short", Bytes(dim.begin(), dim.end() - 1), "ERROR: truncated DIM file"},
        {"DIM cut after 513 bytes", Bytes(dim.begin(), dim.begin() + 513), "ERROR: truncated DIM file"},
        {"MSA of 36 sectors per track on 9-sector tracks", patched(blankMsa, 2, {0, 36}),
         "ERROR: MSA track data does not fill its track"},
        {"MSA track length past its data", patched(blankMsa, 10, {0, 5}),
         "ERROR: MSA track length does not match its data"},
    };
    Bytes good = img;
    set_boot_sector(good, 9, 1, 18);
    const std::string goodPath = put("good.st", good);
    for (const Case& c : cases) {
        ASSERT_TRUE(drive.Insert(goodPath.c_str()));
        EXPECT_FALSE(drive.Insert(put("hostile.img", c.file).c_str())) << c.what;
        EXPECT_STREQ(drive.LastError(), c.error) << c.what;
        ASSERT_TRUE(drive.IsLoaded()) << c.what;
        ASSERT_TRUE(drive.ReadSector(1, 0, 9)) << c.what;
        EXPECT_EQ(std::memcmp(drive.SectorData(), good.data() + sector_offset(g, 1, 0, 9), 512), 0) << c.what;
    }
}

// An archive given alone stands for its first member whose name or contents
// are a disk image's; folders and other files are passed by.
TEST_F(FloppyImage, AnArchiveAloneStandsForItsFirstDiskImage) {
    const Geometry g{2, 2, 9};
    Bytes img = make_sector_image(g, 21);
    set_boot_sector(img, 9, 2, 36);
    const std::string note = "Read me first.\n";
    const Bytes text(note.begin(), note.end()), other = make_msa(make_sector_image(g, 22), g);
    struct Case {
        const char* what;
        std::vector<ArchiveMember> members;
        // Position among all entries, folders included, from 0; -1 if there is no image. In the
        // third case disks/ is 0 and notes.txt 1, so disks/raw.bin is 2.
        int32_t index;
        const char* name;
    };
    const Case cases[] = {
        {"the image first", {{"DISK.ST", img, true, false}, {"README.TXT", text, false, false}}, 0, "DISK.ST"},
        {"a text first", {{"README.TXT", text, true, false}, {"DISK.ST", img, false, false}}, 1, "DISK.ST"},
        {"known by its contents",
         {{"disks/", {}, false, false}, {"notes.txt", text, false, false}, {"disks/raw.bin", img, true, false},
          {"b.msa", other, true, false}},
         2,
         "disks/raw.bin"},
        {"no image", {{"README.TXT", text, false, false}, {"docs/", {}, false, false}}, -1, ""},
    };
    const std::string good = put("good.st", img);
    for (const Case& c : cases) {
        const std::string zip = put("pack.zip", make_archive(c.members));
        std::string name = "?";
        EXPECT_EQ(disk_first_image_member(zip.c_str(), &name), c.index) << c.what;
        ASSERT_TRUE(drive.Insert(good.c_str()));
        if (c.index < 0) {
            EXPECT_FALSE(drive.Insert(zip.c_str())) << c.what;
            EXPECT_STREQ(drive.LastError(), "The archive holds no disk image") << c.what;
            EXPECT_EQ(drive.Path(), good) << c.what;
            continue;
        }
        EXPECT_EQ(name, c.name) << c.what;
        ASSERT_TRUE(drive.Insert(zip.c_str())) << c.what << ": " << drive.LastError();
        expect_sectors(img, g, c.what);
        EXPECT_EQ(drive.Path(), zip);
        EXPECT_EQ(drive.Source().archive, zip) << c.what;
        EXPECT_EQ(drive.Source().member, c.name) << c.what;
    }
    EXPECT_EQ(disk_first_image_member(good.c_str()), -1) << "a plain file has no members";
    // The extension decides, in upper or lower case and with a folder in front. A name without a
    // dot, or with nothing before it, is no image name, and neither is a.stx, whose extension
    // merely starts like .st.
    for (const char* yes : {"a.st", "B.MSA", "dir/c.Dim", "d.fdi"}) EXPECT_TRUE(disk_is_image_name(yes)) << yes;
    for (const char* no : {"a.stx", "st", ".st", "readme.txt", "disks/", "x.zip"}) EXPECT_FALSE(disk_is_image_name(no)) << no;
}

// Each file the drive cannot take says why, and the drive keeps its disk.
TEST_F(FloppyImage, EachRefusedFileSaysWhy) {
    const Geometry g{2, 1, 9};
    Bytes img = make_sector_image(g, 23);
    set_boot_sector(img, 9, 1, 18);
    const std::string note = "not a disk\n";
    const Bytes text(note.begin(), note.end());
    const std::string zip = put("pack.zip", make_archive({{"disks/", {}, false, false},
                                                          {"disks/a.st", img, true, false},
                                                          {"games/b.st", img, false, false},
                                                          {"readme.txt", text, false, false}}));
    const std::string texts = put("texts.zip", make_archive({{"readme.txt", text, true, false}}));
    std::vector<MemberLayout> at;
    Bytes big = make_archive({{"disk.st", img, false, false}}, nullptr, &at);
    // Both size fields, compressed and uncompressed, in each header: offsets 18 and 22 in the
    // local one, 20 and 24 in the central one.
    for (size_t field : {at[0].local + 18, at[0].local + 22, at[0].central + 20, at[0].central + 24})
        set_le32(big, field, 0xFFFFFFFF);  // the sizes are in a ZIP64 extra field
    const std::string zip64 = put("zip64.zip", big);
    Bytes locked = make_archive({{"disk.st", img, false, false}});
    // The archive starts with its one local header, whose flags are at offset 6.
    locked[6] |= ZIP_FLAG_ENCRYPTED;
    // Counted from the end: 22 bytes of end record, then 46 + 7 of central entry with the name
    // disk.st, whose flags are at offset 8. This holds as long as the archive has no comment and
    // the entry no extra field.
    locked[locked.size() - 22 - 46 - 7 + 8] |= ZIP_FLAG_ENCRYPTED;  // the central entry's flags
    const std::string encrypted = put("locked.zip", locked);
    const std::string raw = put("raw.zip", img);
    struct Case {
        std::string path, error;
    };
    // disks has an entry of its own in the archive, while games exists only through games/b.st;
    // either way the path is reported as a folder, with the name as the caller wrote it.
    const Case cases[] = {
        {dir.file("missing.st"), "Cannot open the image file: no such file"},
        {dir.path(), "Cannot open the image file: is a folder, not a file"},
        {put("junk.st", Bytes(700, 1)), "Unknown disk image format"},
        {zip + "/none.st", "The archive has no member none.st"},
        {zip + "/disks", "disks is a folder in the archive, not a disk image"},
        {zip + "/disks/", "disks/ is a folder in the archive, not a disk image"},
        {zip + "\\GAMES", "GAMES is a folder in the archive, not a disk image"},
        {zip + "/readme.txt", "Unknown disk image format"},
        {texts, "The archive holds no disk image"},
        {zip64, "ZIP64 archives cannot be read"},
        {zip64 + "/disk.st", "ZIP64 archives cannot be read"},
        {encrypted + "/disk.st", "The archive member is encrypted"},
        {raw + "/disk.st", "The file " + raw + " is not a ZIP archive"},
    };
    const std::string good = put("good.st", img);
    // A member of this archive loads, so the refusals of its other paths below are due to the
    // paths and not to the archive.
    ASSERT_TRUE(drive.Insert((zip + "/disks/a.st").c_str())) << drive.LastError();
    for (const Case& c : cases) {
        ASSERT_TRUE(drive.Insert(good.c_str()));
        EXPECT_FALSE(drive.Insert(c.path.c_str())) << c.path;
        EXPECT_EQ(std::string(drive.LastError()), c.error) << c.path;
        EXPECT_TRUE(drive.IsLoaded()) << c.path;
        EXPECT_EQ(drive.Path(), good) << c.path;
    }
}

// A file we may not read says so: as the superuser, the check runs as
// another user.
TEST_F(FloppyImage, AnImageWeMayNotReadSaysSo) {
    const Geometry g{2, 1, 9};
    Bytes img = make_sector_image(g, 24);
    set_boot_sector(img, 9, 1, 18);
    const std::string plain = put("locked.st", img);
    const std::string zip = put("locked.zip", make_archive({{"disk.st", img, true, false}}));
    // The folder stays open to other users, so that the refusal comes from the mode 0 of the
    // files.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    for (const std::string& path : {plain, zip}) ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    // Returns the results as one string, so the same steps can run as this user or as another.
    // Each path gets a new drive, and no error text can be left over from the path before.
    const auto tries = [&] {
        std::string said;
        for (const std::string& path : {plain, zip, zip + "/disk.st"}) {
            CDiskDrive d;
            said += d.Insert(path.c_str()) ? std::string("loaded") : d.LastError();
            said += "\n";
        }
        return said;
    };
    std::string said;
    // Permission bits do not stop the superuser, so running as root would load the files. The run
    // as another user first needs that user to reach the folder; if not, the test is skipped.
    if (::geteuid() == 0) {
        const OtherUserReach reach(OTHER_USER, dir.path());
        if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
        said = as_user(OTHER_USER, tries);
    } else {
        said = tries();
    }
    // The archive given alone is opened like an image file and says so; with a member named, the
    // archive itself is what could not be opened.
    EXPECT_EQ(said,
              "Cannot open the image file: permission denied\n"
              "Cannot open the image file: permission denied\n"
              "Cannot open the archive: permission denied\n");
}
