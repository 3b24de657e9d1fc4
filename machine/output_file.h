// Files we write: snapshots, settings, recordings, screenshots, saved disks,
// the tools' outputs and the logs. The code has three parts: the rules (what
// may be written where, output_rules.cpp), the replacement of a file through
// a temporary one (output_file.cpp), and the logs appended to
// (output_append.cpp); this header is the whole of it for callers.
//
// The replacement. Each file is written under a temporary name of its own in
// the target's folder, ".<name>.orvex-XXXXXX", created exclusively (never
// over anything, never through a link) with no more permissions than the
// target's from the start (0600 for a new file of ours, which gets a new
// file's mode at the end; the group's once the file has the target's group),
// and takes its real name by a rename only once every byte is on disk: a
// failed or killed write never leaves a file that looks finished, a reader
// sees the old file or the new one whole, and two writers of one file never
// share a temporary file. Nothing is ever rewritten in place: a file with
// other hard links is replaced under the name written, and its other names
// keep the earlier content (`otherNames` tells the caller, who says so). A
// temporary file is removed on every failure; one that a killed writer left
// beside the target goes when the next write of that target succeeds, and
// only a file that is certainly ours: exactly our pattern, a regular file of
// one link, owned by the writing user and locked by no writer. A device or a
// FIFO is written in place, as a rename would put a plain file where it
// stood: opened once, not through a link, and only when it is still the file
// looked at (a name swapped meanwhile is refused). Everything after the look
// at the target happens in the folder the walk reached, held from then on,
// so that no folder of the path swapped for a link meanwhile leads a write
// elsewhere.
//
// The rules. The target's folder is reached by the folder walk (see
// folder_walk.h) under the rule for outputs, or for the working folder's own
// files the stricter one (OUTPUT_OWN_PLACE): a link is followed (the link
// stays, the file it points to is replaced) when no other user could have
// put it where it is, at the path's end or among its folders. What stands at
// the name is written:
//  - a regular file (or a name not yet taken), replaced; one of ours keeps
//    its mode and its group, and a read-only one (no write permission bits,
//    or no write access for us) is refused, also for the superuser. Another
//    user's file that the folder lets us replace becomes a new file of ours,
//    as one made there would be (the umask's mode, the group's permissions
//    only for a group of ours), the superuser's writes included, which
//    output_owner_note tells: left theirs, or with their mode, it would hold
//    what we wrote for them to read. In a sticky folder only the folder's
//    owner and root may replace another user's file, as the system has it;
//  - a device or a FIFO, written in place, when no other user could have
//    put it there: ours or root's, or in a folder only we and root may
//    change; a FIFO not for a writer that seeks, which it could take only a
//    piece of.
// In a folder that everybody may write (sticky) another user's file or FIFO
// is never written either, as the system's rule for files there has it
// (unless it is the folder owner's): it was put there for us to write into.
// A folder, a socket or a link to nothing is refused, and so is a file that
// the run reads or has read (the disk in drive A, the TOS or cartridge
// image, the snapshot loaded, and each one they replaced): see
// output_keep_input.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "machine/folder_walk.h"

enum OutputFlags : unsigned {
    OUTPUT_READ_BACK = 1u << 0,     // the writer reads what it wrote ("w+b")
    OUTPUT_NEW_NAME = 1u << 1,      // the name must not be taken, at the open nor when the file is put in place
    OUTPUT_REGULAR_ONLY = 1u << 2,  // a device or a FIFO is refused rather than written in place
    OUTPUT_DISK_SAVE = 1u << 3,     // the save of drive A's disk: its own file may be replaced
    OUTPUT_HOLD = 1u << 4,          // the commit leaves the new file open for reading in `held`
    OUTPUT_SEEKS = 1u << 5,         // the writer seeks in its file (so does one that reads back): no FIFO
    OUTPUT_OWN_PLACE = 1u << 6,     // the working folder's own files and the settings: reached under WALK_OWN_PLACE
};

// Which file a path names, and the stamp of its content: a file replaced, or
// written in place, since shows another stamp. The change time is in it as no
// user can set it back (a copy that keeps the modification time, `touch -r`,
// still moves it); a change of mode, owner or links moves it too.
struct FileIdentity {
    bool known = false;
    uint64_t device = 0, inode = 0;
    int64_t size = 0;
    int64_t mtimeSeconds = 0, mtimeNanoseconds = 0;
    int64_t ctimeSeconds = 0, ctimeNanoseconds = 0;
    uint32_t permissions = 0;  // its mode's permission bits
    int64_t owner = -1;        // its owner's user id
    uint32_t mode = 0;         // its permission and set-ID bits
};

FileIdentity file_identity_of_descriptor(int fd);
// What a look (fstat, folder_look) found.
FileIdentity file_identity_of(const struct stat& st);
inline bool same_file(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}
inline bool same_content_stamp(const FileIdentity& a, const FileIdentity& b) {
    return same_file(a, b) && a.size == b.size && a.mtimeSeconds == b.mtimeSeconds &&
           a.mtimeNanoseconds == b.mtimeNanoseconds && a.ctimeSeconds == b.ctimeSeconds &&
           a.ctimeNanoseconds == b.ctimeNanoseconds;
}

