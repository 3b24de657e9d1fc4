// The image formats: recognition from the header, the decoders that turn a
// file, read whole, into a sector image or an FDI record list, and the
// encoders that write a sector image back. Every read from the file is checked
// against its size and every write against the output's.
#include "floppy/image_formats.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "floppy/disk_drive.h"

namespace {

// Takes a disk image file from its first bytes to a form the drive can use, and back again. The
// recognisers fill a DiskImageInfo with the geometry a header or a file size implies,
// disk_geometry_valid bounds it, and the decoders then use it without checking its ranges
// themselves, so that order has to be kept. A decoder expects the whole file in image.data with
// its length in image.imageSize, and leaves either plain sectors or a list of FDI records there.
// disk_encode takes only the plain sector layout.
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

constexpr char FDI_SIGNATURE[] = "Formatted Disk Image file";
// Leaves out the terminating zero of the string, so memcmp compares text alone.
constexpr int32_t FDI_SIGNATURE_BYTES = 25;
constexpr int32_t FDI_LAST_TRACK = 0x8E;
constexpr int32_t FDI_LAST_SIDE = 0x90;
// Two bytes per track and side start here; the space up to the track data at 512 holds 180 such
// pairs.
constexpr int32_t FDI_DESCRIPTORS = 152;
constexpr int32_t FDI_TRACK_DATA = 512;
constexpr int32_t DIM_HEADER_BYTES = 32;
constexpr int64_t RAW_MAX_BYTES = 0xE4400;  // 1,826 sectors
constexpr int32_t RAW_MAX_SECTORS = 1826;
// Half of RAW_MAX_SECTORS; a smaller sector count is taken as one side.
constexpr int32_t RAW_TWO_SIDES_FROM = 913;
// Opens a four-byte run: the mark, the value, then a count with its high byte first.
constexpr uint8_t MSA_RUN_MARK = 0xE5;

// The side and track fields hold the last index, so 9, 1, 0, 79 mean 9 sectors, 2 sides and 80
// tracks. The start track has to be 0. The ranges are left to disk_geometry_valid, since a track
// field of 0xFFFF passes here as 65536 tracks.
bool recognise_msa(const uint8_t* h, DiskImageInfo* info) {
    if (h[0] != 0x0E || h[1] != 0x0F || be16(h + 6) != 0) return false;
    info->imageType = DISK_IMAGE_MSA;
    info->sides = be16(h + 4) + 1;
    info->tracks = be16(h + 8) + 1;
    info->sectorsPerTrack = be16(h + 2);
    return true;
}

// The last side is read as a signed byte, so 0xFF gives 0 sides, which disk_geometry_valid
// refuses. The sector count stays 0 because in this format the sectors are described track by
// track.
bool recognise_fdi(const uint8_t* h, DiskImageInfo* info) {
    if (std::memcmp(h, FDI_SIGNATURE, FDI_SIGNATURE_BYTES) != 0) return false;
    info->imageType = DISK_IMAGE_FDI;
    info->sides = int8_t(h[FDI_LAST_SIDE]) + 1;
    info->tracks = be16(h + FDI_LAST_TRACK) + 1;
    info->sectorsPerTrack = 0;
    return true;
}

// The word at 0x0C is the last track, so 79 gives 80 tracks. A sector count of 0 gets through
// these tests and is stopped by disk_geometry_valid.
bool recognise_dim(const uint8_t* h, DiskImageInfo* info) {
    if (h[0] != 0x42 || h[1] != 0x42 || le16(h + 0x0A) != 0 || le16(h + 0x0C) > 84 || le16(h + 8) > 11 ||
        le16(h + 0x0E) > 2)
        return false;
    info->imageType = DISK_IMAGE_DIM;
    info->sides = le16(h + 0x0E);
    info->tracks = le16(h + 0x0C) + 1;
    info->sectorsPerTrack = le16(h + 8);
    return true;
}

// Accepts the boot sector's fields only when its sector total matches the file size exactly. A
// total of 1440 with 9 sectors and 2 sides needs 737,280 bytes and gives 80 tracks. The division
// rounds down, so a total of less than one full track gives 0 tracks, which disk_geometry_valid
// refuses.
bool recognise_raw_boot_sector(const uint8_t* h, int64_t fileSize, DiskImageInfo* info) {
    const int32_t spt = le16(h + 0x18);
    const int32_t sides = le16(h + 0x1A);
    const int32_t total = h[0x13] | h[0x14] << 8;
    if (spt < 9 || spt > 11 || sides < 1 || sides > 2 || total < 1 || total > RAW_MAX_SECTORS ||
        fileSize != int64_t(total) * DISK_SECTOR_BYTES)
        return false;
    info->imageType = DISK_IMAGE_RAW;
    info->sides = sides;
    info->sectorsPerTrack = spt;
    info->tracks = total / (spt * sides);
    return true;
}

// A disk of 80 to 84 tracks is what a size usually means, so the sector count
// that gives one is taken first (9 before 10 before 11); only when none does,
// the largest divisor wins.
bool recognise_raw_by_size(int64_t fileSize, DiskImageInfo* info) {
    // The upper limit is tested before the sector count is narrowed to 32 bits.
    if (fileSize % DISK_SECTOR_BYTES != 0 || fileSize > RAW_MAX_BYTES) return false;
    const int32_t n = int32_t(fileSize / DISK_SECTOR_BYTES);
    const int32_t sides = n >= RAW_TWO_SIDES_FROM ? 2 : 1;
    // Rounds down for an odd count on two sides: 1441 sectors give m = 720, so 9 sectors by 80
    // tracks, with one sector left over.
    const int32_t m = n / sides;
    int32_t spt = 0;
    for (int32_t c : {9, 10, 11}) {
        if (m % c == 0 && m / c >= 80 && m / c <= 84) {
            spt = c;
            break;
        }
    }
    if (!spt) {
        // For 1800 sectors m is 900: the first pass rejects 9 (100 tracks) and 10 (90 tracks);
        // here 11 does not divide 900, so 10 is taken after all.
        for (int32_t c : {11, 10, 9}) {
            if (m % c == 0) {
                spt = c;
                break;
            }
        }
    }
    if (!spt) return false;
    info->imageType = DISK_IMAGE_RAW;
    info->sides = sides;
    info->sectorsPerTrack = spt;
    info->tracks = int32_t(fileSize / (int64_t(sides) * spt * DISK_SECTOR_BYTES));
    return true;
}

// Keeps a match backed by header fields apart from one that rests on the file size alone, which
// disk_recognised_by_size_only has to report.
enum class Rule { NONE, HEADER, SIZE_ONLY };

Rule recognise(const uint8_t* h, int32_t got, int64_t fileSize, DiskImageInfo* info) {
    // An MSA header is 10 bytes; a nearly blank MSA disk is smaller than 512.
    if (got >= MSA_HEADER_BYTES && recognise_msa(h, info)) return Rule::HEADER;
    // The tests below read header fields as far as offset 0x90, so a shorter read stops here
    // instead of being judged on its zero fill.
    if (got < DISK_HEADER_BYTES) return Rule::NONE;
    if (recognise_fdi(h, info) || recognise_dim(h, info) || recognise_raw_boot_sector(h, fileSize, info))
        return Rule::HEADER;
    return recognise_raw_by_size(fileSize, info) ? Rule::SIZE_ONLY : Rule::NONE;
}

}  // namespace

