// ZIP member reader over the central directory, or the local headers when an
// archive has no readable directory. Every size and offset in a header is
// outside input: sizes are held in 64 bits and refused beyond 2^31 - 1, a
// member must lie inside the archive, and decoded output may never exceed the
// size its header declares.
#include "floppy/zip_stream.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "floppy/crc32.h"
#include "floppy/inflate.h"
#include "machine/input_file.h"

namespace {

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool seek_to(std::FILE* f, int64_t offset) { return offset >= 0 && fseeko(f, off_t(offset), SEEK_SET) == 0; }

void* zip_alloc(size_t size) { return std::malloc(size); }
void zip_free(void* memory) { std::free(memory); }

int zip_store_output(ZipStream* s, const uint8_t* bytes, int32_t n) {
    if (s->storeKind == ZIP_STORE_TEMP_FILE) {
        if (!seek_to(s->store, s->produced)) return 1;
        if (std::fwrite(bytes, 1, size_t(n), s->store) != size_t(n)) return 1;
    } else {
        if (s->produced + n > ZIP_MEMORY_LIMIT) return 1;
        int64_t at = s->produced;
        int32_t done = 0;
        while (done < n) {
            const int64_t k = at / ZIP_BLOCK_SIZE;
            const int32_t inBlock = int32_t(at % ZIP_BLOCK_SIZE);
            const int32_t piece = std::min(n - done, ZIP_BLOCK_SIZE - inBlock);
            if (!s->blocks[k]) {
                s->blocks[k] = static_cast<uint8_t*>(std::malloc(ZIP_BLOCK_SIZE));
                if (!s->blocks[k]) return 1;
            }
            std::memcpy(s->blocks[k] + inBlock, bytes + done, size_t(piece));
            done += piece;
            at += piece;
        }
    }
    s->produced += n;
    return 0;
}

// The decoder's flush callback.
int zip_inflate_output(void* user, const uint8_t* bytes, int32_t n) {
    auto* s = static_cast<ZipStream*>(user);
    if (s->produced + n > int64_t(s->uncompressedSize)) return 1;  // more than the header declared
    s->crc = crc32_update(s->crc, bytes, size_t(n));
    return zip_store_output(s, bytes, n);
}

void zip_choose_store(ZipStream* s) {
    if (s->method == ZIP_METHOD_STORED) {
        s->storeKind = ZIP_STORE_ARCHIVE;
        s->store = s->archive;
        s->produced = s->uncompressedSize;
        return;
    }
    std::memset(s->blocks, 0, sizeof(s->blocks));
    if (int64_t(s->uncompressedSize) >= ZIP_TEMP_FILE_THRESHOLD) {
        s->store = std::tmpfile();
        if (s->store) {
            s->storeKind = ZIP_STORE_TEMP_FILE;
            return;
        }
    }
    s->storeKind = ZIP_STORE_MEMORY;
}

// Hands one more chunk of compressed data to the decoder; false when there is
// none or it cannot be read or decoded.
bool zip_feed_chunk(ZipStream* s) {
    const int64_t chunk = std::min<int64_t>(int64_t(s->compressedSize) - s->fed, ZIP_INPUT_CHUNK);
    if (chunk <= 0 || !s->decoder) return false;
    if (!seek_to(s->archive, s->dataOffset + s->fed)) return false;
    if (std::fread(s->inputBuffer, 1, size_t(chunk), s->archive) != size_t(chunk)) return false;
    s->fed += chunk;
    return inflate_feed(s->decoder, s->inputBuffer, int32_t(chunk)) == 0;
}

bool zip_inflate_to(ZipStream* s, int64_t target) {
    if (target > int64_t(s->uncompressedSize)) return false;
    while (!s->error && s->produced < target) {
        if (!zip_feed_chunk(s)) return false;
    }
    return !s->error && s->produced >= target;
}

bool zip_read_range(ZipStream* s, int64_t start, uint8_t* destination, int64_t length) {
    if (s->decoder && !zip_inflate_to(s, start + length)) return false;
    if (s->storeKind == ZIP_STORE_ARCHIVE || s->storeKind == ZIP_STORE_TEMP_FILE) {
        const int64_t base = s->storeKind == ZIP_STORE_ARCHIVE ? s->dataOffset : 0;
        if (!seek_to(s->store, base + start)) return false;
        return std::fread(destination, 1, size_t(length), s->store) == size_t(length);
    }
    if (s->storeKind != ZIP_STORE_MEMORY) return false;
    if (start + length > ZIP_MEMORY_LIMIT || start + length > s->produced) return false;
    int64_t at = start;
    int64_t done = 0;
    while (done < length) {
        const int64_t k = at / ZIP_BLOCK_SIZE;
        const int64_t inBlock = at % ZIP_BLOCK_SIZE;
        const int64_t piece = std::min<int64_t>(length - done, ZIP_BLOCK_SIZE - inBlock);
        if (!s->blocks[k]) return false;
        std::memcpy(destination + done, s->blocks[k] + inBlock, size_t(piece));
        done += piece;
        at += piece;
    }
    return true;
}

void zip_release_store(ZipStream* s) {
    if (s->storeKind == ZIP_STORE_TEMP_FILE && s->store) std::fclose(s->store);
    if (s->storeKind == ZIP_STORE_MEMORY) {
        for (uint8_t*& b : s->blocks) {
            std::free(b);
            b = nullptr;
        }
    }
    s->store = nullptr;
    s->storeKind = ZIP_STORE_NONE;
}

void zip_release_member(ZipStream* s) {
    delete[] s->name;
    s->name = nullptr;
    if (s->decoder) {
        // All output is there, but the final codes may sit in compressed bytes
        // not fed yet: feed them so that a good member ends cleanly.
        if (!s->error && s->produced == int64_t(s->uncompressedSize)) {
            while (s->fed < int64_t(s->compressedSize) && zip_feed_chunk(s)) {
            }
        }
        if (inflate_finish(s->decoder) != 0) s->error = 1;
        s->decoder = nullptr;
        // Every byte fed: the data must be as long as the header said, with its CRC.
        if (s->fed >= int64_t(s->compressedSize) &&
            (s->crc != ~s->crc32 || s->produced != int64_t(s->uncompressedSize)))
            s->error = 1;
    } else if (!s->plainFile && s->method == ZIP_METHOD_STORED && s->signature == ZIP_LOCAL_SIGNATURE &&
               s->crcPosition == int64_t(s->uncompressedSize) && s->crc != ~s->crc32) {
        s->error = 1;  // a stored member read through in order
    }
    zip_release_store(s);
}

bool read_at(std::FILE* f, int64_t offset, void* destination, size_t n) {
    return seek_to(f, offset) && std::fread(destination, 1, n, f) == n;
}

// The run of fields a local header (from its byte 6) and a central directory
// entry (from its byte 8) have in common, in the same order.
struct ZipEntry {
    uint16_t flags, method, modTime, modDate;
    uint32_t crc32, compressedSize, uncompressedSize;
    uint16_t nameLength, extraLength;
};
constexpr int ZIP_LOCAL_ENTRY_AT = 6;
constexpr int ZIP_CENTRAL_ENTRY_AT = 8;

ZipEntry zip_entry_at(const uint8_t* p) {
    return {le16(p), le16(p + 2), le16(p + 4), le16(p + 6), le32(p + 8), le32(p + 12), le32(p + 16),
            le16(p + 20), le16(p + 22)};
}

void zip_take_entry(ZipStream* s, const ZipEntry& e) {
    if (e.compressedSize == 0xFFFFFFFF || e.uncompressedSize == 0xFFFFFFFF) s->zip64 = true;
    s->flags = e.flags;
    s->method = e.method;
    s->modTime = e.modTime;
    s->modDate = e.modDate;
    s->crc32 = e.crc32;
    s->compressedSize = e.compressedSize;
    s->uncompressedSize = e.uncompressedSize;
    s->nameLength = e.nameLength;
    s->extraLength = e.extraLength;
}

// Forgets the member before and starts a new one whose header is at `offset`.
void zip_reset_member(ZipStream* s, int64_t offset) {
    s->memberOffset = offset;
    s->position = 0;
    s->fed = 0;
    s->produced = 0;
    s->error = 0;
    s->crc = 0xFFFFFFFF;
    s->crcPosition = 0;
    s->name = nullptr;
    s->decoder = nullptr;
    s->plainFile = false;
    s->store = nullptr;
    s->storeKind = ZIP_STORE_NONE;
    s->signature = 0;
    zip_take_entry(s, ZipEntry{});  // a stored member without name or data
    s->dataOffset = offset;
}

// The member's name, `length` bytes at `at`; false when it cannot be read. A
// name without memory stays unnamed.
bool zip_read_name(ZipStream* s, int64_t at, uint16_t length) {
    if (!length) return true;
    if (at + length > s->archiveSize) return false;
    s->name = new (std::nothrow) char[size_t(length) + 1];
    if (!s->name) return true;
    if (!read_at(s->archive, at, s->name, length)) {
        delete[] s->name;
        s->name = nullptr;
        return false;
    }
    s->name[length] = 0;
    return true;
}

// The member's data: its bounds, then its store and decoder. An encrypted
// member or another method stays listable, but reading it is refused.
void zip_prepare_data(ZipStream* s, bool sizesKnown) {
    if (s->flags & ZIP_FLAG_ENCRYPTED || !sizesKnown || int64_t(s->compressedSize) > ZIP_MAX_MEMBER_SIZE ||
        int64_t(s->uncompressedSize) > ZIP_MAX_MEMBER_SIZE ||
        s->dataOffset + int64_t(s->compressedSize) > s->archiveSize) {
        s->error = 1;
        return;
    }
    if (s->method == ZIP_METHOD_DEFLATED) {
        zip_choose_store(s);
        s->decoder = inflate_create(s, zip_inflate_output, zip_alloc, zip_free);
        if (!s->decoder) s->error = 1;
    } else if (s->method == ZIP_METHOD_STORED && s->compressedSize == s->uncompressedSize) {
        zip_choose_store(s);
    } else {
        s->error = 1;
    }
}

// Walk by local headers: the member whose local header is at `offset`.
void zip_setup_member(ZipStream* s, int64_t offset) {
    zip_reset_member(s, offset);
    const uint8_t* h = s->inputBuffer;
    if (read_at(s->archive, offset, s->inputBuffer, ZIP_LOCAL_HEADER_SIZE)) s->signature = le32(h);

    if (s->signature == ZIP_LOCAL_SIGNATURE) {
        s->versionNeeded = le16(h + 4);
        zip_take_entry(s, zip_entry_at(h + ZIP_LOCAL_ENTRY_AT));
        const int64_t nameAt = offset + ZIP_LOCAL_HEADER_SIZE;
        if (!zip_read_name(s, nameAt, s->nameLength)) {
            s->error = 1;
            return;
        }
        s->dataOffset = nameAt + s->nameLength + s->extraLength;
        // Sizes kept in a data descriptor are only known from the central directory.
        zip_prepare_data(s, !(s->flags & ZIP_FLAG_DATA_DESCRIPTOR));
        return;
    }
    if (offset == 0) {
        // No archive: the whole file is the data.
        s->plainFile = true;
        s->dataOffset = 0;
        if (s->archiveSize > ZIP_MAX_MEMBER_SIZE) {
            s->error = 1;
            return;
        }
        s->compressedSize = uint32_t(s->archiveSize);
        s->uncompressedSize = uint32_t(s->archiveSize);
        s->storeKind = ZIP_STORE_ARCHIVE;
        s->store = s->archive;
        s->produced = s->archiveSize;
        return;
    }
    s->error = 1;  // the walk has ended
}

// Finds the end record of the central directory (it ends the file, followed
// only by its comment) and checks that the directory it names lies before it
// and starts with an entry. Multi-volume and ZIP64 archives have none we read.
bool zip_find_central(ZipStream* s) {
    const int64_t tail = std::min<int64_t>(s->archiveSize, ZIP_END_RECORD_SIZE + ZIP_MAX_COMMENT);
    if (tail < ZIP_END_RECORD_SIZE) return false;
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[size_t(tail)]);
    if (!buf || !read_at(s->archive, s->archiveSize - tail, buf.get(), size_t(tail))) return false;
    for (int64_t at = tail - ZIP_END_RECORD_SIZE; at >= 0; --at) {
        const uint8_t* e = buf.get() + at;
        if (le32(e) != ZIP_END_SIGNATURE) continue;
        const int64_t recordAt = s->archiveSize - tail + at;
        const uint16_t entries = le16(e + 10);
        const int64_t size = le32(e + 12);
        const int64_t offset = le32(e + 16);
        // A ZIP64 archive keeps its true counts and offsets in records we do not read.
        uint8_t locator[4];
        if (entries == 0xFFFF || le16(e + 8) == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF ||
            (recordAt >= ZIP64_LOCATOR_SIZE && read_at(s->archive, recordAt - ZIP64_LOCATOR_SIZE, locator, 4) &&
             le32(locator) == ZIP64_LOCATOR_SIGNATURE))
            s->zip64 = true;
        if (le16(e + 4) != 0 || le16(e + 6) != 0 || le16(e + 8) != entries || entries == 0 || entries == 0xFFFF ||
            at + ZIP_END_RECORD_SIZE + le16(e + 20) > tail || offset + size > recordAt)
            continue;
        uint8_t sig[4];
        if (!read_at(s->archive, offset, sig, 4) || le32(sig) != ZIP_CENTRAL_SIGNATURE) continue;
        s->central = true;
        s->centralNext = offset;
        s->centralEnd = offset + size;
        s->centralLeft = entries;
        return true;
    }
    return false;
}

