// Snapshot files: tagged, length-prefixed chunks in registration order.
//
// Everything read from a snapshot is outside input: every read is bounded by
// the chunk's stated length and by the file's size, blocks decompress with the
// checked LZO decoder, and a save is written to a temporary file that replaces
// the old snapshot only once it was written whole.
#include "machine/snapshot.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "machine/input_file.h"
#include "media/media.h"
#include "machine/output_file.h"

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

// A tag as text for messages ("IT! ", or the bytes' codes when not printable).
struct TagName {
    char text[20];
};
TagName tag_name(uint32_t tag) {
    TagName n{};
    bool printable = true;
    for (int i = 0; i < 4; ++i) printable = printable && std::isprint(int((tag >> (24 - 8 * i)) & 0xFF));
    if (printable)
        std::snprintf(n.text, sizeof n.text, "%c%c%c%c", char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag));
    else
        std::snprintf(n.text, sizeof n.text, "0x%08X", tag);
    return n;
}

struct ChunkHeader {
    uint32_t tag;
    uint32_t length;
    char name[20];
};

// The 8-byte header of the chunk at `at`; false when the file ends inside it.
bool read_header(std::FILE* f, long at, long size, ChunkHeader& h) {
    uint8_t b[8];
    if (size - at < 8 || std::fseek(f, at, SEEK_SET) != 0 || std::fread(b, 1, 8, f) != 8) return false;
    h.tag = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    h.length = uint32_t(b[4]) | uint32_t(b[5]) << 8 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 24;
    std::memcpy(h.name, tag_name(h.tag).text, sizeof h.name);
    return true;
}

}  // namespace

CMemorySnapshot::CMemorySnapshot() { g_lzoReady = lzo_init() == LZO_E_OK; }

void CMemorySnapshot::RegisterChunk(uint32_t tag, ChunkFunction load, ChunkFunction save, ChunkCommit commit,
                                    bool required, ChunkVerify verify) {
    if (m_count >= SNAPSHOT_MAX_CHUNKS) return;
    m_chunks[m_count++] = {tag, load, save, commit, required, verify};
}

const ChunkEntry* CMemorySnapshot::FindChunk(uint32_t tag) const {
    for (int i = 0; i < m_count; ++i)
        if (m_chunks[i].tag == tag) return &m_chunks[i];
    return nullptr;
}

bool CMemorySnapshot::Fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_error, sizeof m_error, format, args);
    va_end(args);
    return false;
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

// The whole file's layout before anything is applied: every chunk known and
// within the file, and every chunk a machine needs present.
bool CMemorySnapshot::Scan(std::FILE* f, const char* path) {
    const long size = file_size(f);
    if (size < 0) return Fail("cannot read the snapshot %s", path);
    if (size == 0) return Fail("the snapshot %s is empty", path);
    uint32_t seen = 0;
    for (long at = 0; at < size;) {
        ChunkHeader h;
        if (!read_header(f, at, size, h)) return Fail("the snapshot %s ends inside a chunk header at byte %ld", path, at);
        const ChunkEntry* c = FindChunk(h.tag);
        if (!c) return Fail("the snapshot %s has an unknown chunk \"%s\" at byte %ld", path, h.name, at);
        if (h.length > uint32_t(size - at - 8))
            return Fail("the snapshot %s is cut short: its %s chunk at byte %ld holds %u bytes, the file only %ld more",
                        path, h.name, at, h.length, size - at - 8);
        seen |= 1u << (c - m_chunks);
        at += 8 + long(h.length);
    }
    std::string missing;
    for (int i = 0; i < m_count; ++i) {
        if (!m_chunks[i].required || (seen & (1u << i))) continue;
        if (!missing.empty()) missing += ", ";
        missing += tag_name(m_chunks[i].tag).text;
    }
    if (!missing.empty()) return Fail("the snapshot %s lacks chunks a machine needs: %s", path, missing.c_str());
    return true;
}

