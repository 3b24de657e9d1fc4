// Bounded, seeded edits of ZIP archives built at test time (local headers, a
// central directory, data descriptors) and of raw deflate streams. A member
// the reader serves whole and without error must hold what its headers vouch
// for (its CRC-32, by zlib's crc32, and its size); deflate bombs are refused
// or cut at their stated size; the inflater agrees with zlib on every stream.
#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <string>
#include <tuple>

#include "floppy/disk_drive.h"
#include "floppy/inflate.h"
#include "floppy/zip_stream.h"
#include "floppy_test_support.h"
#include "fuzz_mutator.h"
#include "machine/memory.h"
#include "zip_test_support.h"

using namespace fuzz_test;
using floppy_test::ArchiveMember;
using floppy_test::deflate_inputs;
using floppy_test::DiskTraceScope;
using floppy_test::make_archive;
using floppy_test::MemberLayout;
using floppy_test::set_le16;
using floppy_test::set_le32;
using floppy_test::TempDir;
using floppy_test::write_file;
using floppy_test::zlib_crc;
using floppy_test::zlib_deflate;
using floppy_test::zlib_inflate;

namespace {

// `count` zero bytes deflated, fed in pieces so that no buffer of their size is needed.
Bytes deflate_zeros(size_t count) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    const Bytes zeros(1 << 20, 0);
    Bytes out;
    uint8_t buf[1 << 16];
    for (size_t left = count;;) {
        const size_t n = std::min(left, zeros.size());
        left -= n;
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = uInt(n);
        const int flush = left ? Z_NO_FLUSH : Z_FINISH;
        do {
            z.next_out = buf;
            z.avail_out = sizeof buf;
            deflate(&z, flush);
            out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
        } while (z.avail_out == 0);
        if (!left) break;
    }
    deflateEnd(&z);
    return out;
}

// Every member the reader names, read whole through a fresh stream. A member
// that reads and closes without error must be one whose CRC-32 and size some
// header of the file vouches for: the oracle is zlib's crc32 of what came out.
void exercise_archive(const std::string& path, const Bytes& file, Rng& rng) {
    std::vector<std::string> names;
    if (ZipStream* s = zip_open(path.c_str(), "rb")) {
        for (int k = 0; k < 8; ++k) {
            if (zip_member_name(s)) names.push_back(zip_member_name(s));
            if (zip_next_member(s) != 0) break;
        }
        zip_close(s);
    }
    for (const std::string& name : names) {
        ZipStream* s = zip_open(path.c_str(), "rb");
        ASSERT_NE(s, nullptr);
        while (zip_member_name(s) && name != zip_member_name(s))
            if (zip_next_member(s) != 0) break;
        if (!zip_member_name(s) || zip_seek(s, 0, 2) != 0) {
            zip_close(s);
            continue;
        }
        const int32_t size = zip_tell(s);
        ASSERT_GE(size, 0);
        if (size > (4 << 20)) {  // a stated size this large is only sampled, near its start
            zip_seek(s, int32_t(rng.below(uint32_t(std::min(size, 1 << 20)))), 0);
            Bytes buf(4096);
            ASSERT_GE(zip_read(buf.data(), 1, int32_t(buf.size()), s), 0);
            zip_close(s);
            continue;
        }
        Bytes data(size_t(size) + 1);
        zip_seek(s, 0, 0);
        const int32_t got = zip_read(data.data(), 1, size + 1, s);
        ASSERT_GE(got, 0);
        ASSERT_LE(got, size) << name << ": read past the member's end";
        data.resize(size_t(got));
        const bool whole = got == size;
        const uint32_t stated = s->crc32;
        if (zip_close(s) != 0 || !whole) continue;
        // Accepted: the data must match the CRC-32 the reader checked, and that
        // CRC must stand in the file (a header's, not one the reader made up).
        EXPECT_EQ(zlib_crc(data), stated) << name << ": served data that fails its CRC-32";
        bool vouched = false;
        for (size_t at = 0; at + 4 <= file.size() && !vouched; ++at)
            vouched = (uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
                       uint32_t(file[at + 3]) << 24) == stated;
        EXPECT_TRUE(vouched || (data.empty() && stated == 0)) << name;
    }
    // The drive takes the archive alone (its first disk image) or a member by
    // name, or refuses it with a reason.
    CDiskDrive drive;
    names.insert(names.begin(), "");
    for (const std::string& name : names) {
        const std::string image = name.empty() ? path : path + "/" + name;
        if (!drive.Insert(image.c_str())) {
            EXPECT_STRNE(drive.LastError(), "") << image << ": a refusal says why";
            continue;
        }
        const DiskImage& im = drive.Image();
        for (int t = 0; t < im.tracks; ++t) drive.ReadSector(t, t % im.sides, 1 + t % 12);
    }
}

class ZipFuzz : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(memory_allocate()); }

    void try_archive(const Bytes& input, const std::string& what) {
        SCOPED_TRACE(what);
        fuzz_dump(input);
        const std::string path = dir.file("fuzz.zip");
        ASSERT_TRUE(write_file(path, input));
        exercise_archive(path, input, rng);
    }

    static std::vector<ArchiveMember> members(bool deflate, bool descriptor) {
        Rng data(9);
        Bytes text(20000), noise(3000);
        for (size_t i = 0; i < text.size(); ++i) text[i] = uint8_t("disk image  \n"[(i * 5 + data.below(2)) % 13]);
        for (auto& b : noise) b = data.byte();
        return {{"a.st", text, deflate, descriptor}, {"sub/b.msa", noise, deflate, false}, {"c.st", {}, deflate, descriptor}};
    }

    TempDir dir;
    Rng rng{0x21F5};
    DiskTraceScope quietDrive;
};

}  // namespace

