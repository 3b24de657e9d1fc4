// Saving drive A's image back to a file, and the one place that decides what
// becomes of a changed disk before it is dropped.
#include "floppy/disk_save.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "floppy/disk_drive.h"
#include "floppy/image_formats.h"
#include "host/host.h"
#include "machine/output_file.h"
#include "machine/path_name.h"
#include "ui/settings.h"

bool g_diskSaveAlways = false;

namespace {

// Another writer may take the name chosen beside a file, or change the file,
// meanwhile: each save attempt takes the next.
constexpr int SAVE_NAME_TRIES = 99;
// The names tried beside a file: the numbered ones first, then names with a
// random part, which nobody can take in advance (in a shared folder another
// user may have taken every numbered one, dangling links cost nothing).
constexpr int NUMBERED_NAMES = 99;
constexpr int RANDOM_NAMES = 100;
constexpr size_t RANDOM_PART = 8;
// The random part drawn last: each look gives the same name (the question's
// and the save's) until that name is taken.
std::string g_randomPart;

std::string number_beside(int n) {
    if (n == 0) return "";
    if (n <= NUMBERED_NAMES) return "-" + std::to_string(n);
    if (n > NUMBERED_NAMES + 1 || g_randomPart.empty()) g_randomPart = output_random_text(RANDOM_PART);
    return "-" + g_randomPart;
}
// How the disk's own file is replaced.
constexpr unsigned DISK_OWN_FILE_OUTPUT = OUTPUT_REGULAR_ONLY | OUTPUT_HOLD | OUTPUT_DISK_SAVE;

// A raw file of this image would be recognised with its geometry.
bool raw_keeps_geometry(const DiskImage& image) {
    const int64_t size = disk_sector_bytes(image.tracks, image.sides, image.sectorsPerTrack);
    if (size < DISK_SECTOR_BYTES || size > image.dataSize) return false;
    DiskImageInfo info{};
    return disk_recognise(image.data.get(), DISK_SECTOR_BYTES, size, &info) && info.imageType == DISK_IMAGE_RAW &&
           info.sides == image.sides && info.tracks == image.tracks && info.sectorsPerTrack == image.sectorsPerTrack;
}

constexpr char NO_FREE_NAME[] = "there is no free file name beside it";
constexpr char NAME_NOT_CUT[] = "its name is too long for a name beside it and has no whole character to cut it at";

// The first name beside `origin` that nothing has: STEM-1.EXT, STEM-2.EXT
// and on, after STEM.EXT itself when that is no file's own name (`plainFirst`:
// a disk from an archive), then STEM-RANDOM.EXT, the stem cut (at a whole
// character) where the name would be longer than a file name may be. It lies
// in `origin`'s folder, or in the folder that holds another user's link on the
// way there, never behind it. "" when none is free; `why` then says why.
std::string free_name_beside(const std::string& origin, std::string stem, const std::string& extension,
                             bool plainFirst, const char** why) {
    const std::string folder = output_folder_beside(origin);
    *why = NO_FREE_NAME;
    if (stem.empty()) stem = "disk";
    for (int n = plainFirst ? 0 : 1; n <= NUMBERED_NAMES + RANDOM_NAMES; ++n) {
        const std::string number = number_beside(n);
        if (number.size() + extension.size() >= size_t(NAME_MAX)) return "";
        const std::string fitted = path_cut_name(stem, size_t(NAME_MAX) - number.size() - extension.size());
        if (fitted.empty()) {
            *why = NAME_NOT_CUT;
            return "";
        }
        const std::string name = folder + fitted + number + extension;
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 && errno == ENOENT) return name;
    }
    return "";
}

// The permission bits a new file beside `origin` may have: no more than the
// file had when it was loaded (`loaded`), nor than it has now, so that a disk
// from a private file stays private. One reached through another user's link
// is ours alone: the folders behind the link may have kept it from everybody,
// the link's owner too, who may read the folder it is saved in.
uint32_t permissions_beside(const std::string& origin, const FileIdentity& loaded) {
    const FileIdentity now = file_identity_of_path(origin.c_str());
    bool pastTheirLink = false;
    output_folder_beside(origin, &pastTheirLink);
    return (loaded.known ? loaded.permissions : 0777u) & (now.known ? now.permissions : 0777u) &
           (pastTheirLink ? 0600u : 0777u);
}

