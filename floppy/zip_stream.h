// One member of a ZIP archive, or a whole plain file, read through a small
// file-like interface. Members are walked in the order of the central
// directory, whose sizes and CRC-32 are authoritative (archives written by
// streaming tools leave them out of the local headers); an archive without a
// readable central directory is walked by its local headers from offset 0.
// Stored (0) and deflated (8) members are read; deflated data is decoded on
// demand and kept (in 32 KB memory blocks or, for large members, a temporary
// file) so any range can be read in any order. The CRC-32 is checked when a
// member that was read to its end is released.
#pragma once

#include <cstdint>
#include <cstdio>

struct InflateState;

constexpr uint32_t ZIP_LOCAL_SIGNATURE = 0x04034B50;
constexpr uint32_t ZIP_CENTRAL_SIGNATURE = 0x02014B50;
constexpr uint32_t ZIP_END_SIGNATURE = 0x06054B50;
constexpr uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064B50;
constexpr int32_t ZIP64_LOCATOR_SIZE = 20;
constexpr int32_t ZIP_LOCAL_HEADER_SIZE = 30;
constexpr int32_t ZIP_CENTRAL_HEADER_SIZE = 46;
constexpr int32_t ZIP_END_RECORD_SIZE = 22;
constexpr int32_t ZIP_MAX_COMMENT = 0xFFFF;
constexpr int32_t ZIP_INPUT_CHUNK = 8192;
constexpr int32_t ZIP_BLOCK_SIZE = 32768;
constexpr int32_t ZIP_BLOCK_COUNT = 2048;
constexpr int64_t ZIP_MEMORY_LIMIT = 0x4000000;        // 64 MB of decoded data in memory blocks
constexpr int64_t ZIP_TEMP_FILE_THRESHOLD = 0x40000;   // deflated members this big go to a temporary file
constexpr int64_t ZIP_MAX_MEMBER_SIZE = 0x7FFFFFFF;    // sizes and offsets fit a signed 32-bit position

constexpr uint16_t ZIP_FLAG_ENCRYPTED = 0x0001;
constexpr uint16_t ZIP_FLAG_DATA_DESCRIPTOR = 0x0008;
constexpr uint16_t ZIP_METHOD_STORED = 0;
constexpr uint16_t ZIP_METHOD_DEFLATED = 8;

enum ZipStore : int32_t { ZIP_STORE_NONE, ZIP_STORE_ARCHIVE, ZIP_STORE_TEMP_FILE, ZIP_STORE_MEMORY };

struct ZipStream {
    int32_t error;  // sticky: reads give 0, seek and tell -1
    uint8_t inputBuffer[ZIP_INPUT_CHUNK];
    uint8_t* blocks[ZIP_BLOCK_COUNT];
    ZipStore storeKind;
    std::FILE* store;       // the archive, a temporary file, or none (memory blocks)
    int64_t fed;            // compressed bytes handed to the decoder
    int64_t produced;       // member bytes available
    int64_t memberOffset;   // of the local header
    int64_t dataOffset;
    bool plainFile;         // no archive: the file is served whole
    bool zip64;             // the archive or the member needs ZIP64 fields, which are not read
    // The central directory walk, when the archive has a readable directory.
    bool central;
    int64_t centralNext;    // offset of the next directory entry
    int64_t centralEnd;
    int64_t centralLeft;    // entries not walked yet
    // The member's header fields (from the central directory when walked by it).
    uint32_t signature;
    uint16_t versionNeeded;
    uint16_t flags;
    uint16_t method;
    uint16_t modTime;
    uint16_t modDate;
    uint32_t crc32;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
    uint16_t nameLength;
    uint16_t extraLength;
    char* name;
    std::FILE* archive;
    int64_t archiveSize;
    bool passedTheirLink;  // the file was reached through another user's link (FolderWalk::passedTheirLink)
    InflateState* decoder;
    int64_t position;
    uint32_t crc;          // running, uninverted
    int64_t crcPosition;   // stored members: bytes checked in order so far
};

// Opens the file (plain or archive) and sets up its first member. None when the
// file cannot be opened or is not a regular file (`why`, when given, then says
// why); a stream with the error flag set when the first member cannot be read
// (its name is still given).
ZipStream* zip_open(const char* path, const char* mode, const char** why = nullptr);
// Reads whole items like fread: cut at the member's end to whole items;
// returns the number of items read, 0 when nothing could be produced.
int32_t zip_read(void* destination, int32_t itemSize, int32_t itemCount, ZipStream* stream);
// origin 0 from the start, 1 from the position, 2 from the end; the new
// position must lie within the member. 0 or -1.
int32_t zip_seek(ZipStream* stream, int32_t offset, int32_t origin);
int32_t zip_tell(ZipStream* stream);
// Releases the member and the file; non-zero when the stream had an error, a
// member read to its end failed its CRC-32, or its deflate data did not end
// cleanly.
int32_t zip_close(ZipStream* stream);
const char* zip_member_name(ZipStream* stream);
// Why the current member cannot be read ("the member is encrypted", ...), or
// nullptr when its headers allow it to be read.
const char* zip_member_problem(const ZipStream* stream);
// Moves to the member after the current one: 0 when it has a name, -1 at the
// end of the walk.
int32_t zip_next_member(ZipStream* stream);
