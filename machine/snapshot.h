// Snapshot files: a sequence of tagged, length-prefixed chunks, each written and
// read by the subsystem that owns its state.
#pragma once

#include <cstdint>
#include <cstdio>

// An open snapshot file. Reads never pass `limit` (the end of the chunk being
// loaded); any short read, overrun or write error sets `error`, which fails the
// chunk, and so does a load that stops short of `limit` (the payload is longer
// than its version's layout). A load function that refuses its payload may say
// why in `why`.
struct SnapshotFile {
    std::FILE* f = nullptr;
    long limit = 0;
    bool error = false;
    const char* why = nullptr;
};

using ChunkFunction = bool (*)(SnapshotFile& file);
// Applies what a chunk's load only noted: files to read (a disk, a TOS) and
// state that a replay of the old chunk could not put back exactly. Runs once
// every chunk of the file has loaded. Returns a note for the user about what
// could not be applied, or nullptr.
using ChunkCommit = const char* (*)();

struct ChunkEntry {
    uint32_t tag;
    ChunkFunction load;
    ChunkFunction save;
    ChunkCommit commit;
    bool required;  // a file without it cannot make a whole machine
};

constexpr int SNAPSHOT_MAX_CHUNKS = 32;
constexpr uint32_t SHOT_PICTURE_BYTES = 240000;

constexpr uint32_t chunk_tag(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint8_t(s[3]);
}

class CMemorySnapshot {
public:
    CMemorySnapshot();
    void RegisterChunk(uint32_t tag, ChunkFunction load, ChunkFunction save, ChunkCommit commit = nullptr,
                       bool required = true);
    const ChunkEntry* FindChunk(uint32_t tag) const;
    // A load is checked whole (known chunks, lengths within the file, every
    // required chunk present) before anything changes; a chunk that refuses
    // its payload puts back what the chunks before it changed.
    bool SaveOrLoad(const char* path, bool load);
    bool LoadPreview(int slot);
    bool LoadSlot(int slot);
    bool SaveSlot(int slot);
    bool EraseSlot(int slot);
    int Count() const { return m_count; }
    // Why the last SaveOrLoad failed, "" after a success.
    const char* LastError() const { return m_error; }
    // After a load that succeeded: what it could not restore (a disk or TOS
    // file that is gone), "" when everything was.
    const char* LastNotice() const { return m_notice; }

private:
    bool Save(const char* path);
    bool Load(const char* path);
    bool WriteChunks(std::FILE* f) const;
    bool Scan(std::FILE* f, const char* path);
    bool Apply(std::FILE* f, const char* path, uint32_t& applied);
    void Replay(std::FILE* backup, uint32_t applied) const;
    void Commit(uint32_t applied);
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    ChunkEntry m_chunks[SNAPSHOT_MAX_CHUNKS];
    int m_count = 0;
    char m_error[384] = "";
    char m_notice[768] = "";
};

extern CMemorySnapshot g_snapshot;

const char* snap_slot_path(int slot);

void snap_write_u32(SnapshotFile& file, uint32_t value);
uint32_t snap_read_u32(SnapshotFile& file);
void snap_write_string(SnapshotFile& file, const char* text);
// Copies at most max - 1 characters into dest and always ends it with a zero;
// dest = nullptr skips the string.
void snap_read_string(SnapshotFile& file, char* dest, uint32_t max);
// LZO1X-1 compressed block.
void snap_write_block(SnapshotFile& file, const void* data, uint32_t size);
bool snap_read_block(SnapshotFile& file, void* dest, uint32_t capacity);
// Raw bytes (register images).
void snap_write_bytes(SnapshotFile& file, const void* data, uint32_t size);
bool snap_read_bytes(SnapshotFile& file, void* dest, uint32_t size);
// A chunk's version: true when it lies in first..last, else false with the
// reason in file.why.
bool snap_version_known(SnapshotFile& file, uint32_t version, uint32_t first, uint32_t last);

bool snap_load_chunk_shot(SnapshotFile& file);
bool snap_save_chunk_shot(SnapshotFile& file);
