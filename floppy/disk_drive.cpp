// Drive A and its disk: probing, loading, sector reads and writes, and the
// debug trace of the image class.
#include "floppy/disk_drive.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "floppy/crc32.h"
#include "floppy/fdc.h"
#include "floppy/image_formats.h"
#include "floppy/zip_stream.h"
#include "machine/input_file.h"
#include "machine/memory.h"
#include "machine/path_name.h"

// Turns a path into a decoded disk image in memory and serves the sector reads and writes from
// that copy. Insert drives the way in: disk_open_image_file picks the plain file or archive
// member, probe_stream classifies its first bytes, and Load reads the whole stream, closes it and
// hands the bytes to the decoder of the format found. The drive's state is replaced after all of
// that has succeeded, so a refused disk leaves the earlier one in place. Probe and Load share
// g_probeHeader, while ReadSector leaves its result in the sector buffer and m_lastSectorSize for
// the caller to fetch. Writes change memory and set m_modified.
CDiskDrive g_driveA;

namespace {

void trace_to_stderr(const char* line) {
    // The environment is looked up once, at the first line traced; setting the variable later in
    // the run changes nothing.
    static const bool enabled = std::getenv("ORVEX_DISK_TRACE") != nullptr;
    if (enabled) std::fputs(line, stderr);
}

// The first bytes of the file last probed.
uint8_t g_probeHeader[DISK_HEADER_BYTES];

constexpr char DASHED_LINE[] = "------------------------------------------------------\n";

// Member names compare without regard to case, and with '/' and '\\' alike.
char member_char(char c) { return c == '\\' ? '/' : char(std::tolower(uint8_t(c))); }

// The comparison comes before the end test, so a name that is a mere prefix of the other fails
// where its terminator meets a character. "disks\A.ST" and "disks/a.st" are the same name here.
bool same_member_name(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const char x = member_char(*a), y = member_char(*b);
        if (x != y) return false;
        if (!x) return true;
    }
}

// A member that stands for a folder: "disks/" itself, or any member inside
// it, "disks/a.st", when "disks" (or "disks/") is asked for.
bool names_folder(const char* name, const std::string& asked) {
    std::string folder = asked;
    // back() below needs a string that is not empty.
    if (folder.empty()) return false;
    // The closing slash keeps a request for "disk" from matching "disks/a.st": at index 4 the
    // folder has '/' and the name has 's'.
    if (member_char(folder.back()) != '/') folder += '/';
    for (size_t i = 0; i < folder.size(); ++i)
        if (!name[i] || member_char(name[i]) != member_char(folder[i])) return false;
    return true;
}

constexpr char NOT_NAMED_AS_A_DISK[] =
    "its name is not a disk image's (.st, .msa, .dim, .fdi or a member of a .zip archive)";

bool is_folder_member(const char* name) {
    const size_t n = std::strlen(name);
    return n > 0 && member_char(name[n - 1]) == '/';
}

// The format of the stream's member from its first bytes (read into `header`,
// `got` of them) and its size.
bool probe_stream(ZipStream* s, uint8_t* header, int32_t& got, DiskImageInfo& info) {
    // A file shorter than the header leaves zeros after its own bytes, not those of the file
    // probed before. `got` still tells how many are real.
    std::memset(header, 0, DISK_HEADER_BYTES);
    got = std::max(0, zip_read(header, 1, DISK_HEADER_BYTES, s));
    int64_t size = 0;
    // This leaves the stream at its end, so a caller that wants the contents has to seek back, as
    // Load does. A seek that fails counts as size 0.
    if (zip_seek(s, 0, 2) == 0) size = std::max(0, zip_tell(s));
    info.fileSize = int32_t(size);
    // Recognition works on a copy, so a file it rejects leaves the caller's geometry and
    // completeness as they were; fileSize is already set by then.
    DiskImageInfo found = info;
    if (!disk_recognise(header, got, size, &found)) return false;
    info.imageType = found.imageType;
    info.sides = found.sides;
    info.tracks = found.tracks;
    info.sectorsPerTrack = found.sectorsPerTrack;
    // The bytes the disk takes where it is stored: a deflated member's are its compressed ones.
    const bool deflated = !s->plainFile && s->method == ZIP_METHOD_DEFLATED;
    const double stored = deflated ? double(s->compressedSize) : double(size);
    const double full = double(found.sectorsPerTrack) * found.tracks * found.sides * DISK_SECTOR_BYTES;
    // For 80 tracks, 2 sides and 9 sectors the full disk is 737280 bytes, so a member deflated to
    // 184320 bytes gives 25 percent. A geometry with a zero in it would divide by zero;
    // completeness then keeps the value the caller put there.
    if (full != 0) info.completeness = std::min(100.0f, float(stored * 100.0 / full));
    return true;
}