// Walk by the central directory: the next entry names the member and gives
// its method, sizes and CRC-32; its local header gives where the data starts.
// Where the local header carries the sizes too, both must agree.
void zip_setup_central(ZipStream* s) {
    zip_reset_member(s, s->centralNext);
    s->error = 1;  // until the member is set up
    uint8_t* h = s->inputBuffer;
    const int64_t at = s->centralNext;
    if (s->centralLeft <= 0 || at + ZIP_CENTRAL_HEADER_SIZE > s->centralEnd ||
        !read_at(s->archive, at, h, ZIP_CENTRAL_HEADER_SIZE) || le32(h) != ZIP_CENTRAL_SIGNATURE)
        return;  // the walk has ended
    const ZipEntry entry = zip_entry_at(h + ZIP_CENTRAL_ENTRY_AT);
    zip_take_entry(s, entry);
    const int64_t entryEnd = at + ZIP_CENTRAL_HEADER_SIZE + entry.nameLength + entry.extraLength + le16(h + 32);
    const int64_t local = le32(h + 42);
    if (local == 0xFFFFFFFF) s->zip64 = true;
    if (entryEnd > s->centralEnd || !zip_read_name(s, at + ZIP_CENTRAL_HEADER_SIZE, entry.nameLength)) return;
    s->centralNext = entryEnd;
    --s->centralLeft;
    s->memberOffset = local;

    if (!read_at(s->archive, local, h, ZIP_LOCAL_HEADER_SIZE) || le32(h) != ZIP_LOCAL_SIGNATURE) return;
    s->signature = ZIP_LOCAL_SIGNATURE;
    s->versionNeeded = le16(h + 4);
    const ZipEntry here = zip_entry_at(h + ZIP_LOCAL_ENTRY_AT);
    if (here.compressedSize == 0xFFFFFFFF || here.uncompressedSize == 0xFFFFFFFF) s->zip64 = true;
    s->extraLength = here.extraLength;
    const bool agree = here.nameLength == entry.nameLength && here.method == entry.method &&
                       (here.flags & ZIP_FLAG_ENCRYPTED) == (entry.flags & ZIP_FLAG_ENCRYPTED) &&
                       (here.flags & ZIP_FLAG_DATA_DESCRIPTOR ||
                        (here.crc32 == entry.crc32 && here.compressedSize == entry.compressedSize &&
                         here.uncompressedSize == entry.uncompressedSize));
    if (!agree) return;
    if (s->name) {
        char localName[256];
        for (int64_t done = 0; done < here.nameLength;) {
            const int64_t n = std::min<int64_t>(here.nameLength - done, sizeof localName);
            if (!read_at(s->archive, local + ZIP_LOCAL_HEADER_SIZE + done, localName, size_t(n)) ||
                std::memcmp(localName, s->name + done, size_t(n)) != 0)
                return;
            done += n;
        }
    }
    s->dataOffset = local + ZIP_LOCAL_HEADER_SIZE + here.nameLength + here.extraLength;
    s->error = 0;
    zip_prepare_data(s, true);
}

}  // namespace

