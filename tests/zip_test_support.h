// ZIP archives and raw deflate streams built in the tests, by zlib: the
// oracle the inflater and the ZIP reader are checked against.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "floppy/zip_stream.h"
#include "floppy_test_support.h"
#include "fuzz_mutator.h"

namespace floppy_test {

// A raw deflate stream (no zlib header or trailer), as ZIP members hold.
inline Bytes zlib_deflate(const Bytes& in, int level, int strategy = Z_DEFAULT_STRATEGY) {
    // Value-initialised, so zlib finds null allocator hooks and uses its own allocator.
    z_stream z{};
    // Negative window bits ask for raw deflate with a 32 KB window; a positive 15 would wrap the
    // stream in a zlib header and trailer. `zlib_inflate` has to pass the same -15.
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    // Sized after deflateInit2 because the bound depends on the level and strategy set there. With
    // room for the worst case, the single Z_FINISH call below can reach Z_STREAM_END without a
    // loop.
    Bytes out(deflateBound(&z, uLong(in.size())) + 16);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// What zlib decodes from a raw deflate stream: none unless the stream ends
// exactly at its last byte, or beyond 8 MB of output.
inline std::optional<Bytes> zlib_inflate(const Bytes& stream) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    Bytes out;
    uint8_t buf[1 << 16];
    int r = Z_OK;
    // The limit is tested before each round, so `out` can pass 8 MB by up to one 64 KB buffer; the
    // size test after the loop turns that into none. A truncated stream leaves the loop through
    // Z_BUF_ERROR, a corrupt one through Z_DATA_ERROR.
    while (r == Z_OK && out.size() <= (8u << 20)) {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        r = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
        if (r == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    // Input left over after the final block means trailing bytes, which count as a failure just
    // like a missing end.
    const bool ended = r == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!ended || out.size() > (8u << 20)) return std::nullopt;
    return out;
}

// Text-like bytes (long matches) and noise (stored or literal blocks), the
// data the deflate seeds of the fuzz tests are made of.
struct DeflateInputs {
    Bytes text, noise;
};
inline DeflateInputs deflate_inputs(uint64_t seed) {
    Rng data(seed);
    DeflateInputs in{Bytes(60000), Bytes(5000)};
    // Stepping by 7 modulo the 11 characters repeats every 11 bytes, and the random 0 to 2 breaks
    // up the matches: i = 0 picks a, b or c, i = 3 (21 to 23) picks the newline, a or b. The
    // modulus also keeps the literal's terminating NUL out of the text.
    for (size_t i = 0; i < in.text.size(); ++i) in.text[i] = uint8_t("abcdefgh  \n"[(i * 7 + data.below(3)) % 11]);
    // Noise continues the generator that made the text, so changing the text's length or its draws
    // changes these bytes too.
    for (auto& b : in.noise) b = data.byte();
    return in;
}

// An empty member gets CRC 0.
inline uint32_t zlib_crc(const Bytes& b) { return uint32_t(crc32(0, b.data(), uInt(b.size()))); }

// `data` is always the unpacked content; `make_archive` packs it when `deflate` is set.
struct ArchiveMember {
    std::string name;
    Bytes data;
    bool deflate;
    bool descriptor;  // sizes and CRC after the data, zero in the local header
};

// Where the fields of one member lie in an archive.
struct MemberLayout {
    // Offsets from the start of the archive. `descriptor` and `central` stay 0 when that part is
    // not written, which no real one can have, since a local header comes first.
    size_t local, data, descriptor, central;
};

// An archive as zip tools write it, deterministic (no clock): local headers
// and data, then (when `central`) the central directory and its end record.
// `fields` gets every size, count, offset and CRC.
inline Bytes make_archive(const std::vector<ArchiveMember>& members, std::vector<fuzz_test::Field>* fields = nullptr,
                          std::vector<MemberLayout>* layout = nullptr, bool central = true) {
    Bytes zip;
    std::vector<MemberLayout> at;
    std::vector<Bytes> bodies;
    for (const ArchiveMember& m : members) {
        const Bytes body = m.deflate ? zlib_deflate(m.data, 6) : m.data;
        // The fixed 30 bytes of a local header. Whatever is not set below stays zero, including
        // the time, the date and the extra length.
        Bytes h(30, 0);
        set_le32(h, 0, ZIP_LOCAL_SIGNATURE);
        set_le16(h, 4, 20);
        set_le16(h, 6, m.descriptor ? ZIP_FLAG_DATA_DESCRIPTOR : 0);
        set_le16(h, 8, m.deflate ? ZIP_METHOD_DEFLATED : ZIP_METHOD_STORED);
        if (!m.descriptor) {
            set_le32(h, 14, zlib_crc(m.data));
            set_le32(h, 18, uint32_t(body.size()));
            set_le32(h, 22, uint32_t(m.data.size()));
        }
        set_le16(h, 26, uint16_t(m.name.size()));
        // Taken before anything is appended: a first member with a 4-byte name has its header at 0
        // and its data at 34.
        MemberLayout l{zip.size(), zip.size() + 30 + m.name.size(), 0, 0};
        zip.insert(zip.end(), h.begin(), h.end());
        zip.insert(zip.end(), m.name.begin(), m.name.end());
        zip.insert(zip.end(), body.begin(), body.end());
        if (m.descriptor) {
            Bytes d(16, 0);
            // The optional descriptor signature, which makes the record 16 bytes instead of 12 and
            // puts the CRC at offset 4; the descriptor offsets listed in `fields` rely on it.
            set_le32(d, 0, 0x08074B50);
            set_le32(d, 4, zlib_crc(m.data));
            set_le32(d, 8, uint32_t(body.size()));
            set_le32(d, 12, uint32_t(m.data.size()));
            l.descriptor = zip.size();
            zip.insert(zip.end(), d.begin(), d.end());
        }
        at.push_back(l);
        // Kept so that the central directory can give the packed size without deflating again.
        bodies.push_back(body);
    }
    if (central) {
        const size_t directory = zip.size();
        for (size_t i = 0; i < members.size(); ++i) {
            const ArchiveMember& m = members[i];
            Bytes c(46, 0);
            set_le32(c, 0, ZIP_CENTRAL_SIGNATURE);
            set_le16(c, 4, 20);
            set_le16(c, 6, 20);
            set_le16(c, 8, m.descriptor ? ZIP_FLAG_DATA_DESCRIPTOR : 0);
            set_le16(c, 10, m.deflate ? ZIP_METHOD_DEFLATED : ZIP_METHOD_STORED);
            // The directory carries the real CRC and sizes even for a descriptor member, whose
            // local header has zeros.
            set_le32(c, 16, zlib_crc(m.data));
            set_le32(c, 20, uint32_t(bodies[i].size()));
            set_le32(c, 24, uint32_t(m.data.size()));
            set_le16(c, 28, uint16_t(m.name.size()));
            set_le32(c, 42, uint32_t(at[i].local));
            at[i].central = zip.size();
            zip.insert(zip.end(), c.begin(), c.end());
            zip.insert(zip.end(), m.name.begin(), m.name.end());
        }
        Bytes e(22, 0);
        set_le32(e, 0, ZIP_END_SIGNATURE);
        set_le16(e, 8, uint16_t(members.size()));
        set_le16(e, 10, uint16_t(members.size()));
        // Computed before the end record is appended, so the size covers the central entries
        // alone. With no members both size and offset are 0 and the archive is just these 22
        // bytes.
        set_le32(e, 12, uint32_t(zip.size() - directory));
        set_le32(e, 16, uint32_t(directory));
        const size_t end = zip.size();
        zip.insert(zip.end(), e.begin(), e.end());
        if (fields) {
            const char* names[] = {"disk", "directory disk", "entries here", "entries", "directory size",
                                   "directory offset", "comment length"};
            const size_t offsets[] = {4, 6, 8, 10, 12, 16, 20};
            const int widths[] = {2, 2, 2, 2, 4, 4, 2};
            // The three arrays run in step: k = 4 gives "end directory size", 4 bytes wide at
            // `end` + 12.
            for (int k = 0; k < 7; ++k) fields->push_back({end + offsets[k], widths[k], false, std::string("end ") + names[k]});
        }
    }
    if (fields) {
        for (size_t i = 0; i < members.size(); ++i) {
            const std::string n = members[i].name + " ";
            // Offsets match the header written above. Fields left at zero, such as the extra
            // length or a descriptor member's local CRC, are listed as well.
            for (auto [off, w, what] : std::initializer_list<std::tuple<size_t, int, const char*>>{
                     {6, 2, "local flags"}, {8, 2, "local method"}, {14, 4, "local crc"}, {18, 4, "local packed size"},
                     {22, 4, "local size"}, {26, 2, "local name length"}, {28, 2, "local extra length"}})
                fields->push_back({at[i].local + off, w, false, n + what});
            if (at[i].descriptor)
                for (auto [off, what] : std::initializer_list<std::pair<size_t, const char*>>{
                         {4, "descriptor crc"}, {8, "descriptor packed size"}, {12, "descriptor size"}})
                    fields->push_back({at[i].descriptor + off, 4, false, n + what});
            // Without a directory `central` is still 0, and these offsets would land in the first
            // member's local header and data.
            if (central)
                for (auto [off, w, what] : std::initializer_list<std::tuple<size_t, int, const char*>>{
                         {8, 2, "central flags"}, {10, 2, "central method"}, {16, 4, "central crc"},
                         {20, 4, "central packed size"}, {24, 4, "central size"}, {28, 2, "central name length"},
                         {30, 2, "central extra length"}, {32, 2, "central comment length"},
                         {34, 2, "central disk"}, {42, 4, "central local offset"}})
                    fields->push_back({at[i].central + off, w, false, n + what});
        }
    }
    // The layout replaces what the caller's vector held, whereas `fields` is appended to.
    if (layout) *layout = at;
    return zip;
}

}  // namespace floppy_test