// The archive's member at `index` of the walk; none when the walk is shorter.
ZipStream* open_member_at(const char* archive, int32_t index) {
    // A freshly opened archive stands on its first member, so index 0 takes no step. The count has
    // to match that of disk_first_image_member, which supplies the index.
    ZipStream* s = zip_open(archive, "rb");
    for (int32_t i = 0; s && i < index; ++i) {
        if (zip_next_member(s) != 0) {
            zip_close(s);
            s = nullptr;
        }
    }
    return s;
}

// The member named `member`, or null with the reason.
ZipStream* open_named_member(ZipStream* s, const std::string& member, std::string& why) {
    // Remembers that some member lies inside the name asked for. The walk still goes on, since a
    // member with exactly that name may follow; the flag just chooses the reason when none does.
    bool folder = false;
    for (;;) {
        const char* name = zip_member_name(s);
        if (name && same_member_name(name, member.c_str())) {
            // A folder's own entry ends the walk. The name asked for then ends in a slash too, so
            // the test below reports a folder.
            if (is_folder_member(name)) break;
            return s;
        }
        folder = folder || (name && names_folder(name, member));
        if (zip_next_member(s) != 0) break;
    }
    if (folder || is_folder_member(member.c_str()))
        why = member + " is a folder in the archive, not a disk image";
    else if (s->zip64)
        why = "ZIP64 archives cannot be read";
    else
        why = "The archive has no member " + member;
    // The stream belongs to this function until it is returned: on failure it is closed here,
    // after s->zip64 has been read for the reason.
    zip_close(s);
    return nullptr;
}

}  // namespace

// Null turns the trace off before anything is formatted.
DiskTraceSink g_diskTraceSink = trace_to_stderr;

void disk_trace(const char* format, ...) {
    if (!g_diskTraceSink) return;
    // The line lives on this stack frame, so a sink that wants to keep it must copy it.
    char line[DISK_TRACE_BYTES];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    g_diskTraceSink(line);
}

bool disk_split_archive_path(const char* path, std::string* archive, std::string* member) {
    if (!path) return false;
    const std::string full(path);
    // Tries each separator from the left. In "/d/pack.zip/a/b.st" the one at index 11 follows
    // ".zip", which gives the archive "/d/pack.zip" and the member "a/b.st".
    for (size_t at = full.find_first_of("/\\"); at != std::string::npos; at = full.find_first_of("/\\", at + 1)) {
        // The test for at < 4 comes first because at - 4 is unsigned and would wrap. A path that
        // ends at the separator names no member and is passed over.
        if (at < 4 || strncasecmp(full.c_str() + at - 4, ".zip", 4) != 0 || at + 1 >= full.size()) continue;
        const std::string file = full.substr(0, at);
        if (!is_regular_input_file(file.c_str())) continue;  // a folder that happens to end in ".zip"
        // The outputs are written on success alone, and either may be null: Load passes two nulls
        // just to ask whether the path names a member.
        if (archive) *archive = file;
        if (member) *member = full.substr(at + 1);
        return true;
    }
    return false;
}

bool disk_is_image_name(const char* name) {
    if (!name) return false;
    for (const char* ext : {".st", ".msa", ".dim", ".fdi"})
        if (path_has_extension(name, ext)) return true;
    return false;
}