// Loads the chunks in file order; `applied` gets a bit for each chunk whose
// load was called.
bool CMemorySnapshot::Apply(std::FILE* f, const char* path, uint32_t& applied) {
    SnapshotFile file;
    file.f = f;
    const long size = file_size(f);
    for (long at = 0; at < size;) {
        ChunkHeader h;
        const ChunkEntry* c = read_header(f, at, size, h) ? FindChunk(h.tag) : nullptr;
        if (!c) return Fail("the snapshot %s changed while it was read", path);
        file.limit = at + 8 + long(h.length);
        file.error = false;
        file.why = nullptr;
        // A chunk that refuses its payload may have changed part of its state
        // (the RAM) before it found the fault: it is put back with the others.
        applied |= 1u << (c - m_chunks);
        // A load function reads only its own payload; the next chunk starts
        // where the stated length ends.
        if (!c->load(file) || file.error) {
            const char* why = file.why ? file.why : file.error ? "its payload is cut short" : "its values cannot be used";
            return Fail("the snapshot %s cannot be loaded: its %s chunk is refused: %s", path, h.name, why);
        }
        // Bytes a load left unread are state it did not take: the payload is
        // of another layout than its version says.
        const long unread = file.limit - std::ftell(f);
        if (unread != 0)
            return Fail("the snapshot %s cannot be loaded: its %s chunk is refused: it is %ld %s longer than its "
                        "version's layout",
                        path, h.name, unread, unread == 1 ? "byte" : "bytes");
        at = file.limit;
        if (std::fseek(f, at, SEEK_SET) != 0) return Fail("cannot read the snapshot %s", path);
    }
    return true;
}

// Puts back, from the state kept aside, what the chunks of a failed load
// changed. The picture is put back by the caller.
void CMemorySnapshot::Replay(std::FILE* backup, uint32_t applied) const {
    const long size = file_size(backup);
    SnapshotFile file;
    file.f = backup;
    for (long at = 0; at < size;) {
        ChunkHeader h;
        if (!read_header(backup, at, size, h)) return;
        const ChunkEntry* c = FindChunk(h.tag);
        file.limit = at + 8 + long(h.length);
        file.error = false;
        if (c && h.tag != TAG_SHOT && (applied & (1u << (c - m_chunks)))) c->load(file);
        at = file.limit;
        if (std::fseek(backup, at, SEEK_SET) != 0) return;
    }
}

bool CMemorySnapshot::Verify(const char* path, uint32_t applied) {
    for (int i = 0; i < m_count; ++i) {
        if (!(applied & (1u << i)) || !m_chunks[i].verify) continue;
        if (const char* why = m_chunks[i].verify()) return Fail("the snapshot %s cannot be loaded: %s", path, why);
    }
    return true;
}

void CMemorySnapshot::Commit(uint32_t applied) {
    for (int i = 0; i < m_count; ++i) {
        if (!(applied & (1u << i)) || !m_chunks[i].commit) continue;
        const char* note = m_chunks[i].commit();
        if (!note || !*note) continue;
        const size_t used = std::strlen(m_notice);
        std::snprintf(m_notice + used, sizeof m_notice - used, "%s%s", used ? "\n" : "", note);
    }
}

bool CMemorySnapshot::Save(const char* path, WalkRule rule) {
    // A temporary file replaces a regular one once complete; a link stays and
    // a device is written in place (see output_file.h).
    OutputFile& out = m_lastSave;
    const char* why = nullptr;
    const unsigned flags = SNAPSHOT_OUTPUT_FLAGS | (walk_keeps_own_place(rule) ? unsigned(OUTPUT_OWN_PLACE) : 0u);
    if (!output_file_open(out, path, flags, &why))
        return Fail("cannot write the snapshot %s: %s", path, why);
    errno = 0;
    const bool ok = WriteChunks(out.file);
    if (!output_file_commit(out, ok, &why)) return Fail("cannot write the snapshot %s: %s", path, why);
    return true;
}

bool CMemorySnapshot::Load(const char* path, WalkRule rule) {
    const char* why = nullptr;
    std::FILE* f = open_input_file(path, "rb", &why, rule);
    if (!f) return Fail("cannot open the snapshot %s: %s", path, why);
    if (!Scan(f, path) || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return false;
    }
    // A chunk may still refuse its payload; what the chunks before it changed
    // is then put back from this copy of the present state.
    std::FILE* backup = std::tmpfile();
    std::unique_ptr<uint8_t[]> preview(new (std::nothrow) uint8_t[sizeof g_shotPreview]);
    if (!backup || !preview || !WriteChunks(backup)) {
        if (backup) std::fclose(backup);
        std::fclose(f);
        return Fail("cannot keep the present state aside to load the snapshot %s", path);
    }
    std::memcpy(preview.get(), g_shotPreview, sizeof g_shotPreview);
    uint32_t applied = 0;
    const bool ok = Apply(f, path, applied) && Verify(path, applied);
    std::fclose(f);
    if (ok) {
        Commit(applied);
    } else {
        Replay(backup, applied);
        std::memcpy(g_shotPreview, preview.get(), sizeof g_shotPreview);
    }
    std::fclose(backup);
    return ok;
}

