// orvex-mkdisk: builds a floppy image with one of our boot sectors.
//   orvex-mkdisk [--boot FILE] [--sides 1|2] [--tracks N] [--sectors N] [--msa] [--force] OUT
// The boot sector's parameter block takes the geometry, the FATs get their
// media bytes, and with --boot the checksum word makes the sector executable
// (its 256 big-endian words add up to 0x1234). --msa writes an MSA image with
// every track stored unpacked. A new disk never takes the place of anything
// at OUT (a user's disk, a source file named by a slip) unless --force says
// so; then OUT is written as every output is.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/input_file.h"
#include "machine/output_file.h"

namespace {

constexpr char USAGE[] =
    "usage: orvex-mkdisk [--boot FILE] [--sides N] [--tracks N] [--sectors N] [--msa] [--force] OUT\n";
constexpr char HELP[] =
    "Makes a new, empty FAT12 floppy image OUT: raw ST, or MSA with --msa; 2 sides,\n"
    "80 tracks and 9 sectors unless given (1-2 sides, 1-84 tracks, 9-11 sectors).\n"
    "  --boot FILE  puts the boot program FILE (at most 510 bytes) into the boot\n"
    "               sector, made executable\n"
    "  --force      replaces what OUT names; without it a name that already holds\n"
    "               anything (a file, a link, a FIFO, a folder) is refused and\n"
    "               nothing is written\n"
    "Exits with 0 when the image is written, else with 2, saying why.\n";

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "orvex-mkdisk: %s\n", message.c_str());
    std::exit(2);
}

void put_le16(uint8_t* p, unsigned v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put_be16(std::vector<uint8_t>& out, unsigned v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// Why a new disk was not made at `out`, which holds something already: what
// --force would do there, by the rules every output follows, or why those
// refuse it too.
std::string taken_problem(const std::string& out) {
    if (const char* refusal = output_look(out.c_str()).refusal) return "cannot write " + out + ": " + refusal;
    struct stat st {};
    const bool special = ::stat(out.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    if (special)
        return out + " already exists and is a " + (S_ISFIFO(st.st_mode) ? "FIFO" : "device") +
               "; nothing was written (--force writes the image into it)";
    return out + " already exists; nothing was written (--force replaces it)";
}

}  // namespace

int main(int argc, char** argv) {
    output_ignore_write_signals();
    std::string boot, out;
    int sides = 2, tracks = 80, sectors = 9;
    bool msa = false, force = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto number = [&](int lo, int hi) {
            if (i + 1 >= argc) fail("missing value after " + a);
            const int v = std::atoi(argv[++i]);
            if (v < lo || v > hi) fail(a + " out of range");
            return v;
        };
        if (a == "--boot") {
            if (i + 1 >= argc) fail("missing value after --boot");
            boot = argv[++i];
        } else if (a == "--sides") sides = number(1, 2);
        else if (a == "--tracks") tracks = number(1, 84);
        else if (a == "--sectors") sectors = number(9, 11);
        else if (a == "--msa") msa = true;
        else if (a == "--force") force = true;
        else if (a == "--help" || a == "-h") {
            std::fputs(USAGE, stdout);
            std::fputs(HELP, stdout);
            std::exit(0);
        }
        else if (out.empty() && a[0] != '-') out = a;
        else fail("unknown argument " + a);
    }
    if (out.empty()) {
        std::fputs(USAGE, stderr);
        std::exit(2);
    }

    const size_t total = size_t(sides) * tracks * sectors;
    std::vector<uint8_t> image(total * 512, 0);
    uint8_t* bs = image.data();
    if (!boot.empty()) {
        const char* why = nullptr;
        std::FILE* f = open_input_file(boot.c_str(), "rb", &why);
        if (!f) fail("cannot read " + boot + ": " + why);
        const size_t n = std::fread(bs, 1, 512, f);
        std::fclose(f);
        if (n > 510) fail(boot + " leaves no room for the checksum word");
    } else {
        bs[0] = 0x60;
        bs[1] = 0x1C;
    }
    // Parameter block: 512-byte sectors, 2 per cluster, 1 reserved, 2 FATs of 5 sectors.
    put_le16(bs + 11, 512);
    bs[13] = 2;
    put_le16(bs + 14, 1);
    bs[16] = 2;
    put_le16(bs + 17, 112);
    put_le16(bs + 19, unsigned(total));
    bs[21] = sides == 2 ? 0xF9 : 0xF8;
    put_le16(bs + 22, 5);
    put_le16(bs + 24, unsigned(sectors));
    put_le16(bs + 26, unsigned(sides));
    for (int fat = 0; fat < 2; ++fat) {
        uint8_t* p = image.data() + (1 + 5 * fat) * 512;
        p[0] = bs[21];
        p[1] = 0xFF;
        p[2] = 0xFF;
    }
    unsigned sum = 0;
    for (int i = 0; i < 255; ++i) sum += unsigned(bs[2 * i]) << 8 | bs[2 * i + 1];
    unsigned check = boot.empty() ? 0 : (0x1234 - sum) & 0xFFFF;
    if (boot.empty() && ((sum + check) & 0xFFFF) == 0x1234) check ^= 1;  // a blank disk is not executable
    bs[510] = uint8_t(check >> 8);
    bs[511] = uint8_t(check);

    std::vector<uint8_t> file;
    if (msa) {
        put_be16(file, 0x0E0F);
        put_be16(file, unsigned(sectors));
        put_be16(file, unsigned(sides - 1));
        put_be16(file, 0);
        put_be16(file, unsigned(tracks - 1));
        const size_t trackBytes = size_t(sectors) * 512;
        for (int t = 0; t < tracks; ++t)
            for (int s = 0; s < sides; ++s) {
                put_be16(file, unsigned(trackBytes));
                const uint8_t* src = image.data() + (size_t(t) * sides + s) * trackBytes;
                file.insert(file.end(), src, src + trackBytes);
            }
    } else {
        file = std::move(image);
    }
    OutputFile f;
    const char* why = nullptr;
    // Without --force the name must be free at the look and still at the
    // rename: whatever holds it meanwhile stays as it is.
    if (!output_file_open(f, out.c_str(), force ? 0u : unsigned(OUTPUT_NEW_NAME), &why) ||
        !output_file_commit(f, std::fwrite(file.data(), 1, file.size(), f.file) == file.size(), &why))
        fail(f.taken ? taken_problem(out) : "cannot write " + out + ": " + why);
    // What a replaced file did not take along.
    if (f.otherNames)
        std::fprintf(stderr, "orvex-mkdisk: the other names (hard links) of %s keep the earlier content\n",
                     out.c_str());
    const std::string owner = output_owner_note(f);
    if (!owner.empty())
        std::fprintf(stderr, "orvex-mkdisk: %s was replaced by a new file: %s\n", out.c_str(), owner.c_str());
    return 0;
}
