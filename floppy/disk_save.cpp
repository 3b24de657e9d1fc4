// Saving drive A's image back to a file, and the one place that decides what
// becomes of a changed disk before it is dropped.
#include "floppy/disk_save.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "floppy/disk_drive.h"
#include "floppy/image_formats.h"
#include "host/host.h"
#include "machine/folder_walk.h"
#include "machine/output_file.h"
#include "machine/path_name.h"
#include "machine/startup.h"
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
// What a disk beside another user's link (or read through one) may be: the
// user's alone, as the folders behind the link may have kept it from
// everybody, the link's owner too, who may read the folder it goes to.
constexpr uint32_t PAST_THEIR_LINK = 0600;

// How often the walk to the image's file is made again while the path
// changes under it (a folder exchanged for a link between two of its looks):
// past that, the folder it could not reach counts as closed.
constexpr int WALK_TRIES = 10;

// The name beside the image numbered `n` (see number_beside): STEM.EXT for 0,
// STEM-N.EXT, then STEM-RANDOM.EXT, the stem cut (at a whole character) where
// the name would be longer than a file name may be. "" when it cannot be
// made; `why` then says why.
std::string name_beside(const std::string& stem, const std::string& extension, int n, const char** why) {
    const std::string number = number_beside(n);
    if (number.size() + extension.size() >= size_t(NAME_MAX)) {
        *why = NO_FREE_NAME;
        return "";
    }
    const std::string fitted =
        path_cut_name(stem.empty() ? "disk" : stem, size_t(NAME_MAX) - number.size() - extension.size());
    if (fitted.empty()) *why = NAME_NOT_CUT;
    return fitted.empty() ? "" : fitted + number + extension;
}

// The first name beside the image: STEM.EXT itself when that is no file's own
// name (`plainFirst`: a disk from an archive), else STEM-1.EXT.
int first_number(bool plainFirst) { return plainFirst ? 0 : 1; }

// The path of the first name in the folder `folder` (held) that nothing has,
// from the first name on (see name_beside). "" when none is free; `why` then
// says why.
std::string free_name_in(const HeldFolder& folder, const std::string& stem, const std::string& extension,
                         bool plainFirst, const char** why) {
    for (int n = first_number(plainFirst); n <= NUMBERED_NAMES + RANDOM_NAMES; ++n) {
        const std::string name = name_beside(stem, extension, n, why);
        if (name.empty()) return "";
        struct stat st {};
        if (folder_look(folder.fd(), name, folder.path() + name, st) != 0 && errno == ENOENT)
            return folder.path() + name;
    }
    *why = NO_FREE_NAME;
    return "";
}

// The folder `path` names (the working folder for ""), reached as an output's
// folder is and held, named by its path from the root, ending in '/'. When it
// cannot be reached, none is held (the path still names it) and `why` says
// why.
HeldFolder reach_folder(const std::string& path, std::string& why) {
    FolderWalk w(WALK_OUTPUT);
    const char* reason = nullptr;
    if (w.start(path, &reason) && w.folders(path, &reason)) return w.take();
    why = reason ? reason : errno == ENOENT ? "the folder does not exist" : output_problem(errno);
    return HeldFolder(-1, (path.empty() ? machine_working_folder() : path) + "/");
}

// The folder a path ending in '/' names, as said: without that '/', the
// working folder for "".
std::string folder_named(const std::string& where, const std::string& kind) {
    if (where.empty()) return "the working folder";
    return kind + (where.size() > 1 ? where.substr(0, where.size() - 1) : where);
}

// What is said of a place the disk could not go to (`named` names it): that
// it cannot be written when it was reached (and why, unless for want of
// permission), else that it could not be reached, and why when `problem`
// tells it.
std::string closed_place(const std::string& named, const HeldFolder& folder, const char* problem) {
    if (folder.held())
        return named + " cannot be written" +
               (std::strcmp(problem, output_problem(EACCES)) == 0 ? "" : " (" + std::string(problem) + ")");
    return named + " could not be reached" + (problem ? " (" + std::string(problem) + ")" : "");
}

// The stem a name beside the image starts from: its file's, or its member's.
std::string stem_beside(const std::string& path) { return path_stem(path_file_name(path, "/\\")); }

}  // namespace

// Where a save goes, decided from one walk to the image's file (or to the
// archive it came from) and what it found there, and held from then on.
struct CDiskDrive::SavePlace {
    OutputFile walk;          // the walk: its folders held, the target's and the one beside
    struct stat looked {};    // what it found at the name, links an output follows followed
    bool inPlace = false;     // over the image's own file, which `walk` reached
    OutputFile beside;        // else the new file: its folder held, its path
    std::string target;       // the file the save writes; "" when no name is free
    std::string why;          // why not over the image's own file; "" when over it
    std::string failure;      // why nothing can be saved there; "" when it can
    uint32_t permissions = 0777;  // no more than these for a new file

