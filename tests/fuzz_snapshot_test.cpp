// Bounded, seeded mutation of a snapshot saved at test time: the container
// (chunks dropped, doubled, cut, with broken lengths) and every chunk's
// payload (its size and count fields set to hostile values, bytes flipped).
// A refused file must leave the machine and drive A exactly as they were (the
// machine's own snapshot of itself is the witness); an accepted one must round
// trip and run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "floppy/disk_drive.h"
#include "floppy_test_support.h"
#include "fuzz_mutator.h"
#include "headless_boot.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/rom.h"
#include "machine/snapshot.h"
#include "machine/startup.h"
#include "ui/settings.h"

using namespace fuzz_test;
using floppy_test::TempDir;
using floppy_test::read_file;
using floppy_test::write_file;

namespace {

struct Chunk {
    std::string tag;
    size_t header;  // offset of the tag
    size_t payload;
    uint32_t length;
};

std::vector<Chunk> chunks_of(const Bytes& d) {
    std::vector<Chunk> out;
    for (size_t at = 0; at + 8 <= d.size();) {
        const Field len{at + 4, 4, false, ""};
        Chunk c{std::string(d.begin() + long(at), d.begin() + long(at) + 4), at, at + 8, get_field(d, len)};
        if (c.payload + c.length > d.size()) break;
        out.push_back(c);
        at = c.payload + c.length;
    }
    return out;
}

Bytes without(const Bytes& d, const Chunk& c) {
    Bytes b(d.begin(), d.begin() + long(c.header));
    b.insert(b.end(), d.begin() + long(c.payload + c.length), d.end());
    return b;
}

Bytes piece(const Bytes& d, const Chunk& c) {
    return Bytes(d.begin() + long(c.header), d.begin() + long(c.payload + c.length));
}

// Where two snapshots part: the chunk and the byte inside its payload.
std::string first_difference(const Bytes& a, const Bytes& b) {
    const std::vector<Chunk> ca = chunks_of(a), cb = chunks_of(b);
    for (size_t i = 0; i < std::min(ca.size(), cb.size()); ++i) {
        const Bytes pa = piece(a, ca[i]), pb = piece(b, cb[i]);
        if (pa == pb) continue;
        size_t at = 0;
        while (at < std::min(pa.size(), pb.size()) && pa[at] == pb[at]) ++at;
        return ca[i].tag + " differs at payload byte " + std::to_string(long(at) - 8);
    }
    return ca.size() != cb.size() ? "the chunk count differs" : "no difference";
}

uint64_t hash_of(const uint8_t* p, size_t n) {
    uint64_t h = 1469598103934665603ULL;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ULL;
    return h;
}

class SnapshotFuzz : public ::testing::Test {
protected:
    void SetUp() override {
        // Copies of the ROM and the disk that the tests may replace by a FIFO.
        rom = dir.file("tos.rom");
        disk = dir.file("disk.st");
        ASSERT_TRUE(write_file(rom, read_file(build_file("OrvexDefault.ROM"))));
        ASSERT_TRUE(write_file(disk, read_file(build_file("OrvexDefault.ST"))));
        // 512 KB of RAM: the snapshot saves stay small.
        ASSERT_NO_FATAL_FAILURE(headless_start({rom, disk, MACHINE_STE, 0}));
        run_frames(40);  // the boot ROM has set up the chips and read the disk
        seedPath = dir.file("seed.Orvex");
        ASSERT_TRUE(g_snapshot.SaveOrLoad(seedPath.c_str(), false)) << g_snapshot.LastError();
        seed = read_file(seedPath);
        chunks = chunks_of(seed);
        ASSERT_GE(chunks.size(), 9u);
        ASSERT_EQ(chunks.back().payload + chunks.back().length, seed.size());
        current = state();
    }
    void TearDown() override { headless_shutdown(); }

    static void run_frames(int n) {
        const uint64_t target = g_frameNumber + uint64_t(n);
        for (int steps = 0; g_frameNumber < target && g_emulationState == STATE_RUNNING && steps < 4 * n; ++steps)
            machine_step();
    }

