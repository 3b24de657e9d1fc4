// Snapshot files: a sequence of tagged, length-prefixed chunks, each written and
// read by the subsystem that owns its state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "machine/folder_walk.h"
#include "machine/output_file.h"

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
// Runs once every chunk of the file has loaded, before any commit: the
// reason the whole load is refused (a file the chunk needs cannot be used),
// or nullptr. A refusal puts the machine back as it was.
using ChunkVerify = const char* (*)();

struct ChunkEntry {
    uint32_t tag;
    ChunkFunction load;
    ChunkFunction save;
    ChunkCommit commit;
    bool required;  // a file without it cannot make a whole machine
    ChunkVerify verify;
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
                       bool required = true, ChunkVerify verify = nullptr);
    const ChunkEntry* FindChunk(uint32_t tag) const;
    // A load is checked whole (known chunks, lengths within the file, every
    // required chunk present) before anything changes; a chunk that refuses
    // its payload, or a file it needs, puts back what the chunks changed.
    // The working folder's own files (the resumed machine, the slots) are
    // reached under WALK_OWN_PLACE; any other file is read as an input and
    // saved as an output (WALK_OUTPUT) is.
    bool SaveOrLoad(const char* path, bool load, WalkRule rule = WALK_INPUT);
    bool LoadPreview(int slot);
    bool LoadSlot(int slot);
    bool SaveSlot(int slot);
    bool EraseSlot(int slot);
    int Count() const { return m_count; }
    // Why the last SaveOrLoad or EraseSlot failed, "" after a success.
    const char* LastError() const { return m_error; }
    // After a load that succeeded: what it could not restore (a disk file
    // that is gone, a TOS file gone or holding another image while the ROM
    // in place is the image saved), "" when everything was.
    const char* LastNotice() const { return m_notice; }
    // After a save that succeeded: the file written and what it replaced
    // (its other names, its owner: see OutputFile).
    const OutputFile& LastSave() const { return m_lastSave; }

private:
    bool Save(const char* path, WalkRule rule);
    bool Load(const char* path, WalkRule rule);
    bool WriteChunks(std::FILE* f) const;
    bool Scan(std::FILE* f, const char* path);
    bool Apply(std::FILE* f, const char* path, uint32_t& applied);
    void Replay(std::FILE* backup, uint32_t applied) const;
    bool Verify(const char* path, uint32_t applied);
    void Commit(uint32_t applied);
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    ChunkEntry m_chunks[SNAPSHOT_MAX_CHUNKS];
    int m_count = 0;
    char m_error[1024] = "";
    char m_notice[2048] = "";
    OutputFile m_lastSave;
};

extern CMemorySnapshot g_snapshot;
// How a save opens its file (see output_file.h): it is written with seeks
// and read back.
constexpr unsigned SNAPSHOT_OUTPUT_FLAGS = OUTPUT_READ_BACK | OUTPUT_SEEKS;

const char* snap_slot_path(int slot);
// A reason of LastError as a sentence of its own in a message: its first
// letter a capital, a full stop at its end.
std::string snap_sentence(const char* reason);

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
// reason in file.why (one of the two below).
bool snap_version_known(SnapshotFile& file, uint32_t version, uint32_t first, uint32_t last);
inline constexpr const char* SNAP_LATER_VERSION = "it is of a later version than this program reads";
inline constexpr const char* SNAP_UNKNOWN_VERSION = "its version is not one this program knows";

// ---- chunk layouts --------------------------------------------------------------
//
// A chunk's payload is one list of its fields in file order, after the u32
// version that every payload begins with. A field is a live cell (or a row of
// cells), the versions that hold it, and the values a save of ours can hold;
// the one list makes the save, the load, each version's layout and the range
// checks. A load reads the whole payload into a stage and checks it there;
// only a payload that passes reaches the cells, so a refused chunk changes
// nothing and says why. The stage starts from the fields' defaults, never
// from the cells: a cell that the file's version does not hold loads its
// default (0 in every byte, or the field's or_else value; a fix-up may give
// another), whatever the machine held before the load.

enum class SnapType : uint8_t {
    BOOL, U8, I32, U32,  // a cell or a row of cells, each a u32 in the file (or one byte)
    BYTES,               // a block of bytes, as they lie in memory
    STRING,              // a text buffer, as snap_write_string writes it
    LIST,                // a u32 count (a cell of its own), then as many items: u32 words, or bytes
    RETIRED,             // u32 values no cell holds any more: written as `retired`, read only to be checked
    PART,                // the fields of another layout, in their place
};

struct SnapLayout;