    SavePlace() = default;
    SavePlace(const SavePlace&) = delete;
    SavePlace& operator=(const SavePlace&) = delete;
    ~SavePlace() {
        output_file_discard(walk);
        output_file_discard(beside);
    }
};

void CDiskDrive::SetSaveError(const std::string& path, const char* why) {
    m_errorText = "Cannot save the disk to " + path + ": " + why;
    SetError(m_errorText.c_str());
}

void CDiskDrive::PlaceSave(SavePlace& p) const {
    const bool inArchive = !m_source.archive.empty();
    const bool ownFile = !inArchive && m_image.imageType != DISK_IMAGE_FDI;
    const std::string origin = inArchive ? m_source.archive : m_path;
    std::string walked;  // why the walk to it failed
    FileIdentity now;
    // A path that changed under the walk is walked again, as a name taken at
    // the rename is chosen again.
    for (int walk = 1;; ++walk) {
        p.why.clear();
        p.failure.clear();
        const char* why = nullptr;
        const int found = output_file_look(p.walk, origin.c_str(), DISK_OWN_FILE_OUTPUT, p.looked, &why);
        walked = why ? why : "";
        now = found > 0 ? file_identity_of(p.looked) : FileIdentity{};
        if (ownFile) {
            // What another user put under its name (a file in a shared folder,
            // a link) or on its way (a link to a folder) is never written, nor
            // a file the path no longer surely leads to: the disk goes beside
            // it, a file of the user's own.
            if (found < 0 && (p.walk.anotherUsers || p.walk.changed)) {
                p.why = walked;
            } else if (found <= 0) {
                p.why = "it is no longer there";
            } else if (!same_content_stamp(now, m_file)) {
                p.why = "it changed on disk since it was loaded";
            } else if (m_image.unreadBytes > 0) {
                p.why = "it holds " + std::to_string(m_image.unreadBytes) + " bytes beyond the disk it declares";
            } else if (const char* problem = output_file_problem(p.walk, p.looked)) {
                // Another user's file there goes beside; a read-only one stays unsaved.
                (p.walk.anotherUsers || p.walk.changed ? p.why : p.failure) = problem;
            }
        }
        if (!p.walk.changed || walk == WALK_TRIES) break;
    }
    const bool pastTheirLink = m_source.passedTheirLink || !p.walk.theirLink.empty();
    p.permissions = (m_file.known ? m_file.permissions : 0777u) & (pastTheirLink ? PAST_THEIR_LINK : 0777u);
    if (ownFile && p.why.empty()) {
        p.target = m_path;
        p.inPlace = p.failure.empty();
        return;
    }
    // Beside it: no more open than it is now either.
    p.permissions &= now.known ? now.permissions : 0777u;
    HeldFolder folder = p.walk.beside.held() ? std::move(p.walk.beside) : HeldFolder(-1, path_folder(origin));
    // The folder that holds their link may be closed to us, or the path kept
    // changing on the way to it: the disk goes to the first place of the
    // user's own that is open, rather than nowhere. Where none is, each place
    // tried is said, and why it was closed.
    std::string noPlace;
    if (const char* closed = output_folder_problem(folder); closed && (pastTheirLink || p.walk.changed)) {
        // Why the folder beside was not reached: in the words on the disk's
        // own file, or (a disk from an archive or an FDI image) the walk's.
        const std::string besideClosed =
            closed_place(folder_named(folder.path(), "the folder "), folder,
                         folder.held() ? closed : p.why.empty() && !walked.empty() ? walked.c_str() : nullptr);
        const char* home = std::getenv("HOME");
        std::vector<std::pair<std::string, const char*>> places{{"", "the working folder "}};
        if (home && home[0] == '/') places.emplace_back(home, "the home folder ");
        noPlace = p.why + (p.why.empty() ? "" : "; ") + besideClosed;
        for (const auto& [place, kind] : places) {
            std::string why;
            HeldFolder reached = reach_folder(place, why);
            const char* problem = reached.held() ? output_folder_problem(reached) : why.c_str();
            if (!problem) {
                p.why += (p.why.empty() ? "" : "; ") + besideClosed;
                folder = std::move(reached);
                noPlace.clear();
                break;
            }
            noPlace += "; " + closed_place(kind + folder_named(reached.path(), ""), reached, problem);
        }
    }
    const std::string file = path_file_name(m_path);
    const std::string stem = ownFile ? path_stem(file) : stem_beside(inArchive ? m_source.member : m_path);
    const std::string extension = ownFile ? path_extension(file) : raw_keeps_geometry(m_image) ? ".st" : ".msa";
    const char* noName = nullptr;
    if (folder.held()) {
        p.target = free_name_in(folder, stem, extension, !ownFile, &noName);
        if (p.target.empty()) p.failure = p.why.empty() ? noName : p.why + ", and " + noName;
    } else {
        // The first name, in the folder that could not be reached.
        const std::string name = name_beside(stem, extension, first_number(!ownFile), &noName);
        p.target = name.empty() ? "" : folder.path() + name;
        if (noPlace.empty()) p.failure = walked.empty() ? "the folder cannot be reached" : walked;
    }
    if (p.failure.empty()) p.failure = noPlace;
    p.beside.folder = std::move(folder);
    p.beside.path = p.target;
    p.beside.flags = OUTPUT_REGULAR_ONLY | OUTPUT_HOLD | OUTPUT_NEW_NAME;
}