    // The machine as its own snapshot shows it, and drive A's image.
    Bytes state() {
        const std::string path = dir.file("state.Orvex");
        EXPECT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false)) << g_snapshot.LastError();
        return read_file(path);
    }
    static uint64_t drive_state() {
        const DiskImage& im = g_driveA.Image();
        return hash_of(im.data.get(), size_t(im.dataSize)) ^ uint64_t(g_driveA.IsLoaded()) << 1 ^
               uint64_t(g_driveA.IsModified());
    }

    // Loads one mutated file and checks what followed; `what` names the edit.
    // True when the file was accepted.
    bool try_load(const Bytes& input, const std::string& what) {
        SCOPED_TRACE(what);
        fuzz_dump(input);
        const std::string path = dir.file("input.Orvex");
        if (!write_file(path, input)) {
            ADD_FAILURE() << "cannot write " << path;
            return false;
        }
        // A refusal leaves the machine as it was, so `current` stays right.
        const Bytes& before = current;
        const uint64_t drive = drive_state();
        ++tried;
        if (!g_snapshot.SaveOrLoad(path.c_str(), true)) {
            EXPECT_STRNE(g_snapshot.LastError(), "") << "a refusal says why";
            const Bytes after = state();
            EXPECT_TRUE(after == before) << "a refused snapshot changed the machine: " << first_difference(before, after);
            EXPECT_EQ(drive_state(), drive) << "a refused snapshot changed drive A";
            return false;
        }
        ++accepted;
        const Bytes loaded = state();
        const std::string again = dir.file("again.Orvex");
        EXPECT_TRUE(write_file(again, loaded));
        EXPECT_TRUE(g_snapshot.SaveOrLoad(again.c_str(), true)) << g_snapshot.LastError();
        const Bytes reloaded = state();
        EXPECT_TRUE(reloaded == loaded) << "an accepted snapshot does not round trip: "
                                        << first_difference(loaded, reloaded);
        machine_set_state(STATE_RUNNING);
        run_frames(2);
        // Back to the seed for the next input.
        EXPECT_TRUE(g_snapshot.SaveOrLoad(seedPath.c_str(), true)) << g_snapshot.LastError();
        machine_set_state(STATE_RUNNING);
        current = state();
        return true;
    }

    const Chunk& chunk(const char* tag) const {
        for (const Chunk& c : chunks)
            if (c.tag == tag) return c;
        return chunks.front();
    }

    TempDir dir;
    std::string rom, disk, seedPath;
    Bytes seed, current;  // the file saved at the start; the machine's state now
    std::vector<Chunk> chunks;
    int tried = 0, accepted = 0;
};

}  // namespace

TEST_F(SnapshotFuzz, TheContainer) {
    EXPECT_TRUE(try_load(seed, "the seed"));
    EXPECT_FALSE(try_load(Bytes{}, "empty"));
    for (const Chunk& c : chunks) {
        // Only the preview picture may be missing.
        EXPECT_EQ(try_load(without(seed, c), "without " + c.tag), c.tag == "SHOT") << "without " << c.tag;
        Bytes doubled = seed;
        const Bytes p = piece(seed, c);
        doubled.insert(doubled.end(), p.begin(), p.end());
        try_load(doubled, c.tag + " twice");
    }
    EXPECT_FALSE(try_load(piece(seed, chunk("MAIN")), "MAIN only"));
    Bytes unknown = seed;
    std::memcpy(unknown.data() + chunk("SND!").header, "ZZZZ", 4);
    EXPECT_FALSE(try_load(unknown, "an unknown tag"));
    // Chunks in another order: the last first.
    Bytes turned = piece(seed, chunks.back());
    const Bytes rest(seed.begin(), seed.begin() + long(chunks.back().header));
    turned.insert(turned.end(), rest.begin(), rest.end());
    try_load(turned, "SHOT first");
    std::vector<size_t> bounds;
    for (const Chunk& c : chunks) bounds.insert(bounds.end(), {c.header + 4, c.payload + 4});
    for (size_t n : cut_lengths(seed.size(), 10, 12, bounds)) {
        // A cut file is refused, unless it ends just before the preview picture.
        const bool whole = n == chunk("SHOT").header;
        EXPECT_EQ(try_load(Bytes(seed.begin(), seed.begin() + long(n)), "cut at " + std::to_string(n)), whole)
            << "cut at " << n;
    }
}