int32_t disk_first_image_member(const char* archive, std::string* found) {
    ZipStream* s = zip_open(archive, "rb");
    if (!s || s->plainFile) {
        if (s) zip_close(s);
        return -1;
    }
    int32_t index = 0;
    for (;; ++index) {
        const char* name = zip_member_name(s);
        bool image = false;
        if (name && !is_folder_member(name)) {
            image = disk_is_image_name(name);
            // The name decides first because it costs no reading; contents are read just for
            // members with other names. A member chosen by its name is not probed here, so Load
            // may still refuse it.
            if (!image && !s->error) {
                // A local header, so that searching an archive leaves g_probeHeader alone.
                uint8_t header[DISK_HEADER_BYTES];
                int32_t got = 0;
                DiskImageInfo info{};
                // A header can be recognised and still declare an impossible geometry; such a
                // member is passed by and the search goes on.
                image = probe_stream(s, header, got, info) && disk_geometry_valid(info);
            }
        }
        if (image) {
            if (found) *found = name;
            break;
        }
        if (zip_next_member(s) != 0) {
            // By now the index has counted the members walked, so it must be replaced to report
            // that none was found.
            index = -1;
            break;
        }
    }
    zip_close(s);
    return index;
}

ZipStream* disk_open_image_file(const char* path, DiskImageSource* source, std::string* why) {
    std::string dummy;
    if (!why) why = &dummy;
    why->clear();
    // Filled in locally and copied to `source` at the end, so a failed open leaves the caller's
    // value untouched.
    DiskImageSource from;
    if (!path) {
        *why = "No image file name";
        return nullptr;
    }
    const bool named = disk_split_archive_path(path, &from.archive, &from.member);
    const char* problem = nullptr;
    ZipStream* s = zip_open(named ? from.archive.c_str() : path, "rb", &problem);
    if (!s) {
        *why = std::string(named ? "Cannot open the archive: " : "Cannot open the image file: ") +
               (problem ? problem : "cannot be opened");
        return nullptr;
    }
    if (named && s->plainFile) {
        zip_close(s);
        *why = "The file " + from.archive + " is not a ZIP archive";
        return nullptr;
    }
    if (named) {
        s = open_named_member(s, from.member, *why);
        // The archive's own spelling replaces the one asked for, which may differ in case and
        // slashes.
        if (s) from.member = zip_member_name(s);
    } else if (!s->plainFile) {
        // An archive alone: its first disk image, never the archive's own bytes.
        const bool zip64 = s->zip64;
        // The search opens the archive itself and the chosen member is reached by a new walk, so
        // this stream is of no more use. Its zip64 flag was saved above because the reason needs
        // it after the close.
        zip_close(s);
        from.archive = path;
        const int32_t index = disk_first_image_member(path, &from.member);
        s = index >= 0 ? open_member_at(path, index) : nullptr;
        if (!s) *why = zip64 ? "ZIP64 archives cannot be read" : "The archive holds no disk image";
    }
    if (s && source) *source = from;
    return s;
}

void CDiskDrive::SetError(const char* text) {
    disk_trace("ERROR (CDiskDrive):%s\n", text);
    // The pointer is kept, not the text, so the string must outlive its use through LastError().
    // Literals do; composed text has to go through SetComposedError, which stores it in
    // m_errorText first.
    m_lastError = text;
}

bool CDiskDrive::Probe(const char* path, DiskImageInfo* info) const {
    if (!info) return false;
    // Stands as the default, as probe_stream computes a percentage just for a recognised format
    // with a full size above zero.
    info->completeness = 100.0f;
    ZipStream* s = disk_open_image_file(path);
    if (!s) return false;
    int32_t got = 0;
    const bool recognised = probe_stream(s, g_probeHeader, got, *info);
    zip_close(s);
    return recognised;
}

void CDiskDrive::SetComposedError(std::string text) {
    m_errorText = std::move(text);
    SetError(m_errorText.c_str());
}

