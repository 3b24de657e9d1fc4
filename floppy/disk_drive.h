// The disk-image class and drive A. An image is read whole from its file (a
// plain file or a ZIP member) and decoded into memory; the controller's writes
// change that copy, and a save writes it back: in its own format to its own
// file, or, for an image that cannot be written in place (an archive member,
// an FDI image), as a raw image beside it. A file is overwritten only while it
// is still the one the disk was loaded from and holds nothing but that disk;
// otherwise the disk is saved beside it under a new name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "machine/output_file.h"

struct ZipStream;

constexpr int32_t DISK_IMAGE_RAW = 0;
constexpr int32_t DISK_IMAGE_MSA = 1;
constexpr int32_t DISK_IMAGE_DIM = 2;
constexpr int32_t DISK_IMAGE_FDI = 3;

constexpr int32_t DISK_LAYOUT_SECTORS = 0;  // sectors at computed offsets
constexpr int32_t DISK_LAYOUT_FDI = 1;      // FDI record list

constexpr int32_t DISK_SECTOR_BYTES = 512;
constexpr int32_t DISK_SECTOR_BUFFER_BYTES = 12288;
constexpr int32_t FDI_MAX_TRACKS = 180;           // track descriptors in an FDI header
constexpr int32_t FDI_MAX_SIZE_CODE = 6;          // 8 KB sectors, the largest the sector buffer holds
constexpr int32_t DISK_MAX_TRACKS = 255;
constexpr int32_t DISK_MAX_SECTORS_PER_TRACK = 36;
constexpr int64_t DISK_MAX_IMAGE_BYTES = 16 * 1024 * 1024;
constexpr int32_t DISK_TRACE_BYTES = 128;
constexpr int32_t DISK_DIM_HEADER_BYTES = 32;

// The bytes of the sectors that a geometry declares.
inline int64_t disk_sector_bytes(int32_t tracks, int32_t sides, int32_t sectorsPerTrack) {
    return int64_t(tracks) * sides * sectorsPerTrack * DISK_SECTOR_BYTES;
}

// What Probe finds out about a file without loading it.
struct DiskImageInfo {
    int32_t sides;
    int32_t tracks;
    int32_t sectorsPerTrack;
    int32_t fileSize;
    float completeness;  // percent of the full disk that its stored bytes cover (a deflated member's compressed ones)
    int32_t imageType;
};

// One FDI track: its records start at `first` in the record list.
struct FdiTrack {
    int32_t length;
    int32_t first;
};

// Where an image is read from: a plain file, or a member of an archive (named
// in the path, or the first disk image of an archive given alone).
struct DiskImageSource {
    std::string archive;  // empty for a plain file
    std::string member;   // the member's name as the archive holds it
    // Read through a link another user could have put where it is: what lay
    // behind it may have been out of every other user's reach, so a disk
    // saved anywhere but over that file is the user's alone.
    bool passedTheirLink = false;
};

// A decoded image, complete or not at all.
struct DiskImage {
    std::unique_ptr<uint8_t[]> data;
    int64_t dataSize = 0;   // bytes of sector data (or records) in `data`
    int32_t imageSize = 0;  // the file's size as read (for MSA: the expanded image)
    int64_t unreadBytes = 0;  // bytes of the file past the disk its header or size declares
    int32_t imageType = DISK_IMAGE_RAW;
    int32_t recordList = DISK_LAYOUT_SECTORS;
    int32_t sides = 0;
    int32_t tracks = 0;
    int32_t sectorsPerTrack = 0;
    FdiTrack trackTable[FDI_MAX_TRACKS] = {};
    uint8_t dimHeader[DISK_DIM_HEADER_BYTES] = {};  // kept to write the file back
};

// What a disk holds, as far as telling two disks apart goes: the CRC-32 and
// the size of its image as decoded (the sectors, or an FDI image's records),
// not of its file. A size of 0: no disk.
struct DiskContent {
    uint32_t crc = 0;
    uint32_t size = 0;
    bool operator==(const DiskContent&) const = default;
};
DiskContent disk_content(const DiskImage& image);

