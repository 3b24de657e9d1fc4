// Output files: the first free numbered name, and files written under a
// temporary name that take their real name only once every byte is on disk,
// so a failed write never leaves a file that looks finished.
//
// Only a regular file (or a name not yet taken) is replaced that way. A link
// is followed, so the link stays and the file it points to is replaced; a
// device or a FIFO is written in place, as a rename would put a plain file
// where it stood; a folder, a socket or a link to nothing is refused.
#pragma once

#include <cstddef>
#include <cstdio>

// Room of the paths we build (folder, name, number and extension).
constexpr int MEDIA_PATH_ROOM = 264;

// True when something (a file, a folder, a dangling link) already has the name.
bool media_name_taken(const char* path);

// Fills out with the first name of printf format `pattern` (one %03d, then one
// %s for the extension) that is not taken, counting from 0. False when none
// fits in `room` characters or the numbers run out.
bool media_first_free_name(char* out, std::size_t room, const char* pattern, const char* extension);

struct MediaFile {
    std::FILE* file = nullptr;  // open on the temporary name (or the target itself) while writing
    bool inPlace = false;       // writing straight into a device or FIFO
    char path[MEDIA_PATH_ROOM] = {};
    char tempPath[MEDIA_PATH_ROOM + 8] = {};
};

// Opens "<target>.part" for writing, or the target itself when it is a device
// or a FIFO; `mode` is "wb" or "wb+". False when it cannot be opened; `why`
// (when given) then points to a short reason.
bool media_file_open(MediaFile& f, const char* path, const char* mode = "wb", const char** why = nullptr);
// Ends the file: with ok, flushes and closes it and renames it to its path;
// without ok (or when the close or the rename fails) removes the temporary
// file. The caller may already have closed `file` and set it to null. True
// only when the file now stands complete under its path.
bool media_file_commit(MediaFile& f, bool ok);
// Closes and removes the temporary file (nothing when none is open).
void media_file_discard(MediaFile& f);