bool CMemorySnapshot::SaveOrLoad(const char* path, bool load, WalkRule rule) {
    m_error[0] = 0;
    m_notice[0] = 0;
    if (!path || !*path) return Fail("no snapshot file name");
    if (!g_lzoReady) return Fail("the LZO compressor did not start");
    return load ? Load(path, rule) : Save(path, rule);
}

bool CMemorySnapshot::LoadPreview(int slot) {
    SnapshotFile file;
    file.f = open_input_file(snap_slot_path(slot), "rb", nullptr, WALK_OWN_PLACE);
    if (!file.f) return false;
    const long size = file_size(file.f);
    bool found = false;
    for (long at = 0; size >= 0 && at < size;) {
        ChunkHeader h;
        if (!read_header(file.f, at, size, h) || h.length > uint32_t(size - at - 8)) break;
        file.limit = at + 8 + long(h.length);
        if (h.tag == TAG_SHOT) {
            const ChunkEntry* c = FindChunk(TAG_SHOT);
            if (c) found = c->load(file);
            break;
        }
        at = file.limit;
        if (std::fseek(file.f, at, SEEK_SET) != 0) break;
    }
    std::fclose(file.f);
    return found;
}

bool CMemorySnapshot::LoadSlot(int slot) { return SaveOrLoad(snap_slot_path(slot), true, WALK_OWN_PLACE); }
bool CMemorySnapshot::SaveSlot(int slot) { return SaveOrLoad(snap_slot_path(slot), false, WALK_OWN_PLACE); }
bool CMemorySnapshot::EraseSlot(int slot) {
    m_error[0] = 0;
    const char* path = snap_slot_path(slot);
    const char* why = nullptr;
    if (!folder_walk_remove(path, &why, WALK_OWN_PLACE)) return Fail("cannot remove the snapshot %s: %s", path, why);
    return true;
}

const char* snap_slot_path(int slot) {
    static char path[64];
    std::snprintf(path, sizeof path, "MemoryShot/OrvexMemoryShot_%d.Orvex", slot + 1);
    return path;
}