// Who named the file a disk is inserted from. A disk the user chose (on the
// disk page, on the command line) is taken when its content is recognised.
// One named by a file (a snapshot, the settings), which may come from anywhere
// and name any file of the user's, is taken only when its name says it is a
// disk image too: .st, .msa, .dim or .fdi (any case), or a member of a ZIP
// archive (an archive is never written); and a file that only its size takes
// for a raw image (any file of such a size would do) only when it is a .st,
// the one name the disk page lists raw images under.
enum class DiskNamedBy { USER, FILE };

class CDiskDrive {
public:
    CDiskDrive() = default;
    CDiskDrive(const CDiskDrive&) = delete;
    CDiskDrive& operator=(const CDiskDrive&) = delete;

    // Classifies a file without loading it; true when a format was recognised.
    bool Probe(const char* path, DiskImageInfo* info) const;
    // An empty path empties the drive. Otherwise loads the
    // image; when it cannot be loaded (or, named by a file, may not be: see
    // DiskNamedBy) the drive keeps what it held and LastError() says why. True
    // when the new image was loaded. A disk going in is a disk change for the
    // controller, unless it holds just what `held` says: the disk a loaded
    // machine had in the drive all along.
    bool Insert(const char* path, DiskNamedBy namedBy = DiskNamedBy::USER, const DiskContent* held = nullptr);
    void Eject();
    bool IsLoaded() const { return m_loaded; }
    DiskContent Content() const { return m_loaded ? disk_content(m_image) : DiskContent{}; }
    // Set by a write since the image was inserted or saved.
    bool IsModified() const { return m_modified; }
    // The path the image was inserted from (or last saved to).
    const std::string& Path() const { return m_path; }
    // The archive and member the image was read from (none for a plain file).
    const DiskImageSource& Source() const { return m_source; }
    // Writes can be stored: a sector image (an FDI record list cannot take them).
    bool CanStore() const { return m_loaded && m_image.recordList == DISK_LAYOUT_SECTORS; }

    // Fills the sector buffer and the last sector size; false when not found.
    bool ReadSector(int32_t track, int32_t side, int32_t sector);
    // Stores 512 bytes of emulated RAM at `address` into the image; false when
    // the sector lies outside the image or the image cannot store it.
    bool WriteSector(int32_t track, int32_t side, int32_t sector, uint32_t address);
    // Replaces every sector of one track side: `sectors` holds them in order,
    // sectorsPerTrack x 512 bytes. False when the image cannot hold the track.
    bool WriteTrack(int32_t track, int32_t side, const uint8_t* sectors);

    // Where Save writes: the image's own file, or, for an image from an archive
    // (whether its member was named or the archive given alone) or an FDI
    // image, a new raw image beside it (an MSA image when a raw file could not
    // tell its geometry): NAME.st, else the first free NAME-N.st (N from 1),
    // so that no existing file is replaced. An archive is never written. An
    // image whose file is no longer the one it was loaded from (replaced,
    // changed or gone), or holds bytes past the disk it declares, or stands
    // where another user put it (their link on the way or at its name, their
    // file in a shared folder), goes beside it in its own format as the first
    // free NAME-N.EXT: in the folder that holds their link, never behind it,
    // or, where that folder may not be written, in the first of the working
    // folder and the home folder that may. A path that changes between two
    // looks of the walk along it (a folder exchanged for a link on the way)
    // is walked again; where it keeps changing, the folder it could not reach
    // counts as closed, as one that may not be written. `why` (when given)
    // then says why ("it changed on disk since it was loaded", ...), else it
    // is emptied. "" when no name beside is free or can be made; `why` then
    // says that too.
    std::string SaveTarget(std::string* why = nullptr) const;
    // Writes the image where SaveTarget says now (the user may have taken a
    // while to answer), decided from one walk to the file and one look at
    // each name on the way and written there: in place through a temporary
    // file that replaces the old one only once it is complete, and only while
    // the name still shows the file loaded (see output_file.h: owner and mode
    // are kept, a read-only file is refused), or as a new file of the user's
    // beside it. A saved disk never has more permission bits than the file it
    // was loaded from, wherever it goes; beside another user's link (or read
    // through one) it is the user's alone. A save that finds its name changed
    // or taken at the rename decides again. A save beside the original leaves
    // the drive holding the new file. False, with LastError() saying why, when
    // nothing was saved (where no place of the user's own was open, each
    // place tried and why it was closed); the image stays as it is.
    bool Save();
    // What the last save that succeeded has to tell the user: that it went
    // beside the file and why, or that the file's other names (hard links)
    // keep the earlier content. "" when nothing.
    const std::string& SaveNote() const { return m_saveNote; }