ZipStream* zip_open(const char* path, const char* mode, const char** why) {
    const char* dummy = nullptr;
    if (!why) why = &dummy;
    *why = nullptr;
    if (!path || !mode) {
        *why = "no file name";
        return nullptr;
    }
    bool passedTheirLink = false;
    std::FILE* f = open_input_file(path, mode, why, WALK_INPUT, &passedTheirLink);
    if (!f) return nullptr;
    struct stat st {};
    if (fstat(fileno(f), &st) != 0) {
        std::fclose(f);
        *why = "cannot be read";
        return nullptr;
    }
    auto* s = new (std::nothrow) ZipStream{};
    if (!s) {
        std::fclose(f);
        *why = "not enough memory";
        return nullptr;
    }
    s->archive = f;
    s->archiveSize = int64_t(st.st_size);
    s->passedTheirLink = passedTheirLink;
    uint8_t first[4];
    if (read_at(f, 0, first, 4) && le32(first) == ZIP_LOCAL_SIGNATURE && zip_find_central(s))
        zip_setup_central(s);
    else
        zip_setup_member(s, 0);
    return s;
}

int32_t zip_read(void* destination, int32_t itemSize, int32_t itemCount, ZipStream* s) {
    if (!s || s->error || !destination || itemSize <= 0 || itemCount <= 0) return 0;
    const int64_t left = int64_t(s->uncompressedSize) - s->position;
    if (left <= 0) return 0;
    const int64_t items = std::min<int64_t>(itemCount, left / itemSize);
    if (items <= 0) return 0;
    const int64_t bytes = items * itemSize;
    auto* dest = static_cast<uint8_t*>(destination);
    if (!zip_read_range(s, s->position, dest, bytes)) return 0;
    if (!s->plainFile && s->method == ZIP_METHOD_STORED && s->position == s->crcPosition) {
        s->crc = crc32_update(s->crc, dest, size_t(bytes));
        s->crcPosition += bytes;
    }
    s->position += bytes;
    return int32_t(items);
}