TEST_F(SnapshotFuzz, ChunkLengths) {
    for (const Chunk& c : chunks) {
        for_each_field_edit(seed, {{c.header + 4, 4, false, c.tag + " length"}},
                            [&](const Bytes& b, const std::string& what) { try_load(b, what); });
    }
    // A length that covers the rest of the file swallows the chunks after it.
    Bytes swallow = seed;
    const Chunk& main = chunk("MAIN");
    set_field(swallow, {main.header + 4, 4, false, ""}, uint32_t(seed.size() - main.payload));
    EXPECT_FALSE(try_load(swallow, "MAIN covers the file"));
}

// A chunk whose payload runs on past its version's layout (random bytes
// added, its length telling of them) holds what no load takes: it is refused
// whole, whatever the bytes.
TEST_F(SnapshotFuzz, PayloadsLongerThanTheirLayout) {
    Rng rng(0x10B6E5);
    for (const Chunk& c : chunks) {
        for (const uint32_t extra : {1u, 2u, 3u, 4u, 8u, 64u}) {
            Bytes b(seed.begin(), seed.begin() + long(c.payload + c.length));
            for (uint32_t i = 0; i < extra; ++i) b.push_back(rng.byte());
            b.insert(b.end(), seed.begin() + long(c.payload + c.length), seed.end());
            set_field(b, {c.header + 4, 4, false, ""}, c.length + extra);
            const std::string what = c.tag + " with " + std::to_string(extra) + " bytes more";
            EXPECT_FALSE(try_load(b, what)) << what;
            if (HasFatalFailure()) return;
        }
    }
}

// The first u32 cells of each payload hold its version, counts and sizes (a
// string's length, a block's unpacked and packed sizes): each gets hostile values.
TEST_F(SnapshotFuzz, ChunkFields) {
    Rng rng(0x5EED5A);
    for (const Chunk& c : chunks) {
        std::vector<Field> fields;
        for (size_t at = 0; at + 4 <= c.length && at < 32; at += 4)
            fields.push_back({c.payload + at, 4, false, c.tag + "+" + std::to_string(at)});
        for_some_field_edits(seed, fields, size_t(fuzz_scale()), rng,
                             [&](const Bytes& b, const std::string& what) { try_load(b, what); });
        if (HasFatalFailure()) return;
    }
}

TEST_F(SnapshotFuzz, ChunkBytes) {
    Rng rng(0xB17E5);
    for (const Chunk& c : chunks) {
        const Bytes payload(seed.begin() + long(c.payload), seed.begin() + long(c.payload + c.length));
        for (int i = 0; i < 6 * fuzz_scale(); ++i) {
            // Edits that keep the payload's length, so the chunks after it stay in place.
            Bytes p = payload;
            for (int e = 0, n = 1 + int(rng.below(3)); e < n && !p.empty(); ++e) {
                const size_t at = rng.below(uint32_t(std::min<size_t>(p.size(), i & 1 ? p.size() : 64)));
                p[at] = rng.below(2) ? uint8_t(p[at] ^ (1 << rng.below(8))) : rng.byte();
            }
            Bytes b = seed;
            std::copy(p.begin(), p.end(), b.begin() + long(c.payload));
            try_load(b, c.tag + " bytes #" + std::to_string(i));
            if (HasFatalFailure()) return;
        }
    }
    EXPECT_GT(accepted, 0) << "some register values are just values";
}

// The disk and TOS files a snapshot names are opened only when they are
// regular files: a FIFO, a device or a folder in their place must not make the
// load wait. Each load runs in a child that an alarm ends if it blocks.
TEST_F(SnapshotFuzz, NamedFilesThatAreNoRegularFile) {
    for (const std::string& victim : {disk, rom}) {
        for (int kind = 0; kind < 3; ++kind) {
            std::filesystem::rename(victim, victim + ".kept");
            if (kind == 0) {
                ASSERT_EQ(::mkfifo(victim.c_str(), 0600), 0);
            }
            if (kind == 1) std::filesystem::create_symlink("/dev/zero", victim);
            if (kind == 2) std::filesystem::create_directory(victim);
            const pid_t child = ::fork();
            if (child == 0) {
                ::alarm(20);
                g_snapshot.SaveOrLoad(seedPath.c_str(), true);
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << victim << " as kind " << kind << ": the load did not return (status " << status << ")";
            std::filesystem::remove(victim);
            std::filesystem::rename(victim + ".kept", victim);
        }
    }
}