// The stem a name beside the image starts from: its file's, or its member's.
std::string stem_beside(const std::string& path) { return path_stem(path_file_name(path, "/\\")); }

}  // namespace

void CDiskDrive::SetSaveError(const std::string& path, const char* why) {
    m_errorText = "Cannot save the disk to " + path + ": " + why;
    SetError(m_errorText.c_str());
}

// Why the image's own file may not be overwritten, "" when it may.
std::string CDiskDrive::OwnFileProblem() const {
    const FileIdentity now = file_identity_of_path(m_path.c_str());
    if (!now.known) return "it is no longer there";
    if (!same_content_stamp(now, m_file)) return "it changed on disk since it was loaded";
    if (m_image.unreadBytes > 0)
        return "it holds " + std::to_string(m_image.unreadBytes) + " bytes beyond the disk it declares";
    // What another user put under its name (a file in a shared folder, a
    // link) or on its way (a link to a folder) is never written: the disk goes
    // beside it, a file of the user's own.
    const OutputLook look = output_look(m_path.c_str(), DISK_OWN_FILE_OUTPUT);
    if (look.anotherUsers) return look.refusal;
    return "";
}

std::string CDiskDrive::SaveTarget(std::string* why) const {
    if (why) why->clear();
    if (!m_loaded) return "";
    const char* noName = nullptr;
    // An image from an archive, its member named or not, goes beside the archive.
    const bool inArchive = !m_source.archive.empty();
    if (inArchive || m_image.imageType == DISK_IMAGE_FDI) {
        const std::string origin = inArchive ? m_source.archive : m_path;
        const std::string name = free_name_beside(origin, stem_beside(inArchive ? m_source.member : m_path),
                                                  raw_keeps_geometry(m_image) ? ".st" : ".msa", true, &noName);
        if (name.empty() && why) *why = noName;
        return name;
    }
    const std::string problem = OwnFileProblem();
    if (problem.empty()) return m_path;
    const std::string file = path_file_name(m_path);
    const std::string name = free_name_beside(m_path, path_stem(file), path_extension(file), false, &noName);
    if (why) *why = name.empty() ? problem + ", and " + noName : problem;
    return name;
}