bool disk_recognise(const uint8_t* h, int32_t got, int64_t fileSize, DiskImageInfo* info) {
    return recognise(h, got, fileSize, info) != Rule::NONE;
}

bool disk_recognised_by_size_only(const uint8_t* h, int32_t got, int64_t fileSize) {
    DiskImageInfo info{};
    return recognise(h, got, fileSize, &info) == Rule::SIZE_ONLY;
}

bool disk_geometry_valid(const DiskImageInfo& info) {
    if (info.sides < 1 || info.sides > 2 || info.tracks < 1) return false;
    // FDI is checked apart because its sectorsPerTrack is 0 and would fail the test below; its
    // limit is on track entries, sides included.
    if (info.imageType == DISK_IMAGE_FDI) return info.tracks * info.sides <= FDI_MAX_TRACKS;
    return info.tracks <= DISK_MAX_TRACKS && info.sectorsPerTrack >= 1 &&
           info.sectorsPerTrack <= DISK_MAX_SECTORS_PER_TRACK;
}

// The file already is the sector image, so the data stays where it is. Whatever lies past the
// declared geometry is counted in unreadBytes: 1450 sectors read as 80 tracks of 2 sides and 9
// sectors leave 5120 bytes.
bool CDiskDrive::DecodeRaw(const DiskImageInfo& info, DiskImage& image) {
    image.recordList = DISK_LAYOUT_SECTORS;
    image.sectorsPerTrack = info.sectorsPerTrack;
    image.dataSize = image.imageSize;
    const int64_t sectors = disk_sector_bytes(info.tracks, info.sides, info.sectorsPerTrack);
    image.unreadBytes = std::max<int64_t>(0, image.dataSize - sectors);
    return true;
}

