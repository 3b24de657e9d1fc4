// The ZIP member reader on archives made at test time by Python's zipfile and
// by the zip command, and on archives whose headers were then falsified.
#include <gtest/gtest.h>

#include <filesystem>

#include "floppy/disk_drive.h"
#include "floppy/zip_stream.h"
#include "floppy_test_support.h"

using namespace floppy_test;

namespace {

// The same size and seed give the same bytes, so a test can compare against the payload again
// later. The compressible kind picks, within each run of 7 bytes, between two neighbouring letters
// of a 12-character text: bytes 0 to 6 are F or L, bytes 7 to 13 are L or O. That deflates well
// without being one plain repetition.
Bytes make_payload(size_t size, uint64_t seed, bool compressible) {
    Bytes d(size);
    Rng rng(seed);
    for (size_t i = 0; i < size; ++i) d[i] = compressible ? uint8_t("FLOPPY-DISK "[(i / 7 + rng.below(2)) % 12]) : rng.byte();
    return d;
}

// Finds the size by seeking to the end and asking for the position, then rewinds and reads. Any
// failure gives an empty result, the same as an empty member would, so callers compare with
// payloads that are not empty.
Bytes read_all(ZipStream* s) {
    Bytes out;
    if (zip_seek(s, 0, 2) != 0) return out;
    const int32_t size = zip_tell(s);
    if (size < 0 || zip_seek(s, 0, 0) != 0) return out;
    out.resize(size_t(size));
    // The whole member is asked for as one item, so a short read counts as 0 items and the partial
    // bytes are dropped.
    if (size > 0 && zip_read(out.data(), size, 1, s) != 1) out.clear();
    return out;
}

// Offset of the local header of the member called `name` in a raw archive.
size_t local_header_of(const Bytes& zip, const std::string& name) {
    // Hops from header to header: 30 fixed bytes, name, extra field, then the compressed size held
    // at offset 18. A streamed member has zero there, so in such an archive only the first member
    // can be found this way.
    size_t at = 0;
    while (at + 30 <= zip.size() && le32_at(zip, at) == ZIP_LOCAL_SIGNATURE) {
        const size_t nameLen = zip[at + 26] | zip[at + 27] << 8;
        const size_t extraLen = zip[at + 28] | zip[at + 29] << 8;
        if (std::string(zip.begin() + long(at) + 30, zip.begin() + long(at + 30 + nameLen)) == name) return at;
        at += 30 + nameLen + extraLen + le32_at(zip, at + 18);
    }
    return std::string::npos;
}

// Offset of the central directory entry of the member called `name`.
size_t central_header_of(const Bytes& zip, const std::string& name) {
    // Looks at each byte offset instead of walking, so it needs neither the end record nor the
    // local sizes. The name must match too, since the four signature bytes could also turn up
    // inside member data.
    for (size_t at = 0; at + 46 <= zip.size(); ++at) {
        if (le32_at(zip, at) != ZIP_CENTRAL_SIGNATURE) continue;
        const size_t nameLen = zip[at + 28] | zip[at + 29] << 8;
        if (at + 46 + nameLen <= zip.size() &&
            std::string(zip.begin() + long(at) + 46, zip.begin() + long(at + 46 + nameLen)) == name)
            return at;
    }
    return std::string::npos;
}

// GoogleTest builds a new fixture for each test, so the folder starts out empty and both payloads
// are unchanged.
class FloppyZip : public ::testing::Test {
protected:
    TempDir dir;
    Bytes a = make_payload(5000, 1, false);
    // 70,000 bytes stay below the 0x40000 at which the tests expect a temporary file, so this
    // member is decoded into memory.
    Bytes b = make_payload(70000, 2, true);

    // a.st stored, b.msa deflated.
    std::string two_member_archive() {
        write_file(dir.file("a.st"), a);
        write_file(dir.file("b.msa"), b);
        const std::string zip = dir.file("pack.zip");
        // The empty string tells the caller that no archive could be made, and the caller then
        // skips its test instead of failing.
        if (!make_zip_python(zip, {{"a.st", dir.file("a.st"), false}, {"b.msa", dir.file("b.msa"), true}})) return "";
        return zip;
    }
};

}  // namespace

