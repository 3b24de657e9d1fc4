// Snapshot files: a sequence of tagged, length-prefixed chunks, each written and
// read by the subsystem that owns its state.
#pragma once

#include <cstdint>
#include <cstdio>

// An open snapshot file. Reads never pass `limit` (the end of the chunk being
// loaded); any short read, overrun or write error sets `error`, which fails the
// chunk.
struct SnapshotFile {
    std::FILE* f = nullptr;
    long limit = 0;
    bool error = false;
};

using ChunkFunction = bool (*)(SnapshotFile& file);

struct ChunkEntry {
    uint32_t tag;
    ChunkFunction load;
    ChunkFunction save;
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
    void RegisterChunk(uint32_t tag, ChunkFunction load, ChunkFunction save);
    const ChunkEntry* FindChunk(uint32_t tag) const;
    bool SaveOrLoad(const char* path, bool load);
    bool LoadPreview(int slot);
    bool LoadSlot(int slot);
    bool SaveSlot(int slot);
    bool EraseSlot(int slot);
    int Count() const { return m_count; }

private:
    bool WriteChunks(std::FILE* f) const;
    bool ReadChunks(std::FILE* f) const;
    ChunkEntry m_chunks[SNAPSHOT_MAX_CHUNKS];
    int m_count = 0;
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

bool snap_load_chunk_shot(SnapshotFile& file);
bool snap_save_chunk_shot(SnapshotFile& file);