bool CDiskDrive::DecodeDim(const DiskImageInfo& info, DiskImage& image) {
    const int64_t sectors = disk_sector_bytes(info.tracks, info.sides, info.sectorsPerTrack);
    // Both copies below depend on this test: the file must hold the header and every sector the
    // geometry declares.
    if (image.imageSize < DIM_HEADER_BYTES || image.imageSize - DIM_HEADER_BYTES < sectors) {
        SetError("ERROR: truncated DIM file");
        return false;
    }
    // Saved before the move below overwrites it; disk_encode needs it to write the DIM file again.
    std::memcpy(image.dimHeader, image.data.get(), DIM_HEADER_BYTES);
    image.recordList = DISK_LAYOUT_SECTORS;
    image.sectorsPerTrack = info.sectorsPerTrack;
    // Source and destination overlap, being only 32 bytes apart, so memcpy would not do.
    std::memmove(image.data.get(), image.data.get() + DIM_HEADER_BYTES, size_t(image.imageSize - DIM_HEADER_BYTES));
    image.dataSize = image.imageSize - DIM_HEADER_BYTES;
    image.unreadBytes = image.dataSize - sectors;
    return true;
}

// Reads one length word per track, then either the plain track or its coded form, into a new
// buffer. The image changes only after the last track has succeeded, so a failure leaves the
// file's bytes in place.
bool CDiskDrive::DecodeMsa(const DiskImageInfo& info, DiskImage& image) {
    const int64_t fileSize = image.imageSize;
    const uint8_t* src = image.data.get();
    const int32_t T = info.sectorsPerTrack * DISK_SECTOR_BYTES;
    const int32_t trackCount = info.tracks * info.sides;
    const int64_t total = int64_t(trackCount) * T;
    // Every track has at least its length word.
    if (MSA_HEADER_BYTES + int64_t(trackCount) * 2 > fileSize) {
        SetError("ERROR: truncated MSA file");
        return false;
    }
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[size_t(total)]());
    if (!out) {
        SetError("ERROR: not enough memory for the MSA image");
        return false;
    }
    auto fail = [this](const char* text) {
        SetError(text);
        return false;
    };
    int64_t p = MSA_HEADER_BYTES;
    for (int32_t k = 0; k < trackCount; ++k) {
        uint8_t* dst = out.get() + int64_t(k) * T;
        if (p + 2 > fileSize) return fail("ERROR: truncated MSA file");
        const int32_t length = be16(src + p);
        p += 2;
        const int64_t trackEnd = p + length;
        // Once this holds, staying below trackEnd is enough to keep the reads of this track inside
        // the file.
        if (trackEnd > fileSize) return fail("ERROR: truncated MSA file");
        // A length equal to the track size marks a plain track, so a coded one has to be shorter
        // or it would be copied undecoded.
        if (length == T) {
            std::memcpy(dst, src + p, size_t(T));
            p += T;
            continue;
        }
        // Run-length coded, exactly `length` bytes that give the whole track. A
        // run counts whole even past the track's end, but writes nothing there.
        int32_t counted = 0;
        while (counted < T) {
            if (p >= trackEnd) return fail("ERROR: MSA track data does not fill its track");
            const uint8_t b = src[p++];
            if (b != MSA_RUN_MARK) {
                dst[counted++] = b;
                continue;
            }
            if (p + 3 > trackEnd) return fail("ERROR: MSA track data does not fill its track");
            const uint8_t value = src[p];
            const int32_t count = be16(src + p + 1);
            p += 3;
            // The bytes E5 00 02 00 write 512 zeros. The loop condition keeps T - counted
            // positive, so the size cannot wrap.
            std::memset(dst + counted, value, size_t(std::min(count, T - counted)));
            counted += count;
        }
        // Coded bytes left over after a full track refuse the file, although trackEnd would show
        // where the next one starts.
        if (p != trackEnd) return fail("ERROR: MSA track length does not match its data");
    }
    // Frees the file's bytes, so src must not be used from here on. The sizes below come from the
    // saved fileSize and from p, which counts file bytes.
    image.data = std::move(out);
    image.dataSize = total;
    image.imageSize = int32_t(total);
    image.unreadBytes = fileSize - p;
    image.sectorsPerTrack = info.sectorsPerTrack;
    image.recordList = DISK_LAYOUT_SECTORS;
    return true;
}