TEST_F(FloppyZip, PlainFileIsServedWhole) {
    const Bytes data = make_payload(1234, 4, false);
    ASSERT_TRUE(write_file(dir.file("plain.st"), data));
    ZipStream* s = zip_open(dir.file("plain.st").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(zip_member_name(s), nullptr);
    EXPECT_EQ(read_all(s), data);
    EXPECT_EQ(zip_next_member(s), -1);
    // The position is already at the end and there is no next member, so the read must return 0
    // items without touching the null buffer.
    EXPECT_EQ(zip_read(nullptr, 1, 1, s), 0);
    zip_close(s);
    EXPECT_EQ(zip_open(dir.file("missing").c_str(), "rb"), nullptr);
    EXPECT_EQ(zip_open(dir.path().c_str(), "rb"), nullptr);  // a folder is no file
}

TEST_F(FloppyZip, WalksStoredAndDeflatedMembersMadeByPython) {
    const std::string zip = two_member_archive();
    if (zip.empty()) GTEST_SKIP() << "python3 zipfile not available";
    ZipStream* s = zip_open(zip.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    ASSERT_STREQ(zip_member_name(s), "a.st");
    // Stored bytes need no decoding and can be served from the archive itself; the deflated member
    // below needs a store for its decoded bytes.
    EXPECT_EQ(s->storeKind, ZIP_STORE_ARCHIVE);
    EXPECT_EQ(read_all(s), a);
    ASSERT_EQ(zip_next_member(s), 0);
    ASSERT_STREQ(zip_member_name(s), "b.msa");
    EXPECT_EQ(s->method, ZIP_METHOD_DEFLATED);
    EXPECT_EQ(s->storeKind, ZIP_STORE_MEMORY);
    EXPECT_EQ(read_all(s), b);
    EXPECT_EQ(zip_next_member(s), -1);
    // Once the walk has run out there is no current member: reads give 0 items and the position is
    // -1, but the stream still has to be closed.
    EXPECT_EQ(zip_read(s->inputBuffer, 1, 1, s), 0);
    EXPECT_EQ(zip_tell(s), -1);
    zip_close(s);
}

TEST_F(FloppyZip, ArchivesOfTheZipCommandRead) {
    if (!have_zip_tool()) GTEST_SKIP() << "zip command not available";
    write_file(dir.file("a.st"), a);
    write_file(dir.file("b.msa"), b);
    for (bool deflate : {false, true}) {
        // Each pass gets an archive name of its own, because zip adds to an archive that already
        // exists instead of replacing it.
        const std::string zip = dir.file(deflate ? "d.zip" : "s.zip");
        ASSERT_TRUE(make_zip_command(dir.path(), zip, {"a.st", "b.msa"}, deflate));
        ZipStream* s = zip_open(zip.c_str(), "rb");
        ASSERT_NE(s, nullptr);
        ASSERT_STREQ(zip_member_name(s), "a.st");
        EXPECT_EQ(read_all(s), a);
        ASSERT_EQ(zip_next_member(s), 0);
        ASSERT_STREQ(zip_member_name(s), "b.msa");
        EXPECT_EQ(read_all(s), b);
        EXPECT_EQ(zip_close(s), 0) << "deflate " << deflate;
    }
}

TEST_F(FloppyZip, SeekTellAndItemReads) {
    const std::string zip = two_member_archive();
    if (zip.empty()) GTEST_SKIP() << "python3 zipfile not available";
    ZipStream* s = zip_open(zip.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(zip_next_member(s), 0);  // the deflated one

    // The last 512 bytes first: the whole member is decoded...
    ASSERT_EQ(zip_seek(s, -512, 2), 0);
    EXPECT_EQ(zip_tell(s), int32_t(b.size() - 512));
    uint8_t buf[1536];
    ASSERT_EQ(zip_read(buf, 512, 1, s), 1);
    EXPECT_TRUE(std::equal(buf, buf + 512, b.end() - 512));
    // Kept to compare after the rewind: if the count is unchanged, the second read took no further
    // compressed input.
    const int64_t fed = s->fed;
    EXPECT_EQ(s->produced, int64_t(b.size()));
    // ...and the first 512 afterwards decode nothing more.
    ASSERT_EQ(zip_seek(s, 0, 0), 0);
    // 512 items of one byte return 512, while one item of 512 bytes returned 1 above: the result
    // counts items, not bytes.
    ASSERT_EQ(zip_read(buf, 1, 512, s), 512);
    EXPECT_TRUE(std::equal(buf, buf + 512, b.begin()));
    EXPECT_EQ(s->fed, fed);

    // The read above ended at 512, so 100 further on is 612.
    ASSERT_EQ(zip_seek(s, 100, 1), 0);
    EXPECT_EQ(zip_tell(s), 612);
    ASSERT_EQ(zip_seek(s, 0, 2), 0);
    EXPECT_EQ(zip_tell(s), int32_t(b.size()));
    // The end itself is a valid position, but one past it, one before the start and an unknown
    // origin are refused. A refused seek must leave the position where it was, as the tell after
    // these three checks.
    EXPECT_EQ(zip_seek(s, 1, 2), -1);
    EXPECT_EQ(zip_seek(s, -1, 0), -1);
    EXPECT_EQ(zip_seek(s, 0, 3), -1);
    EXPECT_EQ(zip_tell(s), int32_t(b.size()));

    // 1,000 bytes left: of three 512-byte items one is read.
    ASSERT_EQ(zip_seek(s, -1000, 2), 0);
    EXPECT_EQ(zip_read(buf, 512, 3, s), 1);
    // Only the whole item moves the position: 70,000 - 1,000 + 512 = 69,512, which is 488 before
    // the end. Those 488 bytes cannot fill another item, so the next read returns 0.
    EXPECT_EQ(zip_tell(s), int32_t(b.size() - 488));
    EXPECT_EQ(zip_read(buf, 512, 1, s), 0);
    EXPECT_EQ(zip_close(s), 0);
}

TEST_F(FloppyZip, LargeDeflatedMembersGoToATemporaryFile) {
    // The two sizes sit on either side of the limit: 262,144 bytes go to a temporary file, 262,143
    // stay in memory. The limit applies to the decoded size, as the compressed data is far smaller
    // in both cases.
    for (size_t size : {size_t(0x40000), size_t(0x40000 - 1)}) {
        const Bytes data = make_payload(size, size, true);
        write_file(dir.file("big.st"), data);
        const std::string zip = dir.file("big.zip");
        if (!make_zip_python(zip, {{"big.st", dir.file("big.st"), true}})) GTEST_SKIP() << "python3 not available";
        ZipStream* s = zip_open(zip.c_str(), "rb");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->storeKind, size >= 0x40000 ? ZIP_STORE_TEMP_FILE : ZIP_STORE_MEMORY) << size;
        EXPECT_EQ(read_all(s), data);
        EXPECT_EQ(zip_close(s), 0);
    }
}

// Archives whose headers lie: each is refused at open, at the read or at
// the close, and never reads outside its data. The central directory holds
// the sizes and CRC; a local header that carries them too must agree.
TEST_F(FloppyZip, FalsifiedHeadersAreRefused) {
    const std::string zip = two_member_archive();
    if (zip.empty()) GTEST_SKIP() << "python3 zipfile not available";
    const Bytes good = read_file(zip);
    // These offsets hold for every falsified copy, because fields are overwritten in place and
    // nothing moves.
    const size_t la = local_header_of(good, "a.st"), lb = local_header_of(good, "b.msa");
    const size_t ca = central_header_of(good, "a.st"), cb = central_header_of(good, "b.msa");
    ASSERT_NE(la, std::string::npos);
    ASSERT_NE(lb, std::string::npos);
    ASSERT_NE(ca, std::string::npos);
    ASSERT_NE(cb, std::string::npos);

    // The values index LOCAL_AT and CENTRAL_AT, so the order here must match the order of both
    // tables.
    enum Field { FLAGS, METHOD, CRC, COMPRESSED, UNCOMPRESSED };
    // Offsets of each field in the local header and in the central directory entry.
    constexpr size_t LOCAL_AT[] = {6, 8, 14, 18, 22};
    constexpr size_t CENTRAL_AT[] = {8, 10, 16, 20, 24};
    // Used as bits: BOTH is LOCAL | CENTRAL, so testing it against either one succeeds.
    enum Where { LOCAL = 1, CENTRAL = 2, BOTH = 3 };
    struct Case {
        const char* what;
        Where where;
        Field field;
        uint32_t value;
        bool member2;
        bool readFails;  // else only the close reports it
    };
    const uint32_t bsize = uint32_t(b.size());
    const uint32_t asize = uint32_t(a.size());
    // A wrong CRC placed in both headers leaves them in agreement, so it shows only once the data
    // has been summed: the read succeeds and the close fails. The same value in one header alone
    // makes the two disagree, and the read is already refused.
    const Case cases[] = {
        {"deflated CRC", BOTH, CRC, 0x12345678, true, false},
        {"stored CRC", BOTH, CRC, 0x12345678, false, false},
        {"CRC of the local header only", LOCAL, CRC, 0x12345678, true, true},
        {"CRC of the central directory only", CENTRAL, CRC, 0x12345678, false, true},
        {"deflated size too small", BOTH, UNCOMPRESSED, bsize - 100, true, true},
        {"deflated size too large", BOTH, UNCOMPRESSED, bsize + 100, true, true},
        {"deflated size beyond 2 GB", BOTH, UNCOMPRESSED, 0xFFFFFFFF, true, true},
        {"stored sizes disagree", BOTH, UNCOMPRESSED, asize + 1, false, true},
        {"compressed size past the file's end", BOTH, COMPRESSED, 0x7FFFFF00, false, true},
        {"sizes of the local header only", LOCAL, COMPRESSED, 17, true, true},
        {"encrypted", BOTH, FLAGS, 1, false, true},
        {"encrypted by the local header only", LOCAL, FLAGS, 1, false, true},
        {"unknown method", BOTH, METHOD, 14, true, true},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        for (Where w : {LOCAL, CENTRAL}) {
            if (!(c.where & w)) continue;
            // For "sizes of the local header only" this gives lb + 18, where 17 is written, and
            // the central pass is skipped.
            const size_t at = (w == LOCAL ? (c.member2 ? lb : la) : (c.member2 ? cb : ca)) +
                              (w == LOCAL ? LOCAL_AT : CENTRAL_AT)[c.field];
            // Flags and method are 16-bit fields side by side; a 32-bit write to the flags would
            // also overwrite the method.
            if (c.field == FLAGS || c.field == METHOD)
                set_le16(bad, at, uint16_t(c.value));
            else
                set_le32(bad, at, c.value);
        }
        const std::string path = dir.file("bad.zip");
        ASSERT_TRUE(write_file(path, bad));
        ZipStream* s = zip_open(path.c_str(), "rb");
        ASSERT_NE(s, nullptr) << c.what;
        if (c.member2) {
            ASSERT_EQ(zip_next_member(s), 0) << c.what;
        }
        ASSERT_NE(zip_member_name(s), nullptr) << c.what;  // still listable
        const Bytes got = read_all(s);
        const Bytes& want = c.member2 ? b : a;
        // A refused read comes back from read_all as an empty result, which differs from either
        // payload.
        if (c.readFails)
            EXPECT_NE(got, want) << c.what;
        else
            EXPECT_EQ(got, want) << c.what;
        // The close must report an error in both kinds of case, even when the read has already
        // failed.
        EXPECT_NE(zip_close(s), 0) << c.what;
    }

    // A local header that leaves its sizes and CRC to a data descriptor (flag
    // bit 3, zeros in their place) reads by the central directory's.
    Bytes streamed = good;
    // Only the local header changes and no descriptor is added after the data, so a correct read
    // proves that the sizes came from the central directory.
    set_le16(streamed, lb + 6, 8);
    for (size_t field : {14u, 18u, 22u}) set_le32(streamed, lb + field, 0);
    ASSERT_TRUE(write_file(dir.file("streamed.zip"), streamed));
    ZipStream* s = zip_open(dir.file("streamed.zip").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(zip_next_member(s), 0);
    EXPECT_EQ(read_all(s), b);
    EXPECT_EQ(zip_close(s), 0);
}

// What Debian's zip writes: to a file, to a pipe (sizes and CRC after the
// data, flag bit 3) and with folders; each member reads back whole, through
// the reader and as a disk image path.
TEST_F(FloppyZip, StreamedArchivesAndFoldersOfTheZipCommand) {
    if (!have_zip_tool()) GTEST_SKIP() << "zip command not available";
    std::filesystem::create_directories(dir.file("disks/more"));
    write_file(dir.file("a.st"), a);
    write_file(dir.file("disks/more/b.msa"), b);
    struct Case {
        const char* what;
        std::string command;
        // The pointers refer to the fixture's payloads, which outlive the table.
        std::vector<std::pair<std::string, const Bytes*>> members;  // in order; null: a folder entry
    };
    const std::string cd = "cd '" + dir.path() + "' && ";
    // With "-" zip writes to standard output, and through the pipe it cannot go back to fill in a
    // header. The stored case is the hardest: plain bytes do not mark their own end, so the length
    // must come from elsewhere.
    const std::vector<Case> cases = {
        {"to a file", cd + "zip -q -X file.zip a.st disks/more/b.msa", {{"a.st", &a}, {"disks/more/b.msa", &b}}},
        {"to a pipe", cd + "zip -q -X - a.st disks/more/b.msa | cat > file.zip",
         {{"a.st", &a}, {"disks/more/b.msa", &b}}},
        {"stored, to a pipe", cd + "zip -q -X -0 - disks/more/b.msa a.st | cat > file.zip",
         {{"disks/more/b.msa", &b}, {"a.st", &a}}},
        {"a folder, recursively", cd + "zip -q -X -r file.zip disks",
         {{"disks/", nullptr}, {"disks/more/", nullptr}, {"disks/more/b.msa", &b}}},
    };
    for (const Case& c : cases) {
        // Without this, zip would add to the archive of the case before and the member list would
        // no longer match.
        std::remove(dir.file("file.zip").c_str());
        ASSERT_EQ(std::system((c.command + " 2>/dev/null").c_str()), 0) << c.what;
        const Bytes archive = read_file(dir.file("file.zip"));
        ZipStream* s = zip_open(dir.file("file.zip").c_str(), "rb");
        ASSERT_NE(s, nullptr) << c.what;
        for (size_t i = 0; i < c.members.size(); ++i) {
            // Opening already stands on the first member, so the walk advances only from the
            // second one on.
            if (i > 0) {
                ASSERT_EQ(zip_next_member(s), 0) << c.what << " " << i;
            }
            ASSERT_STREQ(zip_member_name(s), c.members[i].first.c_str()) << c.what;
            if (c.members[i].second) {
                EXPECT_EQ(read_all(s), *c.members[i].second) << c.what << " " << c.members[i].first;
            }
        }
        EXPECT_EQ(zip_close(s), 0) << c.what;
        s = zip_open(dir.file("file.zip").c_str(), "rb");
        // The second pass reads no data, so moving on must work past unread members too, streamed
        // ones included. The count starts at 1 for the member that opening selects.
        size_t named = 1;
        while (zip_next_member(s) == 0) ++named;
        EXPECT_EQ(named, c.members.size()) << c.what;
        zip_close(s);
        // Checks that the piped cases really carry flag bit 3, without which they would test
        // nothing beyond the first case. Only the first member is looked up, as local_header_of
        // cannot step over a streamed one.
        if (c.command.find("| cat") != std::string::npos) {
            const size_t at = local_header_of(archive, c.members[0].first);
            ASSERT_NE(at, std::string::npos) << c.what;
            EXPECT_EQ(archive[at + 6] & 8, 8) << c.what << ": streamed, with a data descriptor";
        }
        for (const auto& [name, data] : c.members) {
            if (!data) continue;
            // A member is addressed as if the archive were a folder, as in
            // file.zip/disks/more/b.msa. The caller closes the stream it gets.
            ZipStream* m = disk_open_image_file((dir.file("file.zip") + "/" + name).c_str());
            ASSERT_NE(m, nullptr) << c.what << " " << name;
            EXPECT_EQ(read_all(m), *data) << c.what << " " << name;
            EXPECT_EQ(zip_close(m), 0) << c.what << " " << name;
        }
    }
}

TEST_F(FloppyZip, TruncatedArchivesEndTheWalk) {
    const std::string zip = two_member_archive();
    if (zip.empty()) GTEST_SKIP() << "python3 zipfile not available";
    const Bytes good = read_file(zip);
    const size_t hb = local_header_of(good, "b.msa");
    // The cuts fall in the fixed 30-byte header, in the name (bytes 30 to 34), early in the
    // compressed data, and halfway through what remains. All come after a.st, which must still
    // read whole although the central directory is gone.
    for (size_t cut : {hb + 10, hb + 33, hb + 200, hb + (good.size() - hb) / 2}) {
        Bytes bad(good.begin(), good.begin() + long(cut));
        const std::string path = dir.file("cut.zip");
        ASSERT_TRUE(write_file(path, bad));
        ZipStream* s = zip_open(path.c_str(), "rb");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(read_all(s), a);
        // Limits the walk, so that a reader which never reports the end fails the test instead of
        // hanging it. The damaged member may be listed or not, but it must never read back as the
        // full payload.
        int guard = 0;
        while (zip_next_member(s) == 0 && ++guard < 10) EXPECT_NE(read_all(s), b) << cut;
        EXPECT_LT(guard, 10);
        zip_close(s);
    }
}
