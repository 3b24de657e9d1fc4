// Opening files that come from outside: ROMs, cartridges, disk images, archives,
// snapshots and settings. Only regular files are opened: a FIFO blocks the open
// until a writer appears, a device can be endless and a directory is no image,
// so each is refused with a reason before anything could wait on it. A file
// reached through another user's link in a shared folder (sticky and writable
// by all, as /tmp), anywhere on its path, is refused too: that user chose what
// we would read, and where a save of it would go. The working folder's own
// files are read only where the walk's stricter rule passes them (see
// WALK_OWN_PLACE).
#pragma once

#include <cstdio>

#include "machine/folder_walk.h"

// Opens a regular file for reading ("rb") or for reading and writing ("r+b").
// Returns nullptr when the path is missing, cannot be opened or is not a
// regular file; `why` (when given) then points to a short reason.
// `passedTheirLink` (when given) tells that the file was reached through a
// link another user could have put where it is (FolderWalk::passedTheirLink).
std::FILE* open_input_file(const char* path, const char* mode = "rb", const char** why = nullptr,
                           WalkRule rule = WALK_INPUT, bool* passedTheirLink = nullptr);

// nullptr when the path names a regular file, else the reason it cannot be used
// ("no such file", "is a directory", "is a FIFO", "is a device", ...).
const char* input_file_problem(const char* path, WalkRule rule = WALK_INPUT);

inline bool is_regular_input_file(const char* path) { return input_file_problem(path) == nullptr; }
