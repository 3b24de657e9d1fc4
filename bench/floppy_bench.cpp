// Inflate throughput, measured against both the uncompressed and the
// compressed size, on data shaped like disk images. The compressed streams are
// made by Python's zlib at start-up; without python3 a stream of stored blocks
// stands in (and the benchmark says so in its label).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "floppy/crc32.h"
#include "floppy/inflate.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A disk image's kind of content: boot code and FAT tables (short repeats),
// text files, long runs of empty sectors and some noise.
Bytes make_disk_like(size_t size) {
    Bytes d(size);
    // A xorshift generator needs a non-zero seed, as zero would stay zero; this fixed one gives
    // the same data on every run.
    uint64_t x = 0x9E3779B97F4A7C15ULL;
    static const char text[] = "The quick brown floppy jumps over the lazy track. ";
    for (size_t i = 0; i < size; ++i) {
        // Regions of 4096 bytes repeat every 32 KB: 0 to 2 are text, 3 and 4 the fill byte, 5 a
        // counter, 6 and 7 noise. Offset 20480 falls in region 5.
        const size_t region = (i / 4096) % 8;
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        if (region < 3) d[i] = uint8_t(text[(i + region) % (sizeof(text) - 1)]);
        else if (region < 5) d[i] = 0xE5;
        else if (region == 5) d[i] = uint8_t(i / 2);
        else d[i] = uint8_t(x >> 24);
    }
    return d;
}

// A linear congruential generator modulo 2^64; the top byte is taken because the low bits repeat
// after short periods.
Bytes make_random(size_t size) {
    Bytes d(size);
    uint64_t x = 12345;
    for (auto& b : d) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        b = uint8_t(x >> 56);
    }
    return d;
}

// Wraps the input in deflate stored blocks: a byte with the final flag in bit 0 and type 0, the
// length and its complement, low byte first, then the data. 737280 bytes make 11 blocks of 65535
// and a last one of 16395 (0x400B), whose header is 01 0B 40 F4 BF.
Bytes stored_blocks(const Bytes& in) {
    Bytes out;
    // Empty input still enters once and yields a final block of length 0; the break then ends the
    // loop, since the position stays 0.
    for (size_t at = 0; at < in.size() || at == 0;) {
        const size_t n = std::min<size_t>(in.size() - at, 0xFFFF);
        const bool last = at + n >= in.size();
        out.push_back(last ? 1 : 0);
        out.push_back(uint8_t(n));
        out.push_back(uint8_t(n >> 8));
        out.push_back(uint8_t(~n));
        out.push_back(uint8_t(~n >> 8));
        out.insert(out.end(), in.begin() + long(at), in.begin() + long(at + n));
        at += n;
        if (last) break;
    }
    return out;
}

// Set by one failed compression and not cleared again, so the label marks all three cases even if
// just one fell back.
bool g_usedFallback = false;

Bytes compress(const Bytes& in, int level) {
    const auto dir = std::filesystem::temp_directory_path();
    const std::string src = (dir / "orvex-bench-in.bin").string();
    const std::string dst = (dir / "orvex-bench-out.bin").string();
    if (std::FILE* f = std::fopen(src.c_str(), "wb")) {
        std::fwrite(in.data(), 1, in.size(), f);
        std::fclose(f);
    }
    const std::string py = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    // Window bits of -15 make zlib write raw deflate without header or checksum, the format that
    // stored_blocks also produces.
    const std::string cmd = py + " -c \"import sys,zlib; d=open(sys.argv[1],'rb').read(); c=zlib.compressobj(" +
                            std::to_string(level) + ",8,-15); open(sys.argv[2],'wb').write(c.compress(d)+c.flush())\" '" +
                            src + "' '" + dst + "' 2>/dev/null";
    Bytes out;
    if (std::system(cmd.c_str()) == 0) {
        if (std::FILE* f = std::fopen(dst.c_str(), "rb")) {
            uint8_t buf[65536];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
            std::fclose(f);
        }
    }
    std::remove(src.c_str());
    std::remove(dst.c_str());
    // A deflate stream holds at least one block, so empty output means that a step above failed.
    if (out.empty()) {
        g_usedFallback = true;
        return stored_blocks(in);
    }
    return out;
}

struct Case {
    Bytes plain;
    Bytes packed;
};

// The first call builds all three cases, whichever is asked for, and later calls reuse them. Their
// order must match the labels in BM_Inflate.
const Case& disk_case(int which) {
    static const Case cases[] = {
        [] {
            Case c{make_disk_like(737280), {}};
            c.packed = compress(c.plain, 6);
            return c;
        }(),
        [] {
            Case c{make_disk_like(737280), {}};
            c.packed = compress(c.plain, 1);
            return c;
        }(),
        [] {
            Case c{make_random(737280), {}};
            c.packed = compress(c.plain, 6);
            return c;
        }(),
    };
    return cases[which];
}

// Counts the inflated bytes and drops them, so that storing them is not timed; the user pointer
// must be to a size_t.
int count_flush(void* user, const uint8_t*, int32_t count) {
    *static_cast<size_t*>(user) += size_t(count);
    return 0;
}

// Fed in 8 KB chunks, as the ZIP reader feeds it.
void BM_Inflate(benchmark::State& state) {
    const Case& c = disk_case(int(state.range(0)));
    for (auto _ : state) {
        size_t produced = 0;
        InflateState* st = inflate_create(&produced, count_flush, std::malloc, std::free);
        for (size_t at = 0; at < c.packed.size(); at += 8192) {
            const size_t n = std::min<size_t>(8192, c.packed.size() - at);
            inflate_feed(st, c.packed.data() + at, int32_t(n));
        }
        // The check covers the status and the number of bytes, not their content.
        if (inflate_finish(st) != 0 || produced != c.plain.size()) state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(produced);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.plain.size()));
    state.counters["compressed_bytes_per_second"] = benchmark::Counter(
        double(state.iterations()) * double(c.packed.size()), benchmark::Counter::kIsRate);
    state.counters["ratio"] = double(c.plain.size()) / double(c.packed.size());
    static const char* labels[] = {"disk-like, level 6", "disk-like, level 1", "random, level 6"};
    state.SetLabel(std::string(labels[state.range(0)]) + (g_usedFallback ? " (stored blocks: no python3)" : ""));
}
BENCHMARK(BM_Inflate)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Crc32(benchmark::State& state) {
    const Bytes data = make_random(737280);
    uint32_t crc = 0;
    for (auto _ : state) {
        // Each pass restarts from the same value, so all passes do equal work.
        crc = crc32_update(0xFFFFFFFF, data.data(), data.size());
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Crc32)->Unit(benchmark::kMicrosecond);

}  // namespace