TEST_F(ZipFuzz, HeaderFields) {
    for (int kind = 0; kind < 4; ++kind) {
        std::vector<Field> fields;
        const Bytes zip = make_archive(members(kind != 1, kind == 2), &fields, nullptr, kind != 3);
        try_archive(zip, "the seed");
        for_some_field_edits(zip, fields, 2 * size_t(fuzz_scale()), rng,
                             [&](const Bytes& b, const std::string& what) { try_archive(b, what); });
        if (HasFatalFailure()) return;
    }
}

TEST_F(ZipFuzz, CutsAndRandomEdits) {
    for (int kind = 0; kind < 4; ++kind) {
        std::vector<MemberLayout> at;
        const Bytes zip = make_archive(members(kind != 1, kind == 2), nullptr, &at, kind != 3);
        std::vector<size_t> bounds;
        for (const MemberLayout& l : at) bounds.insert(bounds.end(), {l.local, l.data, l.central});
        for (size_t n : cut_lengths(zip.size(), 32, 30, bounds)) {
            try_archive(Bytes(zip.begin(), zip.begin() + long(n)), "cut at " + std::to_string(n));
        }
        for (int i = 0; i < 60 * fuzz_scale() && !HasFatalFailure(); ++i) {
            try_archive(mutate(zip, rng), "edit #" + std::to_string(i));
        }
    }
}

// A member whose data expands far beyond any disk: refused by the drive, its
// stated size honest or not, and read no further than that size.
TEST_F(ZipFuzz, DeflateBombs) {
    const Bytes bomb = deflate_zeros(size_t(200) << 20);
    ASSERT_LT(bomb.size(), 400000u);
    CDiskDrive drive;
    for (const uint32_t stated : {uint32_t(200) << 20, 737280u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE("stated size " + std::to_string(stated));
        std::vector<MemberLayout> at;
        Bytes zip = make_archive({{"disk.st", {}, false, false}}, nullptr, &at);
        // Put the bomb in place of the empty member, with the stated sizes.
        Bytes body = bomb;
        zip.insert(zip.begin() + long(at[0].data), body.begin(), body.end());
        const size_t shift = body.size();
        Bytes tmp = zip;
        for (size_t off : {at[0].local + 8, at[0].central + shift + 10}) set_le16(tmp, off, ZIP_METHOD_DEFLATED);
        for (size_t off : {at[0].local + 18, at[0].central + shift + 20}) set_le32(tmp, off, uint32_t(body.size()));
        for (size_t off : {at[0].local + 22, at[0].central + shift + 24}) set_le32(tmp, off, stated);
        const size_t end = tmp.size() - 22;
        set_le32(tmp, end + 16, uint32_t(at[0].central + shift));
        const std::string path = dir.file("bomb.zip");
        ASSERT_TRUE(write_file(path, tmp));
        EXPECT_FALSE(drive.Insert((path + "/disk.st").c_str()));
        exercise_archive(path, tmp, rng);
    }
}

namespace {

struct Collected {
    Bytes out;
};
int collect(void* user, const uint8_t* bytes, int32_t count) {
    Bytes& out = static_cast<Collected*>(user)->out;
    out.insert(out.end(), bytes, bytes + count);
    return out.size() > (8u << 20);  // a stream that keeps expanding is stopped
}

// Our inflater, fed in random pieces: the output when the stream ended cleanly.
std::optional<Bytes> inflate_ours(const Bytes& stream, Rng& rng) {
    Collected c;
    InflateState* st = inflate_create(&c, collect, std::malloc, std::free);
    if (!st) return std::nullopt;
    bool ok = true;
    for (size_t at = 0; at < stream.size() && ok;) {
        const size_t n = std::min<size_t>(stream.size() - at, 1 + rng.below(3000));
        ok = inflate_feed(st, stream.data() + at, int32_t(n)) == 0;
        at += n;
    }
    if (inflate_finish(st) != 0 || !ok) return std::nullopt;
    return c.out;
}

}  // namespace

TEST_F(ZipFuzz, InflaterAgreesWithZlib) {
    const auto [text, noise] = deflate_inputs(52);
    const std::vector<Bytes> seeds = {
        zlib_deflate(text, 9),  zlib_deflate(text, 1), zlib_deflate(noise, 6),
        zlib_deflate(noise, 0), zlib_deflate(Bytes(100000, 7), 6), zlib_deflate({}, 6),
        zlib_deflate(text, 6, Z_FIXED),  // fixed Huffman codes only
    };
    int valid = 0;
    const auto check = [&](const Bytes& input, const std::string& what) {
        SCOPED_TRACE(what);
        fuzz_dump(input);
        const std::optional<Bytes> ours = inflate_ours(input, rng), theirs = zlib_inflate(input);
        valid += theirs.has_value();
        if (ours && theirs) {
            EXPECT_TRUE(*ours == *theirs) << "different output";
        }
        EXPECT_EQ(ours.has_value(), theirs.has_value()) << (ours ? "accepted what zlib refuses" : "refused what zlib accepts");
    };
    for (size_t k = 0; k < seeds.size(); ++k) {
        check(seeds[k], "seed " + std::to_string(k));
        for (size_t n : cut_lengths(seeds[k].size(), 24, 12)) check(Bytes(seeds[k].begin(), seeds[k].begin() + long(n)), "cut at " + std::to_string(n));
    }
    for (int i = 0; i < 1200 * fuzz_scale() && !HasFatalFailure(); ++i) {
        const Bytes& seed = seeds[size_t(i) % seeds.size()];
        check(mutate(seed, rng, 64), "edit #" + std::to_string(i) + " of seed " + std::to_string(size_t(i) % seeds.size()));
    }
    EXPECT_GT(valid, 40) << "too few mutations stay valid streams to compare outputs";
}