namespace {

// The FDI decoder's cursor over one track's data and its output list.
struct FdiDecoder {
    const uint8_t* src;
    int64_t p;
    int64_t limit;      // end of this track's data, or of the file when that comes first
    bool fileEndFirst;  // the limit is the file's end
    // Output records: 0, track, side, sector, size code for an ID, or 1 followed by the data
    // bytes. A data record stores no length of its own.
    uint8_t* list;
    int64_t used;
    int64_t capacity;
    const char* error;

    // Tests without moving p. On failure it sets error, so that a caller need only pass on
    // d.error.
    bool has(int64_t n) {
        if (p + n <= limit) return true;
        error = fileEndFirst ? "ERROR: truncated FDI file" : "ERROR: End track command (FF) not found in FDI file";
        return false;
    }
    bool room(int64_t n) {
        if (used + n <= capacity) return true;
        error = "ERROR: FDI record list overflow";
        return false;
    }
    bool size_ok(uint8_t code) {
        // Only the low five bits count as the size code. They must pass here before they are used
        // as a shift: code 2 gives 128 << 2 = 512 bytes.
        if ((code & 31) <= FDI_MAX_SIZE_CODE) return true;
        error = "ERROR: FDI sector size not supported";
        return false;
    }
    bool add_id(uint8_t track, uint8_t side, uint8_t sector, uint8_t code) {
        if (!size_ok(code) || !room(5)) return false;
        const uint8_t record[5] = {0, track, side, sector, code};
        std::memcpy(list + used, record, 5);
        used += 5;
        disk_trace("\n  SECTOR %d, size=%d / ", sector, code);
        return true;
    }
    // Data record of n bytes taken from the track data at p.
    bool add_data(int64_t n) {
        // Both tests come before any write, so a refused record leaves p and used as they were.
        if (!has(n) || !room(1 + n)) return false;
        list[used] = 1;
        std::memcpy(list + used + 1, src + p, size_t(n));
        used += 1 + n;
        p += n;
        disk_trace("DATA: %d bytes ", int32_t(n));
        return true;
    }
};

}  // namespace

