// Snapshot files: tagged, length-prefixed chunks in registration order.
//
// Everything read from a snapshot is outside input: every read is bounded by
// the chunk's stated length and by the file's size, blocks decompress with the
// checked LZO decoder, and a save is written to a temporary file that replaces
// the old snapshot only once it was written whole.
#include "machine/snapshot.h"

#include <lzo/lzo1x.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "media/media.h"

CMemorySnapshot g_snapshot;

namespace {

bool g_lzoReady = false;
// The compressor's work memory, sized by the library for this host.
alignas(16) unsigned char g_lzoWorkMem[LZO1X_1_MEM_COMPRESS];

long file_size(std::FILE* f) {
    const long here = std::ftell(f);
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    return size;
}

// Bytes the current chunk still allows to be read.
long readable(SnapshotFile& file) {
    const long here = std::ftell(file.f);
    return here < 0 || here > file.limit ? 0 : file.limit - here;
}

bool read_exact(SnapshotFile& file, void* dest, size_t n) {
    if (file.error) return false;
    if (long(n) > readable(file) || std::fread(dest, 1, n, file.f) != n) {
        file.error = true;
        return false;
    }
    return true;
}

void write_exact(SnapshotFile& file, const void* data, size_t n) {
    if (n && std::fwrite(data, 1, n, file.f) != n) file.error = true;
}

constexpr uint32_t TAG_SHOT = chunk_tag("SHOT");

}  // namespace

CMemorySnapshot::CMemorySnapshot() { g_lzoReady = lzo_init() == LZO_E_OK; }

void CMemorySnapshot::RegisterChunk(uint32_t tag, ChunkFunction load, ChunkFunction save) {
    if (m_count >= SNAPSHOT_MAX_CHUNKS) return;
    m_chunks[m_count++] = {tag, load, save};
}

const ChunkEntry* CMemorySnapshot::FindChunk(uint32_t tag) const {
    for (int i = 0; i < m_count; ++i)
        if (m_chunks[i].tag == tag) return &m_chunks[i];
    return nullptr;
}

bool CMemorySnapshot::WriteChunks(std::FILE* f) const {
    SnapshotFile file;
    file.f = f;
    file.limit = 0x7FFFFFFF;
    for (int i = 0; i < m_count; ++i) {
        const ChunkEntry& c = m_chunks[i];
        const uint8_t tag[4] = {uint8_t(c.tag >> 24), uint8_t(c.tag >> 16), uint8_t(c.tag >> 8), uint8_t(c.tag)};
        write_exact(file, tag, 4);
        snap_write_u32(file, 0);
        const long p = std::ftell(f);
        if (!c.save(file) || file.error) return false;
        const long e = std::ftell(f);
        if (p < 0 || e < p || std::fseek(f, p - 4, SEEK_SET) != 0) return false;
        snap_write_u32(file, uint32_t(e - p));
        if (std::fseek(f, e, SEEK_SET) != 0 || file.error) return false;
    }
    return true;
}

bool CMemorySnapshot::ReadChunks(std::FILE* f) const {
    SnapshotFile file;
    file.f = f;
    const long size = file_size(f);
    if (size < 0) return false;
    for (;;) {
        uint8_t tag[4];
        const size_t got = std::fread(tag, 1, 4, f);
        if (got == 0) return true;  // the file ends between chunks
        file.limit = size;
        file.error = false;
        const uint32_t length = snap_read_u32(file);
        const long start = std::ftell(f);
        if (got < 4 || file.error || start < 0 || length > uint32_t(size - start)) return false;
        const ChunkEntry* c = FindChunk(uint32_t(tag[0]) << 24 | uint32_t(tag[1]) << 16 | uint32_t(tag[2]) << 8 | tag[3]);
        if (!c) return false;
        // A load function reads only its own payload; the next chunk starts
        // where the stated length ends.
        file.limit = start + long(length);
        if (!c->load(file) || file.error || std::fseek(f, file.limit, SEEK_SET) != 0) return false;
    }
}

bool CMemorySnapshot::SaveOrLoad(const char* path, bool load) {
    if (!g_lzoReady) return false;
    if (!load) {
        const std::string temp = std::string(path) + ".tmp";
        std::FILE* f = std::fopen(temp.c_str(), "wb+");
        if (!f) return false;
        bool ok = WriteChunks(f);
        ok = std::fclose(f) == 0 && ok;
        if (!ok || std::rename(temp.c_str(), path) != 0) {
            std::remove(temp.c_str());
            return false;
        }
        return true;
    }

    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    // A file that fails part-way must leave the machine as it was: keep the
    // current state aside and put it back on failure.
    std::FILE* backup = std::tmpfile();
    if (!backup || !WriteChunks(backup)) {
        if (backup) std::fclose(backup);
        std::fclose(f);
        return false;
    }
    const bool ok = ReadChunks(f);
    std::fclose(f);
    if (!ok) {
        std::rewind(backup);
        ReadChunks(backup);
    }
    std::fclose(backup);
    return ok;
}

