// orvex-cputest: runs MC68000 single-step vector files on the core.
//   orvex-cputest [--verbose] FILE...
//   orvex-cputest [--verbose] --set DIR [--set DIR]...
// With --set, every vector file (*.json.bin) of the first DIR that holds any
// runs, and the run names that set first. Prints "FILE: N passed, N failed,
// N skipped" per file and the totals; exits 1 when any case failed, 2 when a
// file cannot be read or no set holds a vector file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cpu68k/conformance.h"
#include "machine/path_name.h"

namespace {

// The vector files of a folder in name order; none when it is missing.
std::vector<std::string> vector_files(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        if (name.ends_with(".json.bin") && it->is_regular_file(typeError)) out.push_back(it->path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string shown_path(const std::string& dir) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::weakly_canonical(dir, ec);
    return (ec ? std::filesystem::path(dir).lexically_normal() : p).string();
}

// The files of the first set that has any, after saying which set that is.
bool choose_set(const std::vector<std::string>& sets, std::vector<std::string>& files) {
    std::string passed;
    for (const std::string& dir : sets) {
        std::vector<std::string> found = vector_files(dir);
        if (found.empty()) {
            passed += (passed.empty() ? "" : ", ") + shown_path(dir);
            continue;
        }
        std::printf("68000 vector set: %s (%zu files)", shown_path(dir).c_str(), found.size());
        if (!passed.empty()) std::printf("; none in %s", passed.c_str());
        std::printf("\n");
        files.insert(files.end(), found.begin(), found.end());
        return true;
    }
    std::fprintf(stderr, "orvex-cputest: no vector files in %s\n", passed.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    bool verbose = false;
    int shown = 0;
    std::vector<std::string> files, sets;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--verbose") == 0) verbose = true;
        else if (std::strcmp(argv[i], "--set") == 0 && i + 1 < argc) sets.push_back(argv[++i]);
        else files.push_back(argv[i]);
    }
    if (files.empty() && sets.empty()) {
        std::fprintf(stderr, "usage: orvex-cputest [--verbose] FILE...\n"
                             "       orvex-cputest [--verbose] --set DIR [--set DIR]...\n");
        return 2;
    }
    if (!sets.empty() && !choose_set(sets, files)) return 2;
    long passed = 0, failed = 0, skipped = 0;
    for (const std::string& path : files) {
        std::vector<CpuTestCase> cases;
        std::string error;
        if (!cputest_load(path, cases, error)) {
            std::fprintf(stderr, "orvex-cputest: %s\n", error.c_str());
            return 2;
        }
        long p = 0, f = 0, s = 0;
        for (const CpuTestCase& c : cases) {
            const CpuTestResult r = cputest_run(c);
            if (r.verdict == CpuTestVerdict::Pass) ++p;
            else if (r.verdict == CpuTestVerdict::Skip) ++s;
            else {
                ++f;
                if (verbose && shown < 20) {
                    ++shown;
                    std::printf("  FAIL %s: %s\n", c.name.c_str(), r.detail.c_str());
                }
            }
        }
        std::printf("%s: %ld passed, %ld failed, %ld skipped\n", path_file_name(path).c_str(), p, f, s);
        passed += p;
        failed += f;
        skipped += s;
    }
    std::printf("%ld passed, %ld failed, %ld skipped\n", passed, failed, skipped);
    return failed ? 1 : 0;
}
