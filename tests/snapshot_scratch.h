// Helpers of the snapshot tests: a whole snapshot file's bytes and a chunk of
// it turned older, a small TOS image and how a test spoils its file, the
// machine's own snapshot as a witness, and a scratch file for chunk tests (a
// chunk is written to it, then read back as a load would read it).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/snapshot.h"

// A snapshot file's bytes, read and written whole, and a u32 among them.
inline std::vector<uint8_t> read_all(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}
inline void write_all(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}
inline uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

// The file with the chunk `tag` holding only its first `bytes` bytes, the
// first u32 of them (the version) replaced by `version`, then `tail`.
inline std::vector<uint8_t> with_older_chunk_bytes(const std::vector<uint8_t>& d, const char* tag, uint32_t version,
                                                   uint32_t bytes, const std::vector<uint8_t>& tail = {}) {
    std::vector<uint8_t> out;
    for (size_t at = 0; at + 8 <= d.size();) {
        const uint32_t length = le32(d, at + 4);
        const bool it = std::memcmp(&d[at], tag, 4) == 0;
        const uint32_t kept = it ? bytes : length;
        const uint32_t written = it ? kept + uint32_t(tail.size()) : length;
        out.insert(out.end(), d.begin() + long(at), d.begin() + long(at) + 4);
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(written >> (8 * i)));
        const size_t payload = out.size();
        out.insert(out.end(), d.begin() + long(at) + 8, d.begin() + long(at) + 8 + long(kept));
        if (it) {
            for (int i = 0; i < 4; ++i) out[payload + size_t(i)] = uint8_t(version >> (8 * i));
            out.insert(out.end(), tail.begin(), tail.end());
        }
        at += 8 + length;
    }
    return out;
}

// The same, the chunk holding its first `values` u32s, then `tail` (little-endian u32s).
inline std::vector<uint8_t> with_older_chunk(const std::vector<uint8_t>& d, const char* tag, uint32_t version,
                                             uint32_t values, const std::vector<uint32_t>& tail = {}) {
    std::vector<uint8_t> more;
    for (uint32_t v : tail)
        for (int i = 0; i < 4; ++i) more.push_back(uint8_t(v >> (8 * i)));
    return with_older_chunk_bytes(d, tag, version, 4 * values, more);
}

// A TOS image of 1 KB at 0xFC0000 (BRA.S over the header, the reset PC at
// 0xFC0030), told from another by `mark`, which fills the rest.
inline std::vector<uint8_t> tos_bytes(uint8_t mark) {
    std::vector<uint8_t> d(1024, mark);
    const uint8_t head[12] = {0x60, 0x2E, 0x01, 0x02, 0x00, 0xFC, 0x00, 0x30, 0x00, 0xFC, 0x00, 0x00};
    std::copy(head, head + 12, d.begin());
    return d;
}

// How a test takes a snapshot's TOS file away: deleted, or replaced by a file
// that is no TOS image; and the reason a load then gives.
struct TosFileSpoiled {
    const char* name;
    bool replaced;
    const char* reason;
};
inline constexpr TosFileSpoiled TOS_FILE_SPOILED[] = {
    {"deleted", false, "no such file"},
    {"replaced by a text file", true, "it has no TOS or cartridge header"},
};
inline void spoil_tos_file(const std::string& path, const TosFileSpoiled& how) {
    std::remove(path.c_str());
    if (how.replaced) write_all(path, std::vector<uint8_t>(3000, 'x'));
}

// The machine's own snapshot, saved to `path` and read back: the witness of
// what the machine is, to compare with what it is after an act. Empty, and a
// failure of the test, when it cannot be saved.
inline std::vector<uint8_t> machine_as_snapshot(const std::string& path) {
    if (!g_snapshot.SaveOrLoad(path.c_str(), false)) {
        ADD_FAILURE() << "the machine's snapshot " << path << " cannot be saved: " << g_snapshot.LastError();
        return {};
    }
    return read_all(path);
}

class SnapshotScratch {
public:
    SnapshotScratch() { file_.f = std::tmpfile(); }
    ~SnapshotScratch() {
        if (file_.f) std::fclose(file_.f);
    }
    SnapshotScratch(const SnapshotScratch&) = delete;
    SnapshotScratch& operator=(const SnapshotScratch&) = delete;

    // Back to the start, with exactly what was written to load.
    void rewind_for_load() {
        std::fflush(file_.f);
        file_.limit = std::ftell(file_.f);
        std::rewind(file_.f);
        file_.error = false;
    }

protected:
    SnapshotFile file_;
};

// A case of a chunk's refusals: the payload with `value` at `index` is refused
// for `reason`.
struct PayloadFault {
    const char* name;
    int index;
    uint32_t value;
    const char* reason;
};