struct SnapField {
    SnapType type = SnapType::RETIRED;
    uint8_t width = 4;     // a scalar's bytes in the file: 4, or 1 (as_byte)
    uint32_t count = 1;    // cells in a row; the bytes of a block; a text buffer's size; a list's room
    void* cell = nullptr;  // the first cell; a list's first item
    uint32_t* listCount = nullptr;
    uint32_t itemBytes = 0;  // a list item's bytes: u32 words, or one byte that is a byte in the file
    const SnapLayout* part = nullptr;
    uint32_t first = 1, last = UINT32_MAX;  // the versions that hold it
    int64_t low = 0, high = 0;              // each value a save of ours writes (a list: its count)
    bool (*valid)(int64_t value) = nullptr;  // and, where a range cannot say it, this
    const char* why = nullptr;               // said of a value outside them
    const char* whyAbove = nullptr;          // of one above the range, when that is said otherwise
    int64_t fallback = 0;                    // what a version without the field gives each cell
    uint32_t retired = 0;                    // what a save writes for each value of a retired field
    uint32_t savedBits = UINT32_MAX;         // of a scalar, the bits that matter
    bool pack = false;                       // a block or a list's items: LZO1X-1 packed, as snap_write_block

    constexpr SnapField since(uint32_t version) const { return with([&](SnapField& f) { f.first = version; }); }
    constexpr SnapField until(uint32_t version) const { return with([&](SnapField& f) { f.last = version; }); }
    constexpr SnapField range(int64_t lo, int64_t hi, const char* reason, const char* reasonAbove = nullptr) const {
        return with([&](SnapField& f) {
            f.low = lo;
            f.high = hi;
            f.why = reason;
            f.whyAbove = reasonAbove;
        });
    }
    constexpr SnapField only(bool (*ok)(int64_t), const char* reason) const {
        return with([&](SnapField& f) {
            f.valid = ok;
            f.why = reason;
        });
    }
    // The value an older version, which did not hold the field, gives its
    // cell; without it, 0.
    constexpr SnapField or_else(int64_t value) const {
        return with([&](SnapField& f) { f.fallback = value; });
    }
    // What a save writes for a retired field's values; without it, 0.
    constexpr SnapField written_as(uint32_t value) const {
        return with([&](SnapField& f) { f.retired = value; });
    }
    constexpr SnapField as_byte() const { return with([](SnapField& f) { f.width = 1; }); }
    // A block of bytes, or a list's items after its count, as one packed
    // block, which must unpack to exactly what the field holds.
    constexpr SnapField packed() const { return with([](SnapField& f) { f.pack = true; }); }
    // A save writes these bits of the cell only.
    constexpr SnapField kept_bits(uint32_t mask) const { return with([&](SnapField& f) { f.savedBits = mask; }); }
    constexpr bool in(uint32_t version) const { return first <= version && version <= last; }

private:
    template <class Change> constexpr SnapField with(Change change) const {
        SnapField f = *this;
        change(f);
        return f;
    }
};

class SnapStage;
using SnapFixup = void (*)(SnapStage& stage, uint32_t version);
using SnapCheck = const char* (*)(const SnapStage& stage, uint32_t version);

// A list of fields. The fix-up gives fields that a file's version does not
// hold, where a plain value cannot, and converts; the check looks across
// fields and gives the reason of a refusal, or nullptr. Both see the stage.
struct SnapLayout {
    const SnapField* fields = nullptr;
    uint32_t count = 0;
    SnapFixup fixup = nullptr;
    SnapCheck check = nullptr;
    template <size_t N>
    constexpr SnapLayout(const SnapField (&list)[N], SnapFixup fix = nullptr, SnapCheck test = nullptr)
        : fields(list), count(N), fixup(fix), check(test) {}
    constexpr SnapLayout(const SnapField* list, uint32_t n, SnapFixup fix = nullptr, SnapCheck test = nullptr)
        : fields(list), count(n), fixup(fix), check(test) {}
};

// A chunk: its versions, its layout, and what it does around the fields.
struct SnapChunk {
    uint32_t oldest, newest;
    SnapLayout layout;
    uint32_t* version = nullptr;  // takes the version of a payload loaded
    void (*capture)() = nullptr;  // before a save: fills the cells that hold what a save works out
    void (*loaded)() = nullptr;   // after a load: what follows from the cells
};

bool snap_save(SnapshotFile& file, const SnapChunk& chunk);
// False, with nothing changed and the reason in file.why (or file.error for
// a payload cut short), when the payload is not one a save of ours wrote.
bool snap_load(SnapshotFile& file, const SnapChunk& chunk);

