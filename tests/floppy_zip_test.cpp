// The ZIP member reader on archives made at test time by Python's zipfile and
// by the zip command, and on archives whose headers were then falsified.
#include <gtest/gtest.h>

#include "floppy/zip_stream.h"
#include "floppy_test_support.h"

using namespace floppy_test;

namespace {

Bytes make_payload(size_t size, uint64_t seed, bool compressible) {
    Bytes d(size);
    Rng rng(seed);
    for (size_t i = 0; i < size; ++i) d[i] = compressible ? uint8_t("FLOPPY-DISK "[(i / 7 + rng.below(2)) % 12]) : rng.byte();
    return d;
}

Bytes read_all(ZipStream* s) {
    Bytes out;
    if (zip_seek(s, 0, 2) != 0) return out;
    const int32_t size = zip_tell(s);
    if (size < 0 || zip_seek(s, 0, 0) != 0) return out;
    out.resize(size_t(size));
    if (size > 0 && zip_read(out.data(), size, 1, s) != 1) out.clear();
    return out;
}

// Offset of the local header of the member called `name` in a raw archive.
size_t local_header_of(const Bytes& zip, const std::string& name) {
    size_t at = 0;
    while (at + 30 <= zip.size() && le32_at(zip, at) == ZIP_LOCAL_SIGNATURE) {
        const size_t nameLen = zip[at + 26] | zip[at + 27] << 8;
        const size_t extraLen = zip[at + 28] | zip[at + 29] << 8;
        if (std::string(zip.begin() + long(at) + 30, zip.begin() + long(at + 30 + nameLen)) == name) return at;
        at += 30 + nameLen + extraLen + le32_at(zip, at + 18);
    }
    return std::string::npos;
}

class FloppyZip : public ::testing::Test {
protected:
    TempDir dir;
    Bytes a = make_payload(5000, 1, false);
    Bytes b = make_payload(70000, 2, true);

    // a.st stored, b.msa deflated.
    std::string two_member_archive() {
        write_file(dir.file("a.st"), a);
        write_file(dir.file("b.msa"), b);
        const std::string zip = dir.file("pack.zip");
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
    EXPECT_EQ(s->storeKind, ZIP_STORE_ARCHIVE);
    EXPECT_EQ(read_all(s), a);
    ASSERT_EQ(zip_next_member(s), 0);
    ASSERT_STREQ(zip_member_name(s), "b.msa");
    EXPECT_EQ(s->method, ZIP_METHOD_DEFLATED);
    EXPECT_EQ(s->storeKind, ZIP_STORE_MEMORY);
    EXPECT_EQ(read_all(s), b);
    EXPECT_EQ(zip_next_member(s), -1);
    EXPECT_EQ(zip_read(s->inputBuffer, 1, 1, s), 0);
    EXPECT_EQ(zip_tell(s), -1);
    zip_close(s);
}

TEST_F(FloppyZip, ArchivesOfTheZipCommandRead) {
    if (!have_zip_tool()) GTEST_SKIP() << "zip command not available";
    write_file(dir.file("a.st"), a);
    write_file(dir.file("b.msa"), b);
    for (bool deflate : {false, true}) {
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
    const int64_t fed = s->fed;
    EXPECT_EQ(s->produced, int64_t(b.size()));
    // ...and the first 512 afterwards decode nothing more.
    ASSERT_EQ(zip_seek(s, 0, 0), 0);
    ASSERT_EQ(zip_read(buf, 1, 512, s), 512);
    EXPECT_TRUE(std::equal(buf, buf + 512, b.begin()));
    EXPECT_EQ(s->fed, fed);

    ASSERT_EQ(zip_seek(s, 100, 1), 0);
    EXPECT_EQ(zip_tell(s), 612);
    ASSERT_EQ(zip_seek(s, 0, 2), 0);
    EXPECT_EQ(zip_tell(s), int32_t(b.size()));
    EXPECT_EQ(zip_seek(s, 1, 2), -1);
    EXPECT_EQ(zip_seek(s, -1, 0), -1);
    EXPECT_EQ(zip_seek(s, 0, 3), -1);
    EXPECT_EQ(zip_tell(s), int32_t(b.size()));

    // 1,000 bytes left: of three 512-byte items one is read.
    ASSERT_EQ(zip_seek(s, -1000, 2), 0);
    EXPECT_EQ(zip_read(buf, 512, 3, s), 1);
    EXPECT_EQ(zip_tell(s), int32_t(b.size() - 488));
    EXPECT_EQ(zip_read(buf, 512, 1, s), 0);
    EXPECT_EQ(zip_close(s), 0);
}

TEST_F(FloppyZip, LargeDeflatedMembersGoToATemporaryFile) {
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
// the close, and never reads outside its data.
TEST_F(FloppyZip, FalsifiedHeadersAreRefused) {
    const std::string zip = two_member_archive();
    if (zip.empty()) GTEST_SKIP() << "python3 zipfile not available";
    const Bytes good = read_file(zip);
    const size_t ha = local_header_of(good, "a.st");
    const size_t hb = local_header_of(good, "b.msa");
    ASSERT_NE(ha, std::string::npos);
    ASSERT_NE(hb, std::string::npos);

    struct Case {
        const char* what;
        size_t header;
        size_t field;
        uint32_t value;  // written over the 32-bit field (16 bits for the flags)
        bool member2;
        bool readFails;  // else only the close reports it
    };
    const uint32_t bsize = uint32_t(b.size());
    const uint32_t asize = uint32_t(a.size());
    const Case cases[] = {
        {"deflated CRC", hb, 14, 0x12345678, true, false},
        {"stored CRC", ha, 14, 0x12345678, false, false},
        {"deflated size too small", hb, 22, bsize - 100, true, true},
        {"deflated size too large", hb, 22, bsize + 100, true, true},
        {"deflated size beyond 2 GB", hb, 22, 0xFFFFFFFF, true, true},
        {"stored sizes disagree", ha, 22, asize + 1, false, true},
        {"compressed size past the file's end", ha, 18, 0x7FFFFF00, false, true},
        {"encrypted", ha, 6, 1, false, true},
        {"data descriptor", hb, 6, 8, true, true},
        {"unknown method", hb, 8, 14, true, true},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        if (c.field == 6 || c.field == 8)
            set_le16(bad, c.header + c.field, uint16_t(c.value));
        else
            set_le32(bad, c.header + c.field, c.value);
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
        if (c.readFails)
            EXPECT_NE(got, want) << c.what;
        else
            EXPECT_EQ(got, want) << c.what;
        EXPECT_NE(zip_close(s), 0) << c.what;
    }
}

TEST_F(FloppyZip, TruncatedArchivesEndTheWalk) {
    const std::string zip = two_member_archive();
    if (zip.empty()) GTEST_SKIP() << "python3 zipfile not available";
    const Bytes good = read_file(zip);
    const size_t hb = local_header_of(good, "b.msa");
    for (size_t cut : {hb + 10, hb + 33, hb + 200, hb + (good.size() - hb) / 2}) {
        Bytes bad(good.begin(), good.begin() + long(cut));
        const std::string path = dir.file("cut.zip");
        ASSERT_TRUE(write_file(path, bad));
        ZipStream* s = zip_open(path.c_str(), "rb");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(read_all(s), a);
        int guard = 0;
        while (zip_next_member(s) == 0 && ++guard < 10) EXPECT_NE(read_all(s), b) << cut;
        EXPECT_LT(guard, 10);
        zip_close(s);
    }
}