// Walks the descriptors and the track data side by side and appends every track to one record
// list, noting in trackTable where each starts. A failure leaves image.data alone, but trackTable
// entries may already have been written.
bool CDiskDrive::DecodeFdi(const DiskImageInfo& info, DiskImage& image) {
    const int64_t fileSize = image.imageSize;
    const uint8_t* src = image.data.get();
    if (fileSize < FDI_TRACK_DATA) {
        SetError("ERROR: truncated FDI file");
        return false;
    }
    // Double the file is ample for plain tracks, which turn 512 bytes into 518, but not a strict
    // bound: command 21 makes five list bytes out of two, so room() still has to test.
    const int64_t capacity = fileSize * 2;
    std::unique_ptr<uint8_t[]> list(new (std::nothrow) uint8_t[size_t(capacity)]);
    if (!list) {
        SetError("ERROR: not enough memory for the FDI image");
        return false;
    }
    FdiDecoder d{src, 0, 0, false, list.get(), 0, capacity, nullptr};
    int64_t descriptor = FDI_DESCRIPTORS;
    int64_t trackData = FDI_TRACK_DATA;
    int64_t reach = FDI_TRACK_DATA;  // how far into the file the tracks reach
    auto fail = [this](const char* text) {
        SetError(text);
        return false;
    };

    for (int32_t i = 0; i < info.tracks; ++i) {
        for (int32_t j = 0; j < info.sides; ++j) {
            disk_trace("\nTrack %02d Side %d : ", i, j);
            const uint8_t type = src[descriptor];
            const int64_t trackBytes = int64_t(src[descriptor + 1]) * 256;
            descriptor += 2;
            // Entries run side by side within a track: track 5, side 1 of a two-sided disk is
            // entry 11.
            FdiTrack& entry = image.trackTable[i * info.sides + j];
            entry.first = int32_t(d.used);
            // These tracks are bare 512-byte sectors with no IDs, so IDs numbered from 1 with size
            // code 2 are made up for them.
            if (type == 3 || type == 4) {
                const int32_t n = type == 3 ? 9 : 10;
                d.p = trackData;
                d.limit = fileSize;
                d.fileEndFirst = true;
                for (int32_t k = 0; k < n; ++k) {
                    if (!d.add_id(uint8_t(i), uint8_t(j), uint8_t(k + 1), 2) || !d.add_data(DISK_SECTOR_BYTES))
                        return fail(d.error);
                }
                entry.length = n * DISK_SECTOR_BYTES;
            } else if (type == 0xE2) {
                d.p = trackData;
                // Remembers which end comes first, so that has() can tell a truncated file from a
                // track without its end command.
                d.fileEndFirst = trackData + trackBytes > fileSize;
                d.limit = std::min(trackData + trackBytes, fileSize);
                if (!d.has(1)) return fail(d.error);
                if (src[d.p++] != 0) return fail("Only MFM Track encoding supported.");
                const int64_t start = d.used;
                for (;;) {
                    if (!d.has(1)) return fail(d.error);
                    const uint8_t cmd = src[d.p++];
                    if (cmd == 0xFF) {
                        // An end command before any record is refused too, so an empty track fails
                        // the whole file.
                        if (d.used == start) return fail("ERROR: End track command (FF) not found in FDI file");
                        break;
                    }
                    // These commands carry no arguments; p is already past the command byte.
                    if (cmd <= 7 || (cmd >= 14 && cmd <= 18) || cmd == 30 || cmd == 31) continue;
                    bool ok = true;
                    switch (cmd) {
                    case 8:
                    case 9:
                        ok = d.has(2);
                        // p moves even if has() failed; the check after the switch ends the decode
                        // before it is used.
                        d.p += 2;
                        break;
                    case 10:
                    case 12:
                        // The count word must be there before it can be read. It counts bits,
                        // rounded up to bytes: 100 bits take 13 bytes, 15 with the word itself.
                        ok = d.has(2) && d.has(2 + (int64_t(be16(src + d.p)) + 7) / 8);
                        if (ok) d.p += 2 + (int64_t(be16(src + d.p)) + 7) / 8;
                        break;
                    case 11:
                    case 13:
                        ok = d.has(2) && d.has(2 + (int64_t(be16(src + d.p)) + 65543) / 3);
                        if (ok) d.p += 2 + (int64_t(be16(src + d.p)) + 65543) / 3;
                        break;
                    case 19:
                    case 20:
                        ok = d.has(4) && d.add_id(src[d.p], src[d.p + 1], src[d.p + 2], src[d.p + 3]);
                        d.p += 4;
                        break;
                    case 21:
                    case 22:
                        // Only the sector number is in the file; track and side come from the
                        // loops and the size is 512 bytes.
                        ok = d.has(1) && d.add_id(uint8_t(i), uint8_t(j), src[d.p], 2);
                        d.p += 1;
                        break;
                    case 23:
                    case 24: return fail("CRC error in sector !");
                    case 25: ok = d.add_data(DISK_SECTOR_BYTES); break;
                    case 26:
                    case 27: {
                        // The size code is checked before the shift below, and p stays on it until
                        // n is worked out.
                        ok = d.has(1) && d.size_ok(src[d.p]);
                        if (!ok) break;
                        const int64_t n = int64_t(128) << (src[d.p] & 31);
                        d.p += 1;
                        ok = d.add_data(n);
                        // Command 27 has two more bytes after its data, which are skipped.
                        if (ok && cmd == 27) {
                            ok = d.has(2);
                            d.p += 2;
                        }
                        break;
                    }
                    case 28: {
                        ok = d.has(4) && d.add_id(src[d.p], src[d.p + 1], src[d.p + 2], src[d.p + 3]);
                        if (!ok) break;
                        // add_id has already checked this size code, and p has not moved yet, so
                        // the fourth argument can be read again.
                        const int64_t n = int64_t(128) << (src[d.p + 3] & 31);
                        d.p += 4;
                        ok = d.add_data(n);
                        break;
                    }
                    case 29:
                        ok = d.has(1) && d.add_id(uint8_t(i), uint8_t(j), src[d.p], 2);
                        if (!ok) break;
                        d.p += 1;
                        ok = d.add_data(DISK_SECTOR_BYTES);
                        break;
                    default: return fail("ERROR: Unknown command byte in FDI file !");
                    }
                    if (!ok) return fail(d.error);
                }
                // Counted in list bytes from entry.first on, with the record markers and IDs
                // included.
                entry.length = int32_t(d.used - start);
            } else {
                return fail("Unsupported FDI Track type.");
            }
            // The next track starts where the descriptor says, not where the commands stopped.
            trackData += trackBytes;
            // d.p is included because plain tracks are bounded by the file's end, so their sectors
            // can run past the declared length.
            reach = std::max({reach, d.p, trackData});
        }
    }
    image.data = std::move(list);
    image.dataSize = d.used;
    image.unreadBytes = std::max<int64_t>(0, fileSize - reach);
    image.recordList = DISK_LAYOUT_FDI;
    image.sectorsPerTrack = 0;
    return true;
}