int32_t zip_seek(ZipStream* s, int32_t offset, int32_t origin) {
    if (!s || s->error) return -1;
    int64_t base;
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = s->position; break;
    case 2: base = s->uncompressedSize; break;
    default: return -1;
    }
    const int64_t target = base + offset;
    if (target < 0 || target > int64_t(s->uncompressedSize)) return -1;
    s->position = target;
    return 0;
}

int32_t zip_tell(ZipStream* s) {
    if (!s || s->error) return -1;
    return int32_t(s->position);
}

int32_t zip_close(ZipStream* s) {
    if (!s) return -1;
    zip_release_member(s);
    if (s->archive) std::fclose(s->archive);
    const int32_t result = s->error;
    delete s;
    return result;
}

const char* zip_member_name(ZipStream* s) { return s ? s->name : nullptr; }

const char* zip_member_problem(const ZipStream* s) {
    if (!s) return "no archive";
    if (!s->error) return nullptr;
    if (s->plainFile) return "the file is too large";
    if (s->zip64) return "ZIP64 archives cannot be read";
    if (s->signature == ZIP_LOCAL_SIGNATURE && (s->flags & ZIP_FLAG_ENCRYPTED)) return "the archive member is encrypted";
    if (s->signature == ZIP_LOCAL_SIGNATURE && s->method != ZIP_METHOD_STORED && s->method != ZIP_METHOD_DEFLATED)
        return "the archive member is packed with a method that cannot be read";
    return "the archive member is damaged";
}

int32_t zip_next_member(ZipStream* s) {
    if (!s) return -1;
    const int64_t next = s->dataOffset + int64_t(s->compressedSize);
    zip_release_member(s);
    if (s->central)
        zip_setup_central(s);
    else
        zip_setup_member(s, next);
    return s->name ? 0 : -1;
}
