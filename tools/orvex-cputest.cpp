// orvex-cputest: runs MC68000 single-step vector files on the core.
//   orvex-cputest [--verbose] FILE...
// Prints "FILE: N passed, N failed, N skipped" per file and the totals; exits 1
// when any case failed, 2 when a file cannot be read.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cpu68k/conformance.h"

int main(int argc, char** argv) {
    bool verbose = false;
    int shown = 0;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--verbose") == 0) verbose = true;
        else files.push_back(argv[i]);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: orvex-cputest [--verbose] FILE...\n");
        return 2;
    }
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
        const char* base = std::strrchr(path.c_str(), '/');
        std::printf("%s: %ld passed, %ld failed, %ld skipped\n", base ? base + 1 : path.c_str(), p, f, s);
        passed += p;
        failed += f;
        skipped += s;
    }
    std::printf("%ld passed, %ld failed, %ld skipped\n", passed, failed, skipped);
    return failed ? 1 : 0;
}