std::string CDiskDrive::SaveTarget(std::string* why) const {
    if (why) why->clear();
    if (!m_loaded) return "";
    SavePlace p;
    PlaceSave(p);
    if (why) *why = p.target.empty() ? p.failure : p.why;
    return p.target;
}

bool CDiskDrive::Save() {
    m_saveNote.clear();
    if (!m_loaded) {
        SetError("No disk in drive A");
        return false;
    }
    const bool inArchive = !m_source.archive.empty();
    const bool ownFile = !inArchive && m_image.imageType != DISK_IMAGE_FDI;
    // A plain file's image keeps its format, also beside it; the file beside
    // an archive or an FDI image is raw or MSA, as its name says.
    const int32_t format = ownFile ? m_image.imageType : raw_keeps_geometry(m_image) ? DISK_IMAGE_RAW : DISK_IMAGE_MSA;
    std::vector<uint8_t> bytes;
    bool encoded = false;
    // Another writer may take the name chosen beside a file, or change the
    // file, between the look and the rename: each attempt decides again.
    for (int attempt = 1;; ++attempt) {
        SavePlace p;
        PlaceSave(p);
        if (p.target.empty() || !p.failure.empty()) {
            SetSaveError(p.target.empty() ? m_path : p.target, p.failure.c_str());
            return false;
        }
        if (!encoded && !disk_encode(m_image, format, bytes)) {
            SetSaveError(p.target, "this kind of image cannot be written");
            return false;
        }
        encoded = true;
        // The file saved in place is replaced whole, and only while it is the
        // one loaded; a new one never replaces a file that appeared since its
        // name was chosen.
        OutputFile& out = p.inPlace ? p.walk : p.beside;
        const char* why = nullptr;
        bool saved = output_file_open_looked(out, p.inPlace ? &p.looked : nullptr, &why);
        if (saved) {
            if (p.inPlace) out.expected = m_file;
            out.freshPermissions = p.permissions;
            const bool wrote = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out.file) == bytes.size();
            saved = output_file_commit(out, wrote, &why);
        }
        if (!saved) {
            if ((out.changed || out.taken) && attempt < SAVE_NAME_TRIES) continue;
            SetSaveError(p.target, why);
            return false;
        }
        // What the user would not expect: another name, or a file replaced
        // whose other names or owner did not follow.
        const std::string owner = output_owner_note(out);
        const std::string stem = stem_beside(inArchive ? m_source.member : m_path);
        const bool cut = !p.inPlace && path_file_name(p.target).compare(0, stem.size(), stem) != 0;
        if (!p.why.empty()) {
            m_saveNote = "The disk in drive A was saved as " + p.target + ", not over " + m_path + ": " + p.why + ".";
        } else if (out.otherNames || !owner.empty()) {
            m_saveNote = "The disk in drive A was saved to " + p.target;
            if (out.otherNames) m_saveNote += "; the other names (hard links) of the file keep the earlier content";
            if (!owner.empty()) m_saveNote += "; " + owner;
            m_saveNote += ".";
        } else if (cut) {
            m_saveNote = "The disk in drive A was saved as " + p.target + ", its name cut to fit.";
        }
        if (!p.inPlace) {
            // The drive now holds the new file, in the new file's format, and
            // nothing past its disk.
            const int64_t sectors = disk_sector_bytes(m_image.tracks, m_image.sides, m_image.sectorsPerTrack);
            m_image.imageType = format;
            m_image.dataSize = sectors;
            m_image.imageSize = int32_t(sectors);
            m_image.unreadBytes = 0;
            m_path = p.target;
            m_source = DiskImageSource{};
        }
        m_file = out.written;
        HoldFile(std::exchange(out.held, -1));
        m_modified = false;
        return true;
    }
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
    if (!g_driveA.Save()) {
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