struct OutputFile {
    std::FILE* file = nullptr;  // open on the temporary name (or the target itself) while writing
    bool inPlace = false;       // writing straight into a device or FIFO
    // A new file of ours (the name was not taken, or held another user's
    // file): it gets a new file's mode.
    bool fresh = false;
    // No more of a new file's permission bits than these (a disk saved beside
    // its own file: that file's, so a private disk stays private).
    uint32_t freshPermissions = 0777;
    bool otherNames = false;    // the target has other hard links, which keep the earlier content
    int64_t replacedOwner = -1; // the user id of the regular file replaced, -1 for a new name
    // The path changed under the look (between two looks of its walk, or at
    // the name between the look and the check of it), or the commit found it
    // no longer showing `expected`: a look made again finds it as it is then.
    bool changed = false;
    bool taken = false;         // with OUTPUT_NEW_NAME, the name was found taken (at the open or the commit)
    // The open was refused for what another user put at the name, or for
    // their link on the way to it or on from it: a new name of ours beside
    // it (`beside`) escapes that.
    bool anotherUsers = false;
    // Another user's link that no output follows, met on the way or at the
    // name (its path), where it was refused: "" when none was.
    std::string theirLink;
    // Where a new file beside the target goes, held from the look on: the
    // folder that holds the path's name (reached through no link another
    // user could have put there), or, where the walk met such a link among
    // its folders or on from the name, the folder that holds that link,
    // which we may write without following it. None held when the walk
    // reached neither. Its path ends in '/': the path's own folder as the
    // path gives it, another by its path from the root, without links.
    HeldFolder beside;
    unsigned flags = 0;
    std::string path;      // where the bytes end up: the target, or the file its link names
    std::string tempPath;  // empty when writing in place
    // When known (set between the open and the commit), the file the path must
    // still show at the commit, content stamp and all; else nothing is replaced.
    FileIdentity expected;
    FileIdentity written;  // the file now under the path, after a commit that put it there
    int held = -1;         // with OUTPUT_HOLD, that file open for reading (the caller closes it)
    // The folder of `path`, held from the look at the target to the commit:
    // the temporary file, the rename and the sweep all happen in it.
    HeldFolder folder;
    std::string reason;    // a composed reason that `why` points to
};

// Opens the temporary file for writing, or the target itself when it is a
// device or a FIFO. False when it cannot be opened; `why` (when given) then
// points to a short reason.
bool output_file_open(OutputFile& f, const char* path, unsigned flags = 0, const char** why = nullptr);
// output_file_open in two steps, for a writer that decides from the one look
// where to write (a disk's save). The look: the walk to `path` under `flags`,
// which leaves `f` holding its folders (`folder`, `beside`) whatever it finds,
// and what it found at the name (links an output follows followed) in `st`:
// 1 a file, 0 nothing, -1 with the reason (`f.anotherUsers` and
// `f.theirLink` telling another user's link, `f.changed` a path that changed
// under the walk). Nothing is written.
int output_file_look(OutputFile& f, const char* path, unsigned flags, struct stat& st, const char** why = nullptr);
// Why what the look found (`st`, under f.path in f.folder) may not be
// written; nullptr when it may (see OutputLook::refusal). A name that no
// longer shows that file when it is asked of sets `f.changed`.
const char* output_file_problem(OutputFile& f, const struct stat& st);
// The open after the look, with nothing looked at again: over the file
// `found` (what the look saw there), or, with `found` null, under a name
// found free (f.path in f.folder: a writer that takes a name in the folder
// `beside` of a look sets them). Writes in place into a device or FIFO.
bool output_file_open_looked(OutputFile& f, const struct stat* found, const char** why = nullptr);
// Ends the file: with ok, flushes, syncs and closes it and puts it under its
// path; without ok (or when any of that fails) removes the temporary file. The
// caller may already have closed `file` and set it to null (then nothing is
// synced). True only when the file now stands complete under its path; else
// `why` (when given) points to a short reason, valid while `f` lives.
bool output_file_commit(OutputFile& f, bool ok, const char** why = nullptr);
// Closes and removes the temporary file (nothing when none is open) and lets
// the folders held go.
void output_file_discard(OutputFile& f);

// Called between the look at an output and its open (or the creation of its
// temporary file), and as output_look and output_file_look end; null but in
// the tests, which swap files there.
extern void (*g_outputBeforeOpen)(const char* path);
extern void (*g_outputAfterLook)(const char* path);
// Called once output_append_open has put a new log of ours in the place of
// another user's, before it looks whether that log is still the one under
// the name; null but in the tests, which swap files there.
extern void (*g_outputLogReplaced)(const char* path);