namespace {

void put_be16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// One track: runs of four or more equal bytes, and every 0xE5, become
// {0xE5, value, count}; a track that does not get shorter is stored plainly.
void msa_pack_track(const uint8_t* track, int32_t T, std::vector<uint8_t>& out, std::vector<uint8_t>& coded) {
    // The caller's scratch buffer, emptied here so that its memory serves every track.
    coded.clear();
    // Stops once the coded form is as long as the track, since it will not be used. The last step
    // can overshoot by three bytes.
    for (int32_t i = 0; i < T && int32_t(coded.size()) < T;) {
        int32_t run = 1;
        while (i + run < T && track[i + run] == track[i] && run < 0xFFFF) ++run;
        // Four equal bytes cost the same either way, and three would grow. A lone 0xE5 must still
        // be coded, as E5 E5 00 01, or the decoder would take it for a mark.
        if (run >= 4 || track[i] == MSA_RUN_MARK) {
            coded.push_back(MSA_RUN_MARK);
            coded.push_back(track[i]);
            put_be16(coded, uint32_t(run));
            i += run;
        } else {
            coded.push_back(track[i++]);
        }
    }
    // Strictly shorter, because DecodeMsa reads a length of T as a plain track.
    if (int32_t(coded.size()) < T) {
        put_be16(out, uint32_t(coded.size()));
        out.insert(out.end(), coded.begin(), coded.end());
    } else {
        put_be16(out, uint32_t(T));
        out.insert(out.end(), track, track + T);
    }
}

}  // namespace

// Clears out first and fills it only on the paths that return true, so a refusal leaves it empty.
// FDI record lists are turned away by their layout.
bool disk_encode(const DiskImage& image, int32_t format, std::vector<uint8_t>& out) {
    out.clear();
    if (image.recordList != DISK_LAYOUT_SECTORS || !image.data) return false;
    const int32_t T = image.sectorsPerTrack * DISK_SECTOR_BYTES;
    const int32_t trackCount = image.tracks * image.sides;
    const int64_t sectors = int64_t(trackCount) * T;
    // Refuses an empty geometry and one that reaches past the data; the copies below rely on it.
    if (sectors <= 0 || sectors > image.dataSize) return false;
    const uint8_t* data = image.data.get();
    switch (format) {
    case DISK_IMAGE_RAW: out.assign(data, data + sectors); return true;
    case DISK_IMAGE_DIM:  // back to its own file only: the header is the one it came with
        if (image.imageType != DISK_IMAGE_DIM) return false;
        out.assign(image.dimHeader, image.dimHeader + DIM_HEADER_BYTES);
        out.insert(out.end(), data, data + sectors);
        return true;
    case DISK_IMAGE_MSA: {
        // Mirrors recognise_msa, with sides and tracks stored less one: 80 tracks, 2 sides and 9
        // sectors give the words 0E0F 0009 0001 0000 004F.
        out = {0x0E, 0x0F};
        put_be16(out, uint32_t(image.sectorsPerTrack));
        put_be16(out, uint32_t(image.sides - 1));
        put_be16(out, 0);
        put_be16(out, uint32_t(image.tracks - 1));
        std::vector<uint8_t> coded;
        // The four spare bytes cover the packer's overshoot, so coded need not grow.
        coded.reserve(size_t(T) + 4);
        for (int32_t k = 0; k < trackCount; ++k) msa_pack_track(data + int64_t(k) * T, T, out, coded);
        return true;
    }
    default: return false;
    }
}