// One pass over the member: its header, then the rest in order, so that a
// stored member's CRC-32 is checked too. `file` gets the file read as it was
// before the read, `kept` a descriptor on it once it was read whole.
bool CDiskDrive::Load(const char* path, DiskNamedBy namedBy, DiskImage& out, DiskImageSource& source,
                      FileIdentity& file, int& kept) {
    disk_trace("%s", DASHED_LINE);
    disk_trace("Loading FILE image \"%s\"\n", path);
    disk_trace("%s", DASHED_LINE);

    // A disk named by a file: its name first, before anything is opened.
    const bool byFile = namedBy == DiskNamedBy::FILE;
    const std::string name = path_file_name(path);
    // A name ending in ".zip" passes for now, since the disk will be a member of it; whether it
    // really is an archive shows once it is open.
    if (byFile && !disk_is_image_name(name.c_str()) && !path_has_extension(name.c_str(), ".zip") &&
        !disk_split_archive_path(path, nullptr, nullptr)) {
        SetError(NOT_NAMED_AS_A_DISK);
        return false;
    }
    std::string why;
    ZipStream* s = disk_open_image_file(path, &source, &why);
    if (!s) {
        SetComposedError(why);
        return false;
    }
    if (byFile && source.archive.empty() && !disk_is_image_name(name.c_str())) {  // a .zip holding no archive
        zip_close(s);
        SetError(NOT_NAMED_AS_A_DISK);
        return false;
    }
    // Taken from the open descriptor and not from the path, so it describes the very file being
    // read even if the path comes to show another one.
    file = file_identity_of_descriptor(s->archive ? ::fileno(s->archive) : -1);
    source.passedTheirLink = s->passedTheirLink;
    if (const char* problem = zip_member_problem(s)) {
        zip_close(s);
        std::string text = problem;
        text[0] = char(std::toupper(uint8_t(text[0])));
        SetComposedError(text);
        return false;
    }
    DiskImageInfo info{};
    info.completeness = 100.0f;
    int32_t got = 0;
    if (!probe_stream(s, g_probeHeader, got, info)) {
        zip_close(s);
        SetError("Unknown disk image format");
        return false;
    }
    // Checked before the decoders run, as they are handed this geometry.
    if (!disk_geometry_valid(info)) {
        zip_close(s);
        SetError("Bad disk geometry in image header");
        return false;
    }
    // For a disk from an archive it is the member's name that must end in ".st", not the
    // archive's.
    if (byFile && disk_recognised_by_size_only(g_probeHeader, got, info.fileSize) &&
        !path_has_extension(source.archive.empty() ? name.c_str() : source.member.c_str(), ".st")) {
        zip_close(s);
        SetError("nothing but its size says it is a disk image, and such a file is taken only as a .st");
        return false;
    }
    int64_t size = -1;
    if (zip_seek(s, 0, 2) == 0) size = zip_tell(s);
    // The size limits bound the allocation, and size < got protects the copy of the header into
    // it. The seek returns from the end, where measuring left the stream, to just after the
    // header, so those bytes are not read twice.
    if (size <= 0 || size > DISK_MAX_IMAGE_BYTES || size < got || zip_seek(s, got, 0) != 0) {
        zip_close(s);
        SetError(size > DISK_MAX_IMAGE_BYTES ? "Image file too large" : "Cannot read the image file");
        return false;
    }
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size_t(size)]);
    if (!data) {
        zip_close(s);
        SetError("Not enough memory for the image");
        return false;
    }
    std::memcpy(data.get(), g_probeHeader, size_t(got));
    // The rest is asked for as a single item, so a short read yields 0 items and fails. A file
    // that fits wholly in the header has nothing left to read.
    if (size > got && zip_read(data.get() + got, int32_t(size - got), 1, s) != 1) {
        zip_close(s);
        SetError("Cannot read the image file");
        return false;
    }
    // Duplicated before zip_close, which ends the stream's own descriptor. From here on Load can
    // still fail with `kept` open, on a CRC error or in a decoder, and Insert then closes it.
    kept = s->archive ? ::fcntl(::fileno(s->archive), F_DUPFD_CLOEXEC, 0) : -1;
    // The close reports the checksum result, so it must follow the last read and its return value
    // cannot be ignored.
    if (zip_close(s) != 0) {
        SetError("CRC error in archive member");
        return false;
    }

    out = DiskImage{};
    out.data = std::move(data);
    out.imageSize = int32_t(size);
    out.dataSize = size;
    out.imageType = info.imageType;
    out.sides = info.sides;
    out.tracks = info.tracks;
    out.sectorsPerTrack = info.sectorsPerTrack;
    switch (info.imageType) {
    case DISK_IMAGE_RAW: return DecodeRaw(info, out);
    case DISK_IMAGE_MSA: return DecodeMsa(info, out);
    case DISK_IMAGE_DIM: return DecodeDim(info, out);
    case DISK_IMAGE_FDI: return DecodeFdi(info, out);
    default: return false;
    }
}