// The refusal of another user's file in a shared folder (sticky and writable
// by all), as output_file_open and output_look give it.
inline constexpr char OUTPUT_SHARED_FILE[] =
    "it is a file of another user in a shared folder (sticky and writable by all), which is not written";

// Why we may not make files in the folder `folder`: "permission denied",
// "the file system is read-only", ... (for none held, that it could not be
// reached); nullptr when we may.
const char* output_folder_problem(const HeldFolder& folder);

// What an output to `path` finds, looked at as output_file_open looks (links
// followed under the rule for outputs), before anything is written.
struct OutputLook {
    // Why output_file_open would refuse the write now, with the same flags:
    // another user's link on the way, or their FIFO or device there, where
    // they may change the folder; their file there in a shared folder; a file
    // the run reads (see output_keep_input); a folder that is not there, a
    // name that is a folder, a read-only file, a FIFO for a writer that
    // seeks, ...; nullptr when it would open. A FIFO nobody reads yet is no
    // refusal: a reader may come before the write.
    const char* refusal = nullptr;
    int64_t owner = -1;         // the owner of the regular file there, -1 when there is none
    bool otherNames = false;    // that file has other hard links
    bool anotherUsers = false;  // as OutputFile::anotherUsers
};
OutputLook output_look(const char* path, unsigned flags = 0);

// What the user should know of a file that a commit replaced and that is not
// the writer's own: "it now belongs to alice (mode 0606), no longer to bob"
// when the file written (OutputFile::written, seen through the descriptor that
// wrote it, never by its name again) has another owner than `replacedOwner`
// (a user id, -1 for a new name). "" when nothing changed hands.
std::string output_owner_note(int64_t replacedOwner, const FileIdentity& written);
inline std::string output_owner_note(const OutputFile& committed) {
    return output_owner_note(committed.replacedOwner, committed.written);
}

// Opens the log `path` for appending, creating it when missing: its folder is
// reached as an output's is (no link followed that another user could have
// put there, none swapped in meanwhile), and the file is opened only when it
// is a regular file under that name itself, never through a link; in a shared
// folder (sticky, writable by all) only one of ours or of the folder owner's,
// as the system's rule for files there has it, and where other users may
// change the folder none with other names (they may have linked a file of
// ours there). Another user's file is not appended to (that user would read
// what we add): where the folder lets us replace it, read-only to us or not,
// a new, empty file of ours takes its place, made as any new file of ours,
// and `note` (when given) then tells it as output_owner_note does; in a
// sticky folder that does not, it is refused with that rule. The descriptor,
// or -1 with the reason in `why` (when given).
int output_append_open(const char* path, const char** why = nullptr, std::string* note = nullptr);

// Writes that the system would end the program for fail with their own error
// instead, which the writer reports as any other: past the file-size limit
// (ulimit -f, "the file would be too large") and into a pipe or FIFO whose
// reader has gone (whose owner could otherwise end our run, and with it every
// output still to come). Every program calls it first.
void output_ignore_write_signals();

// Our wording of a system error (errno) in a write: "no space left",
// "permission denied", ...
const char* output_problem(int error);

// `count` letters and digits drawn at random: a part of a name that nobody
// can take in advance.
std::string output_random_text(std::size_t count);

// True when `name` (a bare file name) is one of the temporary names that a
// write of the file named `target` (a bare file name too) would use.
bool output_is_temporary_name(const char* name, const char* target);

// Fills out with the first name of printf format `pattern` (one %03d, then one
// %s for the extension, in the file name only) that nothing (a file, a
// folder, a dangling link) has yet, counting from 0, looked at in the folder
// that a write with OutputFlags `flags` reaches. False when none fits in
// `room` characters or the numbers run out.
bool output_first_free_name(char* out, std::size_t room, const char* pattern, const char* extension,
                            unsigned flags = 0);

// The files the run reads that no output may replace, for the whole run: one
// replaced by another of its kind (a snapshot load brings its disk and TOS)
// stays protected.
enum RunInput : int {
    RUN_INPUT_DISK,       // drive A's image, or the archive it came from
    RUN_INPUT_TOS,
    RUN_INPUT_CARTRIDGE,
    RUN_INPUT_SNAPSHOT,   // the snapshot a run starts from
    RUN_INPUT_COUNT
};
// Notes the input of that kind now, by a descriptor open on it, which the
// note takes over and keeps open (so the file stays the one meant, whatever
// happens to its name); -1 when there is none now. The input it replaces
// stays protected as one the run has read.
void output_keep_input(RunInput input, int fd);
// Forgets every input, those read before too: for a new run in the same
// process (the tests).
void output_forget_inputs();
// Why an output to `path` may not be written, with OutputFlags as for
// output_file_open: it is an input of the run ("it is the disk in drive A",
// "it is a TOS image this run read", ...), or anything else the look finds
// (see OutputLook). nullptr when it may. OUTPUT_DISK_SAVE lets the disk's own
// save replace a disk's file.
inline const char* output_input_conflict(const char* path, unsigned flags = 0) {
    return output_look(path, flags).refusal;
}
