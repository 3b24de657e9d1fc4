// What the three parts of the output code share: the rules (what may be
// written where, output_rules.cpp), the replacement of a file through a
// temporary one (output_file.cpp) and the logs appended to
// (output_append.cpp). Callers use output_file.h.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "machine/folder_walk.h"
#include "machine/output_file.h"

inline bool output_fail(const char** why, const char* reason) {
    *why = reason;
    return false;
}
inline int output_refuse(const char** why, const char* reason) {
    *why = reason;
    return -1;
}

// ---- the rules ------------------------------------------------------------------

// The walk that an output with OutputFlags `flags` takes to its target.
WalkRule output_walk_rule(unsigned flags);
// Our words for what errno tells of an open or a creation: "the folder does
// not exist", "is a FIFO that nobody reads", ...
const char* output_open_problem(int error);
// Why a target that is no regular file is not written under OutputFlags
// `flags`; nullptr for a device or a FIFO, which is written in place.
const char* output_not_regular_problem(mode_t mode, unsigned flags);
// Looks at the target f.path, reaching its folder by a walk (which f.folder
// then holds, and f.beside the folder beside) under the rule f.flags ask
// for: a link there is followed to the file it names, whose folder the walk
// reaches in turn, and f.path becomes that file's path. 1 with `st` when a
// file is there, 0 for a name not taken, -1 with the reason when the target
// may not be written.
int output_look_at_target(OutputFile& f, struct stat& st, const char** why);
// Why the log `st`, found under its name in `folder` (at `path`), is neither
// appended to nor replaced; nullptr when it may be.
const char* output_log_problem(int folder, const struct stat& st, const std::string& path);

// ---- the replacement ------------------------------------------------------------

inline constexpr mode_t OUTPUT_NEW_TEMPORARY_MODE = 0600;
inline constexpr char OUTPUT_NAME_NOT_CUT[] =
    "its name is too long for a temporary name beside it and has no whole character to cut it at";
// What every temporary name of the target `name` starts with:
// ".<name>.orvex-", the name cut (at a whole character) so that the whole name
// fits the file system's limit; "" when it is too long and has no character
// to cut it at.
std::string output_temp_prefix(const std::string& name);
// Creates a temporary file "<prefix>XXXXXX" in `folder` that did not exist,
// without following anything under that name, with `mode` (which the umask
// may only narrow), and holds its lock while it is written: the sweep of
// stale temporary files passes a locked one by. The descriptor with the
// file's name in `name`, or -1 with errno set.
int output_create_temporary(int folder, const std::string& prefix, int access, mode_t mode, std::string& name);
// Removes the temporary files beside the target `target` in `folder` that a
// killed writer left: only a regular file of exactly our pattern, with no
// other name, owned by us and locked by no writer. Anything else under such a
// name is somebody's.
void output_sweep_stale_temporaries(int folder, const std::string& target);
// The mode of a new file of ours, open on `fd`: a new file's, narrowed by the
// umask and by `narrowed`, with the group's permissions only where its group
// is one of ours (a folder's set-group-ID bit gives a new file the folder's
// group, whose members would read what we wrote).
mode_t output_new_file_mode(int fd, uint32_t narrowed);
