// Files we write: snapshots, settings, recordings, screenshots, saved disks and
// the tools' outputs. Each is written under a temporary name of its own in the
// target's folder, ".<name>.XXXXXX", created exclusively (never over anything,
// never through a link), and takes its real name only once every byte is on
// disk, so a failed write never leaves a file that looks finished and two
// writers of one file never share a temporary file. A temporary file is
// removed on every failure; those of our pattern that a killed writer left
// beside the target go when the next write of that target succeeds.
//
// Only a regular file (or a name not yet taken) is replaced that way; it keeps
// its owner and group (where the system lets us give them) and its mode, and a
// read-only one (no write permission bits, or no write access for us) is
// refused, also for the superuser. A file with other hard links is rewritten
// in place once the whole new content stands complete in the temporary file,
// so every name keeps showing the same file. A link is followed, so the link
// stays and the file it points to is replaced. A device or a FIFO is written in
// place, as a rename would put a plain file where it stood; a folder, a socket
// or a link to nothing is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

enum OutputFlags : unsigned {
    OUTPUT_READ_BACK = 1u << 0,     // the writer reads what it wrote ("w+b")
    OUTPUT_NEW_NAME = 1u << 1,      // the name must not be taken, at the open nor when the file is put in place
    OUTPUT_REGULAR_ONLY = 1u << 2,  // a device or a FIFO is refused rather than written in place
};

struct OutputFile {
    std::FILE* file = nullptr;  // open on the temporary name (or the target itself) while writing
    bool inPlace = false;       // writing straight into a device or FIFO
    bool linked = false;        // the target has other hard links: its content is rewritten at the commit
    unsigned flags = 0;
    std::string path;      // where the bytes end up: the target, or the file its link names
    std::string tempPath;  // empty when writing in place
    uint64_t device = 0, inode = 0;  // the linked target, as it was at the open
    std::string reason;    // a composed reason that `why` points to
};

// Opens the temporary file for writing, or the target itself when it is a
// device or a FIFO. False when it cannot be opened; `why` (when given) then
// points to a short reason.
bool output_file_open(OutputFile& f, const char* path, unsigned flags = 0, const char** why = nullptr);
// Ends the file: with ok, flushes, syncs and closes it and puts it under its
// path; without ok (or when any of that fails) removes the temporary file. The
// caller may already have closed `file` and set it to null (then nothing is
// synced). True only when the file now stands complete under its path; else
// `why` (when given) points to a short reason, valid while `f` lives.
bool output_file_commit(OutputFile& f, bool ok, const char** why = nullptr);
// Closes and removes the temporary file (nothing when none is open).
void output_file_discard(OutputFile& f);

// True when `name` (a bare file name) is one of the temporary names that a
// write of the file named `target` (a bare file name too) would use.
bool output_is_temporary_name(const char* name, const char* target);

// Fills out with the first name of printf format `pattern` (one %03d, then one
// %s for the extension) that nothing (a file, a folder, a dangling link) has
// yet, counting from 0. False when none fits in `room` characters or the
// numbers run out.
bool output_first_free_name(char* out, std::size_t room, const char* pattern, const char* extension);