// A payload as read, before it reaches the cells: the fix-ups and checks read
// and set the staged value of any listed cell (an element of a row or list
// too) through at().
class SnapStage {
public:
    template <class T> T& at(T& cell) { return *static_cast<T*>(locate(&cell, sizeof(T))); }
    template <class T> const T& at(const T& cell) const { return *static_cast<const T*>(locate(&cell, sizeof(T))); }
    // A struct whose members are listed cells, as one value: gather reads the
    // staged members (a member no field lists as the struct holds it), scatter
    // sets them.
    template <class T> T gather(const T& cells) const {
        static_assert(std::is_trivially_copyable_v<T>);
        T value = cells;
        copy_members(&cells, &value, sizeof(T), true);
        return value;
    }
    template <class T> void scatter(const T& cells, T value) {
        static_assert(std::is_trivially_copyable_v<T>);
        copy_members(&cells, &value, sizeof(T), false);
    }

private:
    friend bool snap_load(SnapshotFile& file, const SnapChunk& chunk);
    struct Slot {
        const SnapField* field;
        size_t offset;  // in the shadow, where the field's cells are staged
    };
    void Build(const SnapLayout& layout);
    void* locate(const void* cell, size_t bytes) const;
    // Copies between `value` and the stage, member by member of `cells`.
    void copy_members(const void* cells, void* value, size_t bytes, bool toValue) const;
    std::vector<Slot> m_slots;  // every field, parts opened, in file order
    std::vector<const SnapLayout*> m_layouts;  // the chunk's, then its parts'
    std::unique_ptr<uint8_t[]> m_shadow;
    size_t m_bytes = 0;
};

namespace snap_detail {
template <class T> constexpr SnapType type_of() {
    if constexpr (std::is_same_v<T, bool>) return SnapType::BOOL;
    else if constexpr (std::is_same_v<T, uint8_t>) return SnapType::U8;
    else if constexpr (std::is_same_v<T, int32_t>) return SnapType::I32;
    else if constexpr (std::is_same_v<T, uint32_t>) return SnapType::U32;
    else static_assert(sizeof(T) == 0, "a snapshot cell is a bool, uint8_t, int32_t or uint32_t");
}
}  // namespace snap_detail

// A cell, or a row of cells, with every value of its type allowed.
template <class T> constexpr SnapField snap_cell(T& cell) {
    SnapField f;
    f.type = snap_detail::type_of<T>();
    f.cell = &cell;
    switch (f.type) {
    case SnapType::BOOL: return f.range(0, 1, "a flag is neither 0 nor 1");
    case SnapType::U8: return f.range(0, 0xFF, "a byte holds more than 8 bits");
    case SnapType::I32: return f.range(INT32_MIN, INT32_MAX, nullptr);
    default: return f.range(0, UINT32_MAX, nullptr);
    }
}
template <class T, size_t N> constexpr SnapField snap_cell(T (&cells)[N]) {
    SnapField f = snap_cell(cells[0]);
    f.count = N;
    return f;
}
namespace snap_detail {
constexpr SnapField buffer(SnapType type, void* cell, uint32_t size) {
    SnapField f;
    f.type = type;
    f.cell = cell;
    f.count = size;
    return f;
}
}  // namespace snap_detail
template <size_t N> constexpr SnapField snap_bytes(uint8_t (&block)[N]) {
    return snap_detail::buffer(SnapType::BYTES, block, N);
}
template <size_t N> constexpr SnapField snap_string(char (&buffer)[N]) {
    return snap_detail::buffer(SnapType::STRING, buffer, N);
}
// A count and the items it counts, refused with `tooMany` past their room.
// Items of one byte are bytes in the file, any other u32 words.
template <class T, size_t N> constexpr SnapField snap_list(uint32_t& count, T (&items)[N], const char* tooMany) {
    static_assert((std::is_same_v<T, uint8_t> || sizeof(T) % 4 == 0) && std::is_trivially_copyable_v<T>,
                  "list items are bytes or u32 words");
    SnapField f;
    f.type = SnapType::LIST;
    f.cell = items;
    f.count = N;
    f.listCount = &count;
    f.itemBytes = sizeof(T);
    f.high = N;
    f.why = tooMany;
    return f;
}
// Values no cell holds: written as 0 (or written_as's value), any value read.
constexpr SnapField snap_retired(uint32_t values = 1) {
    SnapField f;
    f.count = values;
    f.high = UINT32_MAX;
    return f;
}
constexpr SnapField snap_part(const SnapLayout& layout) {
    SnapField f;
    f.type = SnapType::PART;
    f.part = &layout;
    return f;
}

bool snap_load_chunk_shot(SnapshotFile& file);
bool snap_save_chunk_shot(SnapshotFile& file);
