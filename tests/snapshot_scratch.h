// A snapshot file in a temporary file, for chunk tests: a chunk is written to
// it, then read back as a load would read it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "machine/snapshot.h"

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