DiskContent disk_content(const DiskImage& image) {
    // An image with no data gives a null pointer and size 0. crc32_update then returns its start
    // value, the final inversion makes it 0, and the result equals an empty DiskContent.
    const size_t size = size_t(std::max<int64_t>(image.dataSize, 0));
    return {crc32_of(image.data.get(), size), uint32_t(size)};
}

bool CDiskDrive::Insert(const char* path, DiskNamedBy namedBy, const DiskContent* held) {
    // Only an empty name is no disk: a one-character name is a file like any
    // other, whose refusal says why.
    if (!path || !*path) {
        Eject();
        return false;
    }
    DiskImage fresh;
    DiskImageSource source;
    FileIdentity file;
    int kept = -1;
    if (!Load(path, namedBy, fresh, source, file, kept)) {  // the drive keeps what it held
        if (kept >= 0) ::close(kept);
        return false;
    }
    // Must be computed before the move below, which takes the data out of `fresh`.
    const bool sameDisk = held && disk_content(fresh) == *held;
    m_image = std::move(fresh);
    m_path = path;
    m_source = std::move(source);
    m_file = file;
    HoldFile(kept);
    m_loaded = true;
    m_modified = false;
    // The controller is told last, when the drive already shows the new disk, and just when this
    // is the drive it works with.
    if (this == g_fdcDrive && !sameDisk) fdc_disk_inserted();
    return true;
}

void CDiskDrive::Eject() {
    m_image = DiskImage{};
    m_path.clear();
    m_source = DiskImageSource{};
    m_file = FileIdentity{};
    // Gives up the descriptor held for the old file. The sector buffer and the last error are left
    // as they were.
    HoldFile(-1);
    m_loaded = false;
    m_modified = false;
}

// Drive A's file is an input of the run that no other output may replace.
void CDiskDrive::HoldFile(int fd) {
    // The descriptor passes out of the caller's hands either way: drive A's goes to the list of
    // the run's inputs, another drive's is closed.
    if (this == &g_driveA) output_keep_input(RUN_INPUT_DISK, fd);
    else if (fd >= 0) ::close(fd);
}

bool CDiskDrive::ReadSector(int32_t track, int32_t side, int32_t sector) {
    // Side and track are checked for both layouts here, because ReadFdiSector uses them as a table
    // index without a test of its own.
    if (!m_loaded || side < 0 || side >= m_image.sides || track < 0 || track >= m_image.tracks) return false;
    if (m_image.recordList == DISK_LAYOUT_FDI) return ReadFdiSector(track, side, sector);
    // Sectors count from 1. With 2 sides and 9 sectors, track 1, side 0, sector 3 lies at (1 * 2 +
    // 0) * 9 * 512 + 2 * 512 = 10240. A sector below 1 gives a wrong offset, but the next test
    // refuses it before use.
    const int64_t offset = TrackOffset(track, side) + int64_t(sector - 1) * DISK_SECTOR_BYTES;
    if (sector < 1 || sector > m_image.sectorsPerTrack || offset + DISK_SECTOR_BYTES > m_image.dataSize) {
        disk_trace("WARNING: Sector %d not found on track %d side %d\n", sector, track, side);
        return false;
    }
    std::memcpy(m_sectorBuffer, m_image.data.get() + offset, DISK_SECTOR_BYTES);
    m_lastSectorSize = DISK_SECTOR_BYTES;
    return true;
}

