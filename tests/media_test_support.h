// Shared helpers of the media tests: a working folder of their own, file
// reading, and independent decoders of the files we write (GIF LZW, TGA).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_folder.h"

namespace media_test {

using Bytes = std::vector<uint8_t>;

// Runs the test inside a fresh folder (the media files are named relative to
// the working folder) and goes back afterwards.
class WorkingFolder : public scratch::Folder {
public:
    WorkingFolder() : m_inside(path()) {}
    bool ok() const { return scratch::Folder::ok() && m_inside.ok(); }

private:
    scratch::WorkingDirectory m_inside;
};

inline Bytes read_file(const std::string& path) {
    Bytes data;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return data;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return data;
}

inline bool touch(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    return std::fclose(f) == 0;
}

inline uint32_t le16(const Bytes& d, size_t at) { return d[at] | (d[at + 1] << 8); }
inline uint32_t le32(const Bytes& d, size_t at) { return le16(d, at) | (le16(d, at + 2) << 16); }
inline uint32_t be16(const Bytes& d, size_t at) { return (d[at] << 8) | d[at + 1]; }
inline uint32_t be32(const Bytes& d, size_t at) { return (be16(d, at) << 16) | be16(d, at + 2); }

// Small deterministic generator, the same on every platform.
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return uint32_t(s >> 16);
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

// A GIF decoder written from the format alone: strict about the structure and
// the code stream, and keeping a trace of what it saw.
struct GifImage {
    std::string error;  // empty when the file decoded
    int width = 0, height = 0;
    Bytes table;                 // 768 bytes, R, G, B
    Bytes pixels;                // width x height indices
    std::vector<int> blockSizes; // data sub-block lengths
    std::vector<int> codes;      // every code read, in order
    std::vector<int> widths;     // the width each code was read with
    std::vector<int> nextAtClear;  // decoder's next free code at each clear after the first
    bool widenedBeforeEnd = false; // the last data code made the decoder widen
};

inline GifImage gif_decode(const Bytes& f) {
    GifImage g;
    auto fail = [&](const char* why) {
        g.error = why;
        return g;
    };
    if (f.size() < 13 + 768 + 11 + 3) return fail("file too short");
    if (std::string(f.begin(), f.begin() + 6) != "GIF87a") return fail("signature");
    g.width = int(le16(f, 6));
    g.height = int(le16(f, 8));
    if (f[10] != 0xF7 || f[11] != 0 || f[12] != 0) return fail("screen descriptor");
    g.table.assign(f.begin() + 13, f.begin() + 13 + 768);
    size_t p = 13 + 768;
    if (f[p] != 0x2C || le16(f, p + 1) != 0 || le16(f, p + 3) != 0) return fail("image separator");
    if (int(le16(f, p + 5)) != g.width || int(le16(f, p + 7)) != g.height) return fail("image size");
    if (f[p + 9] != 0) return fail("image flags");
    if (f[p + 10] != 8) return fail("minimum code size");
    p += 11;
    Bytes data;
    for (;;) {
        if (p >= f.size()) return fail("no block terminator");
        const int n = f[p++];
        if (n == 0) break;
        if (p + size_t(n) > f.size()) return fail("sub-block past the end");
        g.blockSizes.push_back(n);
        data.insert(data.end(), f.begin() + long(p), f.begin() + long(p) + n);
        p += size_t(n);
    }
    if (p + 1 != f.size() || f[p] != 0x3B) return fail("trailer");

    std::vector<Bytes> dict(4096);
    for (int i = 0; i < 256; ++i) dict[size_t(i)] = Bytes{uint8_t(i)};
    size_t bitPos = 0;
    const size_t totalBits = data.size() * 8;
    int size = 9, next = 258, prev = -1;
    bool first = true, ended = false;
    while (!ended) {
        if (bitPos + size_t(size) > totalBits) return fail("data ended before the end code");
        int code = 0;
        for (int b = 0; b < size; ++b, ++bitPos)
            if (data[bitPos / 8] & (1 << (bitPos % 8))) code |= 1 << b;
        g.codes.push_back(code);
        g.widths.push_back(size);
        if (code == 256) {
            if (!first) g.nextAtClear.push_back(next);
            first = false;
            size = 9;
            next = 258;
            prev = -1;
            continue;
        }
        if (first) return fail("data do not begin with a clear code");
        if (code == 257) {
            ended = true;
            break;
        }
        Bytes entry;
        if (prev < 0) {
            if (code > 255) return fail("first code after a clear is not a literal");
            entry = dict[size_t(code)];
        } else if (code < next) {
            entry = dict[size_t(code)];
            if (next < 4096) {
                Bytes added = dict[size_t(prev)];
                added.push_back(entry[0]);
                dict[size_t(next++)] = added;
            }
        } else if (code == next && next < 4096) {
            entry = dict[size_t(prev)];
            entry.push_back(entry[0]);
            dict[size_t(next++)] = entry;
        } else {
            return fail("code beyond the dictionary");
        }
        g.pixels.insert(g.pixels.end(), entry.begin(), entry.end());
        prev = code;
        g.widenedBeforeEnd = false;
        if (next == (1 << size) && size < 12) {
            ++size;
            g.widenedBeforeEnd = true;
        }
    }
    if ((bitPos + 7) / 8 != data.size()) return fail("bytes after the end code");
    if (g.pixels.size() != size_t(g.width) * size_t(g.height)) return fail("pixel count");
    return g;
}

// TGA files as we write them: 16-bit true colour (type 2) or 8-bit run-length
// colour-mapped with a 24-bit map (type 9). Pixels come out top-down.
struct TgaImage {
    std::string error;
    int type = 0, width = 0, height = 0, bits = 0;
    Bytes header;                 // the 18 bytes
    Bytes colourMap;              // B, G, R per entry
    std::vector<uint16_t> rgb16;  // type 2
    Bytes indices;                // type 9
};

inline TgaImage tga_decode(const Bytes& f) {
    TgaImage t;
    auto fail = [&](const char* why) {
        t.error = why;
        return t;
    };
    if (f.size() < 18) return fail("file too short");
    t.header.assign(f.begin(), f.begin() + 18);
    t.type = f[2];
    t.width = int(le16(f, 12));
    t.height = int(le16(f, 14));
    t.bits = f[16];
    if (f[0] != 0 || (f[17] & ~0x20) != 0) return fail("id length or descriptor");
    // The row that comes r-th in the file: from the top with the top-left origin bit, else from the bottom.
    const bool topDown = (f[17] & 0x20) != 0;
    const auto row_of = [&](int r) { return size_t(topDown ? r : t.height - 1 - r); };
    const size_t n = size_t(t.width) * size_t(t.height);
    size_t p = 18;
    if (t.type == 2) {
        if (f[1] != 0 || t.bits != 16) return fail("true-colour header");
        if (f.size() != p + 2 * n) return fail("true-colour size");
        t.rgb16.resize(n);
        for (int r = 0; r < t.height; ++r)
            for (int x = 0; x < t.width; ++x)
                t.rgb16[row_of(r) * size_t(t.width) + size_t(x)] =
                    uint16_t(le16(f, p + 2 * (size_t(r) * size_t(t.width) + size_t(x))));
        return t;
    }
    if (t.type != 9 || f[1] != 1 || f[7] != 24 || t.bits != 8 || le16(f, 3) != 0) return fail("colour-mapped header");
    const size_t mapLength = le16(f, 5);
    if (f.size() < p + 3 * mapLength) return fail("colour map past the end");
    t.colourMap.assign(f.begin() + long(p), f.begin() + long(p + 3 * mapLength));
    p += 3 * mapLength;
    Bytes inFile;
    while (inFile.size() < n) {
        if (p >= f.size()) return fail("packets end early");
        const int h = f[p++];
        const int k = (h & 0x7F) + 1;
        // A packet ends at its scan line, as readers require.
        if (t.width > 0 && inFile.size() / size_t(t.width) != (inFile.size() + size_t(k) - 1) / size_t(t.width))
            return fail("a packet crosses the end of a line");
        if (h & 0x80) {
            if (p >= f.size()) return fail("run packet cut");
            inFile.insert(inFile.end(), size_t(k), f[p++]);
        } else {
            if (p + size_t(k) > f.size()) return fail("raw packet cut");
            inFile.insert(inFile.end(), f.begin() + long(p), f.begin() + long(p) + k);
            p += size_t(k);
        }
    }
    if (inFile.size() != n || p != f.size()) return fail("packets do not end with the image");
    for (uint8_t i : inFile)
        if (i >= mapLength) return fail("index outside the colour map");
    t.indices.resize(n);
    for (int r = 0; r < t.height; ++r)
        for (int x = 0; x < t.width; ++x)
            t.indices[row_of(r) * size_t(t.width) + size_t(x)] = inFile[size_t(r) * size_t(t.width) + size_t(x)];
    return t;
}

}  // namespace media_test
