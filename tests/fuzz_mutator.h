// Mutation of valid inputs for the fuzz tests: random edits anywhere, and edits
// aimed at the fields that carry sizes, counts and offsets. Everything is
// driven by a seeded generator, so a run is the same every time.
//
// ORVEX_FUZZ_SCALE multiplies the number of random mutations; ORVEX_FUZZ_DUMP
// names a file that receives each input before it is tried, to keep a crashing one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fuzz_test {

using Bytes = std::vector<uint8_t>;

// Deterministic pseudo-random numbers (xorshift64*).
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed ? seed : 1) {}
    uint64_t next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 0x2545F4914F6CDD1DULL;
    }
    uint32_t below(uint32_t n) { return n ? uint32_t(next() % n) : 0; }
    uint8_t byte() { return uint8_t(next() >> 56); }
};

inline int fuzz_scale() {
    const char* s = std::getenv("ORVEX_FUZZ_SCALE");
    return s ? std::max(1, std::atoi(s)) : 1;
}

inline void fuzz_dump(const Bytes& input) {
    const char* path = std::getenv("ORVEX_FUZZ_DUMP");
    if (!path) return;
    if (std::FILE* f = std::fopen(path, "wb")) {
        if (!input.empty()) std::fwrite(input.data(), 1, input.size(), f);
        std::fclose(f);
    }
}

// One to four random edits: bit flips, random and boundary values, cuts,
// insertions, copies of one piece over another, and bytes of the first `focus`
// bytes, where headers keep their sizes.
inline Bytes mutate(const Bytes& seed, Rng& rng, size_t focus = 512) {
    Bytes b = seed;
    const int edits = 1 + int(rng.below(4));
    static const uint32_t interesting[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0xFFFF, 0x7FFF, 0x8000, 0xFFFFFFFF, 0x7FFFFFFF, 512};
    for (int e = 0; e < edits && !b.empty(); ++e) {
        const size_t at = rng.below(uint32_t(b.size()));
        switch (rng.below(7)) {
        case 0: b[at] ^= uint8_t(1 << rng.below(8)); break;
        case 1: b[at] = rng.byte(); break;
        case 2: {
            const uint32_t v = interesting[rng.below(12)];
            const size_t n = 1 + rng.below(4);
            for (size_t i = 0; i < n && at + i < b.size(); ++i) b[at + i] = uint8_t(v >> (8 * (rng.below(2) ? i : n - 1 - i)));
            break;
        }
        case 3: b.resize(at); break;
        case 4: {
            const size_t n = 1 + rng.below(64);
            for (size_t i = 0; i < n; ++i) b.insert(b.begin() + long(at), rng.byte());
            break;
        }
        case 5: {
            const size_t from = rng.below(uint32_t(b.size()));
            const size_t n = std::min<size_t>({1 + rng.below(600), b.size() - from, b.size() - at});
            std::memmove(b.data() + at, b.data() + from, n);
            break;
        }
        default: b[rng.below(uint32_t(std::min(b.size(), focus)))] = rng.byte(); break;
        }
    }
    return b;
}

// A size, count or offset field of a file.
struct Field {
    size_t at;
    int width;  // 1, 2 or 4 bytes
    bool bigEndian;
    std::string name;
};

inline uint32_t get_field(const Bytes& b, const Field& f) {
    uint32_t v = 0;
    for (int i = 0; i < f.width; ++i) {
        const uint32_t byte = b[f.at + size_t(i)];
        v |= f.bigEndian ? byte << (8 * (f.width - 1 - i)) : byte << (8 * i);
    }
    return v;
}

inline void set_field(Bytes& b, const Field& f, uint32_t v) {
    for (int i = 0; i < f.width; ++i)
        b[f.at + size_t(i)] = uint8_t(f.bigEndian ? v >> (8 * (f.width - 1 - i)) : v >> (8 * i));
}

// What a hostile file puts in such a field: zero, one, the largest and the
// sign bit (a negative length), the original's neighbours, and values that
// point at, just past and far past the end of the data.
inline std::vector<uint32_t> hostile_values(uint32_t original, int width, size_t fileSize) {
    const uint32_t mask = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    const uint32_t top = mask, sign = (mask >> 1) + 1;
    std::vector<uint32_t> v = {0,          1,           top,           sign,          sign - 1,
                               original + 1, original - 1, original * 2 + 1, uint32_t(fileSize),
                               uint32_t(fileSize + 1), uint32_t(fileSize * 16)};
    for (uint32_t& x : v) x &= mask;
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    v.erase(std::remove(v.begin(), v.end(), original & mask), v.end());
    return v;
}

// Each field set to each hostile value in turn; visit(input, description).
template <typename Visit> void for_each_field_edit(const Bytes& seed, const std::vector<Field>& fields, Visit&& visit) {
    for (const Field& f : fields) {
        if (f.at + size_t(f.width) > seed.size()) continue;
        for (uint32_t value : hostile_values(get_field(seed, f), f.width, seed.size())) {
            Bytes b = seed;
            set_field(b, f, value);
            visit(b, f.name + " = " + std::to_string(value));
        }
    }
}

// The same with `perField` of the values, picked at random, for each field:
// every field is broken, in fewer ways.
template <typename Visit>
void for_some_field_edits(const Bytes& seed, const std::vector<Field>& fields, size_t perField, Rng& rng,
                          Visit&& visit) {
    for (const Field& f : fields) {
        if (f.at + size_t(f.width) > seed.size()) continue;
        const std::vector<uint32_t> values = hostile_values(get_field(seed, f), f.width, seed.size());
        for (size_t k = 0; k < perField && !values.empty(); ++k) {
            const uint32_t value = values[rng.below(uint32_t(values.size()))];
            Bytes b = seed;
            set_field(b, f, value);
            visit(b, f.name + " = " + std::to_string(value));
        }
    }
}

// Lengths to cut a file at: every length below `dense`, a spread of about
// `spread` lengths over the rest, and a byte either side of each boundary.
inline std::vector<size_t> cut_lengths(size_t size, size_t dense, size_t spread,
                                       const std::vector<size_t>& boundaries = {}) {
    std::vector<size_t> cuts;
    for (size_t n = 0; n < std::min(size, dense); ++n) cuts.push_back(n);
    const size_t step = std::max<size_t>(1, (size - std::min(size, dense)) / std::max<size_t>(1, spread));
    for (size_t n = dense; n < size; n += step) cuts.push_back(n);
    for (size_t b : boundaries)
        for (size_t n = b >= 1 ? b - 1 : 0; n <= b + 1; ++n)
            if (n < size) cuts.push_back(n);
    if (size) cuts.push_back(size - 1);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return cuts;
}

}  // namespace fuzz_test