bool CDiskDrive::Save(const std::string& requested) {
    m_saveNote.clear();
    if (!m_loaded) {
        SetError("No disk in drive A");
        return false;
    }
    const bool inArchive = !m_source.archive.empty();
    const bool ownFile = !inArchive && m_image.imageType != DISK_IMAGE_FDI;
    // The user may have taken a while to answer: a plain file is looked at again.
    std::string target = requested, beside;
    if (ownFile || target.empty()) target = SaveTarget(&beside);
    // A plain file's image keeps its format, also beside it; the file beside
    // an archive or an FDI image is raw or MSA, as its name says.
    const int32_t format = ownFile ? m_image.imageType : path_has_extension(target, ".msa") ? DISK_IMAGE_MSA : DISK_IMAGE_RAW;
    std::vector<uint8_t> bytes;
    if (!target.empty() && !disk_encode(m_image, format, bytes)) {
        SetSaveError(target, "this kind of image cannot be written");
        return false;
    }
    bool saved = false, inPlace = false, otherNames = false;
    int64_t replacedOwner = -1;
    FileIdentity written;
    int held = -1;
    const char* why = nullptr;
    for (int attempt = 0; attempt < SAVE_NAME_TRIES && !saved; ++attempt) {
        if (target.empty()) {
            SetSaveError(m_path, beside.empty() ? NO_FREE_NAME : beside.c_str());
            return false;
        }
        // The file saved in place is replaced whole, and only while it is the
        // one loaded; a new one never replaces a file that appeared since its
        // name was chosen.
        inPlace = !inArchive && target == m_path;
        OutputFile out;
        const unsigned policy = inPlace ? DISK_OWN_FILE_OUTPUT : OUTPUT_REGULAR_ONLY | OUTPUT_HOLD | OUTPUT_NEW_NAME;
        saved = output_file_open(out, target.c_str(), policy, &why);
        if (saved) {
            if (inPlace) out.expected = m_file;
            if (!inPlace) out.freshPermissions = permissions_beside(inArchive ? m_source.archive : m_path, m_file);
            const bool wrote = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out.file) == bytes.size();
            saved = output_file_commit(out, wrote, &why);
        }
        // Between the look and the rename: its own file changed, or became
        // another user's in a shared folder, or the name beside was taken.
        const bool lookAgain = out.changed || out.taken || (inPlace && out.anotherUsers);
        if (!saved && lookAgain && attempt + 1 < SAVE_NAME_TRIES) {
            target = SaveTarget(&beside);
            continue;
        }
        if (!saved) {
            SetSaveError(target, why);
            return false;
        }
        otherNames = out.otherNames;
        replacedOwner = out.replacedOwner;
        written = out.written;
        held = out.held;
    }
    // What the user would not expect: another name, or a file replaced whose
    // other names or owner did not follow.
    const std::string owner = output_owner_note(replacedOwner, written);
    const std::string stem = stem_beside(inArchive ? m_source.member : m_path);
    const bool cut = !inPlace && path_file_name(target).compare(0, stem.size(), stem) != 0;
    if (!beside.empty()) {
        m_saveNote = "The disk in drive A was saved as " + target + ", not over " + m_path + ": " + beside + ".";
    } else if (otherNames || !owner.empty()) {
        m_saveNote = "The disk in drive A was saved to " + target;
        if (otherNames) m_saveNote += "; the other names (hard links) of the file keep the earlier content";
        if (!owner.empty()) m_saveNote += "; " + owner;
        m_saveNote += ".";
    } else if (cut) {
        m_saveNote = "The disk in drive A was saved as " + target + ", its name cut to fit.";
    }
    if (!inPlace) {
        // The drive now holds the new file, in the new file's format, and
        // nothing past its disk.
        const int64_t sectors = disk_sector_bytes(m_image.tracks, m_image.sides, m_image.sectorsPerTrack);
        m_image.imageType = format;
        m_image.dataSize = sectors;
        m_image.imageSize = int32_t(sectors);
        m_image.unreadBytes = 0;
        m_path = target;
        m_source = DiskImageSource{};
    }
    m_file = written;
    HoldFile(held);
    m_modified = false;
    return true;
}

bool disk_confirm_drop(bool canCancel) {
    if (!g_driveA.IsModified()) return true;
    const std::string before = g_driveA.Path();
    const std::string target = g_driveA.SaveTarget();
    if (!g_diskSaveAlways) {
        const std::string question =
            "The disk in drive A was changed. Save the changes to " + (target.empty() ? before : target) + "?";
        // Return keeps the work; a run without a user keeps its input files as they were.
        const int answer = host_message_box("Disk changed...", question.c_str(),
                                            (canCancel ? MB_YESNOCANCEL : MB_YESNO) | MB_ICONQUESTION | MB_UNATTENDED_NO);
        if (answer == IDCANCEL) return false;
        if (answer != IDYES) return true;
    }
    const std::string archive = g_driveA.Source().archive;
    if (!g_driveA.Save(target)) {
        const std::string text = std::string(g_driveA.LastError()) + ".";
        host_message_box("Save Error...", text.c_str(), MB_OK | MB_ICONERROR);
        return false;
    }
    std::string note = g_driveA.SaveNote();
    // Unasked, nobody has seen the name the disk went to when it is not its own file's.
    if (note.empty() && g_diskSaveAlways && g_driveA.Path() != before)
        note = "The disk in drive A was saved as " + g_driveA.Path() + ", beside " +
               (archive.empty() ? before : "the archive " + archive + ", which is never written") + ".";
    if (!note.empty()) host_message_box("Disk saved...", note.c_str(), MB_OK | MB_ICONEXCLAMATION);
    // The setting follows the drive to the new file, when the path fits it.
    if (before == g_driveAPath && g_driveA.Path().size() < sizeof g_driveAPath)
        std::memcpy(g_driveAPath, g_driveA.Path().c_str(), g_driveA.Path().size() + 1);
    return true;
}