    // The sector last read, its bytes in disk order.
    const uint8_t* SectorData() const { return m_sectorBuffer; }
    int32_t LastSectorSize() const { return m_lastSectorSize; }
    const char* LastError() const { return m_lastError; }
    const DiskImage& Image() const { return m_image; }

    void SetError(const char* text);

private:
    bool Load(const char* path, DiskNamedBy namedBy, DiskImage& out, DiskImageSource& source, FileIdentity& file,
              int& kept);
    void SetComposedError(std::string text);
    bool DecodeRaw(const DiskImageInfo& info, DiskImage& image);
    bool DecodeMsa(const DiskImageInfo& info, DiskImage& image);
    bool DecodeDim(const DiskImageInfo& info, DiskImage& image);
    bool DecodeFdi(const DiskImageInfo& info, DiskImage& image);
    bool ReadFdiSector(int32_t track, int32_t side, int32_t sector);
    int64_t TrackOffset(int32_t track, int32_t side) const;
    void SetSaveError(const std::string& path, const char* why);
    // Where a save goes, from one walk (disk_save.cpp).
    struct SavePlace;
    void PlaceSave(SavePlace& place) const;
    void HoldFile(int fd);

    const char* m_lastError = "";
    std::string m_errorText;  // a composed error that m_lastError points to
    std::string m_path;
    DiskImageSource m_source;
    FileIdentity m_file;  // the file read (the archive for a member), as it was then
    std::string m_saveNote;
    bool m_loaded = false;
    bool m_modified = false;
    DiskImage m_image;
    int32_t m_lastSectorSize = DISK_SECTOR_BYTES;
    uint8_t m_sectorBuffer[DISK_SECTOR_BUFFER_BYTES] = {};
};

extern CDiskDrive g_driveA;

// Opens an image path as a member stream: "dir/pack.zip/member" (or with
// '\\'; the member may lie in folders of the archive, "pack.zip/disks/a.st")
// names a member of an archive; an archive given alone stands for its first
// disk image (disk_first_image_member); any other path is a plain file. None
// when there is nothing to read; `why` (when given) then says why: the file
// cannot be opened (and the system's reason), the archive has no such
// member, the member is a folder, the archive holds no disk image... `source`
// (when given) gets the archive and member read.
ZipStream* disk_open_image_file(const char* path, DiskImageSource* source = nullptr, std::string* why = nullptr);
// A name with the extension of a disk image: .st, .msa, .dim or .fdi (any case).
bool disk_is_image_name(const char* name);
// The member of an archive that the archive given alone stands for: the first
// whose name is a disk image's (disk_is_image_name) or whose contents are
// recognised as one; folders are passed by. Its position in the walk of the
// archive's members (0 for the first), or -1 when there is none; `name` (when
// given) gets its name.
int32_t disk_first_image_member(const char* archive, std::string* name = nullptr);
// Splits an archive member's path at its archive: the first ".zip" folder of
// the path that is a regular file. False for any other path.
bool disk_split_archive_path(const char* path, std::string* archive, std::string* member);

// Debug trace of the image class, one line at most DISK_TRACE_BYTES - 1 long.
void disk_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Where the trace goes: by default to standard error when ORVEX_DISK_TRACE is
// set in the environment, else nowhere.
using DiskTraceSink = void (*)(const char* line);
extern DiskTraceSink g_diskTraceSink;