// Records: ID {0, track, side, sector, size code}, data {1, bytes...} whose
// length the preceding ID gives.
bool CDiskDrive::ReadFdiSector(int32_t track, int32_t side, int32_t sector) {
    const FdiTrack& t = m_image.trackTable[track * m_image.sides + side];
    const uint8_t* list = m_image.data.get();
    const int64_t listEnd = m_image.dataSize;
    int64_t pos = t.first;
    // Bounds where a record may start. A data record begun before the end of the track may run
    // past it, but never past the list.
    const int64_t end = std::min<int64_t>(int64_t(t.first) + t.length, listEnd);
    bool matched = false;
    while (pos < end) {
        const uint8_t marker = list[pos];
        // The low five bits hold the size code. The limit of 6 means at most 128 << 6 = 8192
        // bytes, which fits the sector buffer; an ID with a larger code falls through to the
        // error.
        if (marker == 0 && pos + 5 <= listEnd && (list[pos + 4] & 31) <= FDI_MAX_SIZE_CODE) {
            // Code 2 gives 128 << 2 = 512. The member also serves as the walk's memory of how long
            // the next data record is, so it changes even when the sector is not found.
            m_lastSectorSize = 128 << (list[pos + 4] & 31);
            // Set anew by each ID, so a data record counts for the ID just before it. Of the side
            // byte just the lowest bit is compared.
            matched = list[pos + 1] == track && (list[pos + 2] & 1) == side && list[pos + 3] == sector;
            pos += 5;
        } else if (marker == 1) {
            if (matched && pos + 1 + m_lastSectorSize <= listEnd) {
                std::memcpy(m_sectorBuffer, list + pos + 1, size_t(m_lastSectorSize));
                return true;
            }
            if (matched) {
                SetError("FDI Track data decoding error");
                break;
            }
            // Steps over another sector's data: the marker byte and its contents, 513 bytes for a
            // 512-byte sector.
            pos += 1 + m_lastSectorSize;
        } else {
            // An unknown marker or an unusable ID gives no length to step by, so the walk cannot
            // go on.
            SetError("FDI Track data decoding error");
            break;
        }
    }
    // If the ID was found but its data was cut off or absent, the read still fails, though without
    // this warning.
    if (!matched) disk_trace("WARNING: Sector %d not found on track %d side %d\n", sector, track, side);
    return false;
}

int64_t CDiskDrive::TrackOffset(int32_t track, int32_t side) const {
    // The sides of a track lie next to each other: on a two-sided disk, track 1 side 0 follows
    // track 0 side 1.
    return (int64_t(track) * m_image.sides + side) * m_image.sectorsPerTrack * DISK_SECTOR_BYTES;
}

bool CDiskDrive::WriteSector(int32_t track, int32_t side, int32_t sector, uint32_t address) {
    if (!CanStore() || !g_ramHost || side < 0 || side >= m_image.sides || track < 0 || track >= m_image.tracks ||
        sector < 1 || sector > m_image.sectorsPerTrack)
        return false;
    const int64_t offset = TrackOffset(track, side) + int64_t(sector - 1) * DISK_SECTOR_BYTES;
    // The geometry can declare more than the data holds, so the range is checked against the real
    // size before a byte is written.
    if (offset + DISK_SECTOR_BYTES > m_image.dataSize) return false;
    // Byte by byte from the emulated address, so an odd DMA address works; bytes
    // past the end of RAM read as zero.
    uint8_t* dst = m_image.data.get() + offset;
    const uint32_t base = address & RAM_ADDRESS_MASK;
    for (uint32_t i = 0; i < uint32_t(DISK_SECTOR_BYTES); ++i) {
        const uint32_t a = base + i;
        // Host RAM keeps the two bytes of each 16-bit word swapped, so emulated address 0x1000 is
        // host index 0x1001 and the other way round. The sector itself is stored in disk order.
        dst[i] = a < g_ramSize ? g_ramHost[a ^ 1] : 0;
    }
    m_modified = true;
    return true;
}

bool CDiskDrive::WriteTrack(int32_t track, int32_t side, const uint8_t* sectors) {
    if (!CanStore() || !sectors || side < 0 || side >= m_image.sides || track < 0 || track >= m_image.tracks)
        return false;
    const int64_t offset = TrackOffset(track, side);
    const int64_t bytes = int64_t(m_image.sectorsPerTrack) * DISK_SECTOR_BYTES;
    // All tests come before the copy, so a track is replaced whole or not at all. That `sectors`
    // really holds this many bytes, 4608 for 9 sectors, is the caller's duty.
    if (offset + bytes > m_image.dataSize) return false;
    std::memcpy(m_image.data.get() + offset, sectors, size_t(bytes));
    m_modified = true;
    return true;
}
