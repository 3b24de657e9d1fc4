// The logs appended to (the floppy controller's trace): opened only as a
// regular file of ours under its own name, or made anew.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "machine/folder_walk.h"
#include "machine/output_file.h"
#include "machine/output_internal.h"
#include "machine/path_name.h"

void (*g_outputLogReplaced)(const char* path) = nullptr;

namespace {

constexpr mode_t LOG_MODE = 0644;  // narrowed as any new file's mode
constexpr int LOG_TRIES = 3;       // against a file that goes, or is replaced, while it is opened
constexpr int LOG_FLAGS = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Makes the log `name` in `folder`, a new file of ours, where nothing is. -1
// with errno set (EEXIST: something is there now).
int make_log(int folder, const std::string& name) {
    const int fd = ::openat(folder, name.c_str(), LOG_FLAGS | O_CREAT | O_EXCL, OUTPUT_NEW_TEMPORARY_MODE);
    if (fd < 0 || ::fchmod(fd, output_new_file_mode(fd, LOG_MODE)) == 0) return fd;
    const int error = errno;
    ::unlinkat(folder, name.c_str(), 0);
    ::close(fd);
    errno = error;
    return -1;
}

// Puts an empty log of ours in the place of the file `path` names (in
// `folder`, its folder), open for appending, as a save puts a file in place:
// made under a temporary name and renamed over the old one. -1 with the
// reason.
int replace_log(int folder, const std::string& path, const char** why) {
    const std::string name = path_file_name(path), prefix = output_temp_prefix(name);
    if (prefix.empty()) return output_refuse(why, OUTPUT_NAME_NOT_CUT);
    std::string temp;
    const int fd = output_create_temporary(folder, prefix, O_WRONLY | O_APPEND, OUTPUT_NEW_TEMPORARY_MODE, temp);
    if (fd < 0) return output_refuse(why, output_open_problem(errno));
    if (::fchmod(fd, output_new_file_mode(fd, LOG_MODE)) != 0 ||
        ::renameat(folder, temp.c_str(), folder, name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(folder, temp.c_str(), 0);
        ::close(fd);
        return output_refuse(why, output_open_problem(error));
    }
    // Held by runs that share it only while they write.
    ::flock(fd, LOCK_UN);
    output_sweep_stale_temporaries(folder, name);
    return fd;
}

}  // namespace

int output_append_open(const char* path, const char** why, std::string* note) {
    const char* dummy = nullptr;
    if (!why) why = &dummy;
    *why = nullptr;
    if (note) note->clear();
    if (!path || !*path) return output_refuse(why, "no file name");
    FolderWalk w(WALK_OUTPUT);
    if (!w.start(path, why) || !w.folders(path_folder(path), why))
        return output_refuse(why, *why ? *why : output_open_problem(errno));
    const std::string name = path_file_name(path);
    if (name.empty() || name == "." || name == "..") return output_refuse(why, "is a folder, not a file");
    // Made a new file of ours when missing, appended to when ours, replaced
    // by a new file of ours when another user's (who would read what we add);
    // each time only while the name shows what was looked at.
    for (int i = 0; i < LOG_TRIES; ++i) {
        struct stat st {}, held {};
        int fd = -1;
        if (folder_look(w.folder, name, path, st) != 0) {
            if (errno != ENOENT) return output_refuse(why, output_open_problem(errno));
            fd = make_log(w.folder, name);
            if (fd < 0 && errno == EEXIST) continue;
            if (fd < 0) return output_refuse(why, output_open_problem(errno));
        } else if (const char* problem = output_log_problem(w.folder, st, w.where + "/" + name)) {
            return output_refuse(why, problem);
        } else if (st.st_uid == ::geteuid()) {
            fd = ::openat(w.folder, name.c_str(), LOG_FLAGS);
            if (fd < 0 && errno == ENOENT) continue;
            if (fd < 0)
                return output_refuse(why, errno == ELOOP ? WALK_REPLACED_MEANWHILE : output_open_problem(errno));
            if (::fstat(fd, &held) != 0 || held.st_dev != st.st_dev || held.st_ino != st.st_ino) {
                ::close(fd);
                continue;
            }
        } else {
            fd = replace_log(w.folder, path, why);
            if (fd < 0) return -1;
            if (g_outputLogReplaced) g_outputLogReplaced(path);
            // Another run may have put its own in place meanwhile: that one is taken.
            struct stat now {};
            if (folder_look(w.folder, name, path, now) != 0 || ::fstat(fd, &held) != 0 ||
                now.st_dev != held.st_dev || now.st_ino != held.st_ino) {
                ::close(fd);
                continue;
            }
            if (note) *note = output_owner_note(int64_t(st.st_uid), file_identity_of_descriptor(fd));
        }
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        return fd;
    }
    return output_refuse(why, WALK_REPLACED_MEANWHILE);
}