bool CMemorySnapshot::LoadPreview(int slot) {
    SnapshotFile file;
    file.f = std::fopen(snap_slot_path(slot), "rb");
    if (!file.f) return false;
    const long size = file_size(file.f);
    bool found = false;
    while (size >= 0) {
        uint8_t tag[4];
        if (std::fread(tag, 1, 4, file.f) != 4) break;
        file.limit = size;
        file.error = false;
        const uint32_t length = snap_read_u32(file);
        const long start = std::ftell(file.f);
        if (file.error || start < 0 || length > uint32_t(size - start)) break;
        const uint32_t t = uint32_t(tag[0]) << 24 | uint32_t(tag[1]) << 16 | uint32_t(tag[2]) << 8 | tag[3];
        if (t == TAG_SHOT) {
            file.limit = start + long(length);
            const ChunkEntry* c = FindChunk(TAG_SHOT);
            if (c) found = c->load(file);
            break;
        }
        if (std::fseek(file.f, start + long(length), SEEK_SET) != 0) break;
    }
    std::fclose(file.f);
    return found;
}

bool CMemorySnapshot::LoadSlot(int slot) { return SaveOrLoad(snap_slot_path(slot), true); }
bool CMemorySnapshot::SaveSlot(int slot) { return SaveOrLoad(snap_slot_path(slot), false); }
bool CMemorySnapshot::EraseSlot(int slot) { return std::remove(snap_slot_path(slot)) == 0; }

const char* snap_slot_path(int slot) {
    static char path[64];
    std::snprintf(path, sizeof path, "MemoryShot/OrvexMemoryShot_%d.Orvex", slot + 1);
    return path;
}

// ---- helpers ------------------------------------------------------------------

void snap_write_u32(SnapshotFile& file, uint32_t value) {
    const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    write_exact(file, b, 4);
}

uint32_t snap_read_u32(SnapshotFile& file) {
    uint8_t b[4];
    if (!read_exact(file, b, 4)) return 0;
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void snap_write_string(SnapshotFile& file, const char* text) {
    const size_t n = std::strlen(text) + 1;
    snap_write_u32(file, uint32_t(n));
    write_exact(file, text, n);
}

void snap_read_string(SnapshotFile& file, char* dest, uint32_t max) {
    const uint32_t n = snap_read_u32(file);
    if (dest && max) dest[0] = 0;
    if (file.error) return;
    if (long(n) > readable(file)) {
        file.error = true;
        return;
    }
    uint32_t kept = 0;
    char chunk[256];
    for (uint32_t done = 0; done < n;) {
        const uint32_t part = std::min<uint32_t>(n - done, sizeof chunk);
        if (!read_exact(file, chunk, part)) return;
        for (uint32_t i = 0; i < part && dest && kept + 1 < max; ++i) dest[kept++] = chunk[i];
        done += part;
    }
    if (dest && max) dest[std::min(kept, max - 1)] = 0;
}

void snap_write_bytes(SnapshotFile& file, const void* data, uint32_t size) { write_exact(file, data, size); }
bool snap_read_bytes(SnapshotFile& file, void* dest, uint32_t size) { return read_exact(file, dest, size); }

void snap_write_block(SnapshotFile& file, const void* data, uint32_t size) {
    // LZO's worst case for incompressible input.
    const size_t room = size_t(size) + size / 16 + 64 + 3;
    std::unique_ptr<unsigned char[]> packed(new (std::nothrow) unsigned char[room]);
    lzo_uint packedSize = room;
    if (!packed || lzo1x_1_compress(static_cast<const unsigned char*>(data), size, packed.get(), &packedSize,
                                    g_lzoWorkMem) != LZO_E_OK) {
        file.error = true;
        return;
    }
    snap_write_u32(file, size);
    snap_write_u32(file, uint32_t(packedSize));
    write_exact(file, packed.get(), packedSize);
}

bool snap_read_block(SnapshotFile& file, void* dest, uint32_t capacity) {
    const uint32_t size = snap_read_u32(file);
    const uint32_t packedSize = snap_read_u32(file);
    if (file.error) return false;
    if (size > capacity || long(packedSize) > readable(file)) {
        file.error = true;
        return false;
    }
    std::unique_ptr<unsigned char[]> packed(new (std::nothrow) unsigned char[packedSize ? packedSize : 1]);
    if (!packed || !read_exact(file, packed.get(), packedSize)) {
        file.error = true;
        return false;
    }
    lzo_uint out = capacity;
    const int r = lzo1x_decompress_safe(packed.get(), packedSize, static_cast<unsigned char*>(dest), &out, nullptr);
    return r == LZO_E_OK && out == size;
}

bool snap_save_chunk_shot(SnapshotFile& file) {
    snap_write_u32(file, 1);
    snap_write_block(file, g_shotCapture, SHOT_PICTURE_BYTES);
    return !file.error;
}

bool snap_load_chunk_shot(SnapshotFile& file) {
    snap_read_u32(file);
    snap_read_block(file, g_shotPreview, SHOT_PICTURE_BYTES);
    return !file.error;
}