std::string snap_sentence(const char* reason) {
    std::string text = reason ? reason : "";
    if (!text.empty()) text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    return text + ".";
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

bool snap_version_known(SnapshotFile& file, uint32_t version, uint32_t first, uint32_t last) {
    if (version >= first && version <= last) return true;
    file.why = version > last ? SNAP_LATER_VERSION : SNAP_UNKNOWN_VERSION;
    return false;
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

namespace {

// Reads a block into at most `capacity` bytes of `dest`, its stated size into
// `size`; true when it unpacked to that size. A stated size past the capacity
// is read no further.
bool unpack_block(SnapshotFile& file, void* dest, uint32_t capacity, uint32_t& size) {
    size = snap_read_u32(file);
    const uint32_t packedSize = snap_read_u32(file);
    if (file.error || size > capacity) return false;
    if (long(packedSize) > readable(file)) {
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

}  // namespace

bool snap_read_block(SnapshotFile& file, void* dest, uint32_t capacity) {
    uint32_t size = 0;
    if (unpack_block(file, dest, capacity, size)) return true;
    if (size > capacity) file.error = true;
    return false;
}

bool snap_save_chunk_shot(SnapshotFile& file) {
    snap_write_u32(file, 1);
    snap_write_block(file, g_shotCapture, SHOT_PICTURE_BYTES);
    return !file.error;
}

bool snap_load_chunk_shot(SnapshotFile& file) {
    const uint32_t version = snap_read_u32(file);
    if (file.error || !snap_version_known(file, version, 1, 1)) return false;
    snap_read_block(file, g_shotPreview, SHOT_PICTURE_BYTES);
    return !file.error;
}

// ---- chunk layouts ------------------------------------------------------------

namespace {

bool scalar(SnapType t) { return t == SnapType::BOOL || t == SnapType::U8 || t == SnapType::I32 || t == SnapType::U32; }

size_t element_bytes(SnapType t) { return t == SnapType::BOOL ? sizeof(bool) : t == SnapType::U8 ? 1 : 4; }

size_t item_bytes(const SnapField& f) { return f.itemBytes; }

// Bytes are written as they are, any other item as u32 words.
bool byte_items(const SnapField& f) { return f.itemBytes == 1; }

// The bytes a field's cells take in memory, and so in the stage: a list keeps
// its count, then room for every item.
size_t cell_bytes(const SnapField& f) {
    if (scalar(f.type)) return element_bytes(f.type) * f.count;
    if (f.type == SnapType::BYTES || f.type == SnapType::STRING) return f.count;
    if (f.type == SnapType::LIST) return 4 + item_bytes(f) * f.count;
    return 0;
}

uint32_t get_element(SnapType t, const void* cells, uint32_t i) {
    switch (t) {
    case SnapType::BOOL: return static_cast<const bool*>(cells)[i];
    case SnapType::U8: return static_cast<const uint8_t*>(cells)[i];
    case SnapType::I32: return uint32_t(static_cast<const int32_t*>(cells)[i]);
    default: return static_cast<const uint32_t*>(cells)[i];
    }
}

void put_element(SnapType t, void* cells, uint32_t i, uint32_t v) {
    switch (t) {
    case SnapType::BOOL: static_cast<bool*>(cells)[i] = v != 0; break;
    case SnapType::U8: static_cast<uint8_t*>(cells)[i] = uint8_t(v); break;
    case SnapType::I32: static_cast<int32_t*>(cells)[i] = int32_t(v); break;
    default: static_cast<uint32_t*>(cells)[i] = v; break;
    }
}

// A list's items in the stage or its cells follow its count; its count is
// never taken past its room.
uint32_t list_count(const SnapField& f, const void* count) {
    uint32_t n;
    std::memcpy(&n, count, 4);
    return std::min(n, f.count);
}

// Sets a field's cells from the stage; a list's whole room, so that no item
// of the machine before the load stays behind its count.
void apply_cells(const SnapField& f, const uint8_t* staged) {
    if (f.type == SnapType::LIST) {
        *f.listCount = list_count(f, staged);
        std::memcpy(f.cell, staged + 4, size_t(f.count) * item_bytes(f));
        return;
    }
    if (const size_t n = cell_bytes(f)) std::memcpy(f.cell, staged, n);
}

void write_text(SnapshotFile& file, const char* text, size_t room) {
    const size_t n = strnlen(text, room ? room - 1 : 0);
    snap_write_u32(file, uint32_t(n + 1));
    write_exact(file, text, n);
    const char end = 0;
    write_exact(file, &end, 1);
}

// A list's items of `size` bytes as the file holds them: bytes as they are,
// any other item as little-endian u32 words.
void list_to_file(const SnapField& f, const uint8_t* items, size_t size, uint8_t* out) {
    if (byte_items(f)) {
        if (size) std::memcpy(out, items, size);
        return;
    }
    for (size_t w = 0; w < size / 4; ++w) {
        uint32_t v;
        std::memcpy(&v, items + 4 * w, 4);
        for (int b = 0; b < 4; ++b) out[4 * w + size_t(b)] = uint8_t(v >> (8 * b));
    }
}

void list_from_file(const SnapField& f, const uint8_t* in, size_t size, uint8_t* items) {
    if (byte_items(f)) {
        if (size) std::memcpy(items, in, size);
        return;
    }
    for (size_t w = 0; w < size / 4; ++w) {
        const uint8_t* b = in + 4 * w;
        const uint32_t v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        std::memcpy(items + 4 * w, &v, 4);
    }
}

// A list's items in the file's order; never empty, so that a list of no
// items has a place to be read into and written from.
std::vector<uint8_t> list_buffer(size_t size) { return std::vector<uint8_t>(std::max<size_t>(size, 1)); }

// A packed block that must unpack to exactly `bytes` bytes.
void read_packed(SnapshotFile& file, void* dest, uint32_t bytes) {
    uint32_t size = 0;
    if ((unpack_block(file, dest, bytes, size) && size == bytes) || file.error) return;
    file.why = "a packed block does not unpack to the bytes its place holds";
    file.error = true;
}

void write_field(SnapshotFile& file, const SnapField& f) {
    switch (f.type) {
    case SnapType::BYTES:
        if (f.pack)
            snap_write_block(file, f.cell, f.count);
        else
            snap_write_bytes(file, f.cell, f.count);
        break;
    case SnapType::STRING: write_text(file, static_cast<const char*>(f.cell), f.count); break;
    case SnapType::RETIRED:
        for (uint32_t i = 0; i < f.count; ++i) snap_write_u32(file, f.retired);
        break;
    case SnapType::LIST: {
        const uint32_t n = list_count(f, f.listCount);
        snap_write_u32(file, n);
        const size_t size = size_t(n) * item_bytes(f);
        std::vector<uint8_t> bytes = list_buffer(size);
        list_to_file(f, static_cast<const uint8_t*>(f.cell), size, bytes.data());
        if (f.pack)
            snap_write_block(file, bytes.data(), uint32_t(size));
        else
            snap_write_bytes(file, bytes.data(), uint32_t(size));
        break;
    }
    case SnapType::PART: break;
    default:
        for (uint32_t i = 0; i < f.count; ++i) {
            const uint32_t v = get_element(f.type, f.cell, i) & f.savedBits;
            if (f.width == 1) {
                const uint8_t b = uint8_t(v);
                write_exact(file, &b, 1);
            } else {
                snap_write_u32(file, v);
            }
        }
    }
}

void save_layout(SnapshotFile& file, const SnapLayout& layout, uint32_t version) {
    for (uint32_t i = 0; i < layout.count; ++i) {
        const SnapField& f = layout.fields[i];
        if (f.type == SnapType::PART)
            save_layout(file, *f.part, version);
        else if (f.in(version))
            write_field(file, f);
    }
}

// The reason a value of the field is refused, or nullptr.
const char* refusal(const SnapField& f, int64_t v) {
    if (v > f.high) return f.whyAbove ? f.whyAbove : f.why;
    if (v < f.low || (f.valid && !f.valid(v))) return f.why;
    return nullptr;
}

// Reads one field into the stage; `fault` takes the first value refused. A
// list whose count passes its room stops the read: what follows cannot be
// told apart.
void read_field(SnapshotFile& file, const SnapField& f, uint8_t* staged, const char*& fault) {
    auto note = [&](const char* why) {
        if (!fault) fault = why;
    };
    switch (f.type) {
    case SnapType::BYTES:
        if (f.pack)
            read_packed(file, staged, f.count);
        else
            snap_read_bytes(file, staged, f.count);
        break;
    case SnapType::STRING: snap_read_string(file, reinterpret_cast<char*>(staged), f.count); break;
    case SnapType::RETIRED:
        for (uint32_t i = 0; i < f.count; ++i)
            if (const char* why = refusal(f, snap_read_u32(file))) note(why);
        break;
    case SnapType::LIST: {
        const uint32_t n = snap_read_u32(file);
        if (file.error) return;
        if (n > f.high) {
            file.why = f.why;
            file.error = true;
            return;
        }
        std::memcpy(staged, &n, 4);
        const size_t size = size_t(n) * item_bytes(f);
        std::vector<uint8_t> bytes = list_buffer(size);
        if (f.pack)
            read_packed(file, bytes.data(), uint32_t(size));
        else
            snap_read_bytes(file, bytes.data(), uint32_t(size));
        if (!file.error) list_from_file(f, bytes.data(), size, staged + 4);
        break;
    }
    case SnapType::PART: break;
    default:
        for (uint32_t i = 0; i < f.count; ++i) {
            uint32_t raw = 0;
            if (f.width == 1) {
                uint8_t b = 0;
                snap_read_bytes(file, &b, 1);
                raw = b;
            } else {
                raw = snap_read_u32(file);
            }
            const int64_t v = f.type == SnapType::I32 ? int64_t(int32_t(raw)) : int64_t(raw);
            if (const char* why = refusal(f, v)) note(why);
            put_element(f.type, staged, i, raw);
        }
    }
}

}  // namespace

void SnapStage::Build(const SnapLayout& layout) {
    m_layouts.push_back(&layout);
    for (uint32_t i = 0; i < layout.count; ++i) {
        const SnapField& f = layout.fields[i];
        if (f.type == SnapType::PART) {
            Build(*f.part);
            continue;
        }
        // Fields of other versions that hold the same cell share its place.
        size_t offset = SIZE_MAX;
        for (const Slot& s : m_slots)
            if (f.cell && s.field->cell == f.cell) offset = s.offset;
        if (offset == SIZE_MAX) {
            offset = (m_bytes + 7) & ~size_t(7);
            m_bytes = offset + cell_bytes(f);
        }
        m_slots.push_back({&f, offset});
    }
}

void* SnapStage::locate(const void* cell, size_t bytes) const {
    const uint8_t* c = static_cast<const uint8_t*>(cell);
    for (const Slot& s : m_slots) {
        const SnapField& f = *s.field;
        if (f.type == SnapType::LIST && c == reinterpret_cast<const uint8_t*>(f.listCount) && bytes == 4)
            return m_shadow.get() + s.offset;
        const uint8_t* first = static_cast<const uint8_t*>(f.cell);
        const size_t skip = f.type == SnapType::LIST ? 4 : 0;
        const size_t size = cell_bytes(f) - skip;
        if (first && c >= first && c + bytes <= first + size)
            return m_shadow.get() + s.offset + skip + size_t(c - first);
    }
    // Only a chunk's own code asks, and only for its listed cells.
    std::fprintf(stderr, "snapshot: a cell that no field of the chunk lists was asked for\n");
    std::abort();
}

void SnapStage::copy_members(const void* cells, void* value, size_t bytes, bool toValue) const {
    const uint8_t* first = static_cast<const uint8_t*>(cells);
    auto copy = [&](const void* cell, uint8_t* staged, size_t n) {
        const uint8_t* c = static_cast<const uint8_t*>(cell);
        if (!c || c < first || c + n > first + bytes) return;
        uint8_t* member = static_cast<uint8_t*>(value) + (c - first);
        if (toValue)
            std::memcpy(member, staged, n);
        else
            std::memcpy(staged, member, n);
    };
    for (const Slot& s : m_slots) {
        const SnapField& f = *s.field;
        uint8_t* staged = m_shadow.get() + s.offset;
        if (f.type == SnapType::LIST) {
            copy(f.listCount, staged, 4);
            copy(f.cell, staged + 4, item_bytes(f) * f.count);
        } else {
            copy(f.cell, staged, cell_bytes(f));
        }
    }
}

bool snap_save(SnapshotFile& file, const SnapChunk& chunk) {
    if (chunk.capture) chunk.capture();
    snap_write_u32(file, chunk.newest);
    save_layout(file, chunk.layout, chunk.newest);
    return !file.error;
}

bool snap_load(SnapshotFile& file, const SnapChunk& chunk) {
    const uint32_t version = snap_read_u32(file);
    if (file.error || !snap_version_known(file, version, chunk.oldest, chunk.newest)) return false;
    SnapStage stage;
    stage.Build(chunk.layout);
    stage.m_shadow.reset(new (std::nothrow) uint8_t[std::max<size_t>(stage.m_bytes, 1)]());
    if (!stage.m_shadow) return (file.why = "there is not enough memory to read it"), false;
    // The stage starts from the defaults, not from the cells: what a field
    // the file's version lacks loads can never be what the machine held.
    for (const SnapStage::Slot& s : stage.m_slots) {
        const SnapField& f = *s.field;
        if (f.in(version) || !scalar(f.type) || f.fallback == 0) continue;
        for (uint32_t i = 0; i < f.count; ++i)
            put_element(f.type, stage.m_shadow.get() + s.offset, i, uint32_t(f.fallback));
    }
    const char* fault = nullptr;
    for (const SnapStage::Slot& s : stage.m_slots) {
        if (!s.field->in(version)) continue;
        read_field(file, *s.field, stage.m_shadow.get() + s.offset, fault);
        if (file.error) return false;
    }
    if (fault) return (file.why = fault), false;
    for (const SnapLayout* l : stage.m_layouts)
        if (l->fixup) l->fixup(stage, version);
    for (const SnapLayout* l : stage.m_layouts)
        if (l->check && (file.why = l->check(stage, version)) != nullptr) return false;
    for (const SnapStage::Slot& s : stage.m_slots) apply_cells(*s.field, stage.m_shadow.get() + s.offset);
    if (chunk.version) *chunk.version = version;
    if (chunk.loaded) chunk.loaded();
    return true;
}
