#include "machine/folder_walk.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

#include "machine/output_file.h"
#include "machine/path_name.h"

void (*g_folderBeforeLook)(const char* path) = nullptr;

namespace {

constexpr char SHARED_FIFO[] =
    "it is a FIFO of another user in a shared folder (sticky and writable by all), which is not written";
constexpr int MAX_LINKS = 40;  // as the system's own limit
constexpr int FOLDER_OPEN = O_PATH | O_DIRECTORY | O_CLOEXEC;

bool fail(const char** why, const char* reason) {
    *why = reason;
    return false;
}

// The system's reason stands in errno.
bool fail_errno(const char** why) {
    *why = nullptr;
    return false;
}

// Our wording of what errno tells, for the callers that take only a reason.
const char* worded(const char* why, const char* missing = "the folder does not exist") {
    return why ? why : errno == ENOENT ? missing : output_problem(errno);
}

// The components of `path`, pushed onto `rest` so that the first comes off last.
void push_components(const std::string& path, std::vector<std::string>& rest) {
    std::vector<std::string> parts;
    for (size_t at = 0; at < path.size();) {
        const size_t end = std::min(path.find('/', at), path.size());
        if (end > at) parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    rest.insert(rest.end(), parts.rbegin(), parts.rend());
}

// Whether a user other than us has `gid` as primary group: such a user is in
// the group without being listed among its members. A database that cannot
// be read through counts as one where somebody has.
bool group_is_primary_of_another(gid_t gid) {
    passwd entry {};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    bool another = false;
    ::setpwent();
    for (;;) {
        const int error = ::getpwent_r(&entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error == ENOENT || (error == 0 && !found)) break;
        if (error != 0) {
            another = true;
            break;
        }
        if (found->pw_gid == gid && found->pw_uid != ::geteuid()) {
            another = true;
            break;
        }
    }
    ::endpwent();
    return another;
}

// A group that has no member but us, as a group of the user's own that
// bears the user's name: its write permission lets nobody else in. Its
// members are those it lists and those whose primary group it is.
bool group_is_ours_alone(gid_t gid) {
    group entry {};
    group* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->gr_name)
        return false;
    const std::string us = user_name_of(::geteuid());
    if (us != found->gr_name) return false;
    for (char** member = found->gr_mem; member && *member; ++member)
        if (us != *member) return false;
    return !group_is_primary_of_another(gid);
}

const char* kind_of(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return "the folder ";
    if (S_ISLNK(st.st_mode)) return "the link ";
    if (S_ISFIFO(st.st_mode)) return "the FIFO ";
    if (S_ISSOCK(st.st_mode)) return "the socket ";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "the device ";
    return "the file ";
}

bool ours_or_roots(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

// Where a caller's reason goes, cleared: its own place, or ours when it gives
// none (then nobody reads it).
const char** reason_place(const char** why) {
    static thread_local const char* unread = nullptr;
    if (!why) why = &unread;
    *why = nullptr;
    return why;
}

// Starts `w` where `path` starts and walks it through the folders of the
// path's folder part, or of the whole path with `whole` (a folder's own). An
// empty path is a file that is not there.
bool walk_path(FolderWalk& w, const char* path, const char** why, bool whole = false) {
    if (!path || !*path) {
        errno = ENOENT;
        return fail_errno(why);
    }
    return w.start(path, why) && w.folders(whole ? std::string(path) : path_folder(path), why);
}

}  // namespace

bool is_shared_folder(const struct stat& folder) {
    const mode_t shared = S_ISVTX | S_IWOTH;
    return S_ISDIR(folder.st_mode) && (folder.st_mode & shared) == shared;
}

bool others_may_write(const struct stat& st) {
    if (st.st_mode & S_IWOTH) return true;
    return (st.st_mode & S_IWGRP) && !group_is_ours_alone(st.st_gid);
}

bool only_we_may_change(const struct stat& folder) { return ours_or_roots(folder) && !others_may_write(folder); }

bool placed_by_us_or_root(const struct stat& folder, const struct stat& entry) {
    return ours_or_roots(entry) || only_we_may_change(folder);
}

const char* placed_problem(const struct stat& folder, const struct stat& entry, const std::string& path, bool output) {
    const bool link = S_ISLNK(entry.st_mode), regular = S_ISREG(entry.st_mode), fifo = S_ISFIFO(entry.st_mode);
    const bool systemRulePasses = !is_shared_folder(folder) || entry.st_uid == ::geteuid() ||
                                  entry.st_uid == folder.st_uid || !(link || (output && (regular || fifo)));
    if (!systemRulePasses) return link ? WALK_SHARED_LINK : fifo ? SHARED_FIFO : OUTPUT_SHARED_FILE;
    if (!output || regular || placed_by_us_or_root(folder, entry)) return nullptr;
    const std::string who = folder.st_mode & S_IWOTH ? "all users may write it"
                            : others_may_write(folder) ? "its group may write it"
                                                       : "it belongs to " + user_name_of(folder.st_uid);
    return folder_walk_reason(kind_of(entry) + path + " belongs to " + user_name_of(entry.st_uid) +
                              ", in a folder that other users may change (" + who +
                              "): " + (link ? "no output follows it" : "nothing is written into it"));
}

int folder_look(int folder, const std::string& name, const std::string& path, struct stat& st) {
    if (g_folderBeforeLook) g_folderBeforeLook(path.c_str());
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
}

std::string user_name_of(uid_t uid) {
    passwd entry {};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return "user " + std::to_string(uid);
}

const char* folder_walk_reason(std::string text) {
    static thread_local std::string kept;
    kept = std::move(text);
    return kept.c_str();
}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        HeldFolder gone(std::move(*this));
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

HeldFolder::~HeldFolder() {
    const int error = errno;
    if (m_fd >= 0) ::close(m_fd);
    errno = error;
}

FolderWalk::~FolderWalk() {
    const int error = errno;
    if (folder >= 0) ::close(folder);
    errno = error;
}

HeldFolder FolderWalk::take() { return HeldFolder(std::exchange(folder, -1), where + "/"); }

bool FolderWalk::changed_under(const char* reason, const char** why) {
    changed = true;
    return fail(why, reason);
}

bool FolderWalk::move_to(int next, const char** why) {
    if (next < 0) return fail_errno(why);
    if (folder >= 0) ::close(folder);
    folder = next;
    return true;
}

std::string FolderWalk::path_of(const std::string& name) const {
    return name.empty() ? (where.empty() ? "/" : where) : where + "/" + name;
}

const char* FolderWalk::link_problem(const std::string& name, const struct stat& link) const {
    struct stat dir {};
    if (::fstat(folder, &dir) != 0) return nullptr;  // the read of the link fails then
    if (const char* problem = placed_problem(dir, link, path_of(name), rule == WALK_OUTPUT)) return problem;
    return own_problem(name, link);
}

// In the user's own place an entry passes when it is the user's or root's and
// no other user may write it, a folder that others may write when it is
// sticky.
const char* FolderWalk::own_problem(const std::string& name, const struct stat& st, bool end) const {
    if (!walk_keeps_own_place(rule)) return nullptr;
    // Root's passes but as the file itself that WALK_OWN_FILE resumes.
    const bool fileToResume = end && rule == WALK_OWN_FILE && !S_ISDIR(st.st_mode);
    const bool ownerPasses = st.st_uid == ::geteuid() || (st.st_uid == 0 && !fileToResume);
    if (!ownerPasses)
        return folder_walk_reason(kind_of(st) + path_of(name) + " belongs to " + user_name_of(st.st_uid));
    // A link's permissions mean nothing; a folder others may write passes when
    // sticky, as its entries (ours, root's) are then theirs to replace only.
    const bool othersWrite = !S_ISLNK(st.st_mode) && others_may_write(st);
    if (!othersWrite || (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX))) return nullptr;
    if (S_ISDIR(st.st_mode)) return folder_walk_reason("other users may write in the folder " + path_of(name));
    return folder_walk_reason("other users may write " + std::string(kind_of(st)) + path_of(name));
}

bool FolderWalk::start_at_root(const char** why) {
    where.clear();
    if (!move_to(::open("/", FOLDER_OPEN), why)) return false;
    struct stat st {};
    if (::fstat(folder, &st) != 0) return fail_errno(why);
    const char* problem = own_problem("", st);
    return !problem || fail(why, problem);
}

bool FolderWalk::start(const std::string& path, const char** why) {
    if (!path.empty() && path[0] == '/') return start_at_root(why);
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return fail_errno(why);
    const std::string here = cwd;
    std::free(cwd);
    if (walk_keeps_own_place(rule)) {
        // Every folder from the root to the working folder is looked at, and
        // the folder so reached must be the one we work in.
        struct stat reached {}, working {};
        if (!start_at_root(why) || !folders(here, why)) return false;
        if (::fstat(folder, &reached) != 0 || ::stat(".", &working) != 0) return fail_errno(why);
        if (reached.st_dev != working.st_dev || reached.st_ino != working.st_ino)
            return changed_under("the working folder was moved meanwhile", why);
        return true;
    }
    where = here == "/" ? "" : here;
    return move_to(::open(".", FOLDER_OPEN), why);
}

// Reads the link `name` of the folder reached, under the rule; `link` is what
// the look at the name found, and the link read is that one.
bool FolderWalk::read_link(const std::string& name, const struct stat& link, std::string& to, const char** why) {
    if (++links > MAX_LINKS) return fail(why, WALK_TOO_MANY_LINKS);
    if (const char* problem = link_problem(name, link)) {
        refusedLink = true;
        refusedAt = path_of(name);
        return fail(why, problem);
    }
    // Read through a descriptor of its own, held once it shows the link looked
    // at: no other link swapped in under its name meanwhile is read instead.
    if (g_folderBeforeLook) g_folderBeforeLook(path_of(name).c_str());
    const int held = ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat now {};
    if (held < 0 || ::fstat(held, &now) != 0 || now.st_dev != link.st_dev || now.st_ino != link.st_ino) {
        if (held >= 0) ::close(held);
        return changed_under(WALK_LINK_CHANGED, why);
    }
    std::vector<char> target(size_t(link.st_size > 0 ? link.st_size : PATH_MAX) + 1);
    if (g_folderBeforeLook) g_folderBeforeLook(path_of(name).c_str());
    const ssize_t n = ::readlinkat(held, "", target.data(), target.size());
    const int error = errno;
    ::close(held);
    errno = error;
    if (n < 0) return fail_errno(why);
    if (size_t(n) >= target.size()) return changed_under(WALK_LINK_CHANGED, why);
    struct stat dir {};
    if (::fstat(folder, &dir) != 0 || !placed_by_us_or_root(dir, link)) passedTheirLink = true;
    to.assign(target.data(), size_t(n));
    return !to.empty() || fail(why, WALK_LINK_TO_NOTHING);
}

bool FolderWalk::folders(const std::string& path, const char** why) {
    if (!path.empty() && path[0] == '/' && !start_at_root(why)) return false;
    std::vector<std::string> rest;
    push_components(path, rest);
    while (!rest.empty()) {
        const std::string part = std::move(rest.back());
        rest.pop_back();
        if (part == ".") continue;
        if (part == "..") {
            const size_t cut = where.rfind('/');
            const std::string parent = where.substr(0, cut == std::string::npos ? 0 : cut);
            if (walk_keeps_own_place(rule)) {
                // The folder above is looked at again, from the root down.
                if (!start_at_root(why)) return false;
                push_components(parent, rest);
                continue;
            }
            if (!move_to(::openat(folder, "..", FOLDER_OPEN), why)) return false;
            where = parent;
            continue;
        }
        struct stat st {};
        if (folder_look(folder, part, path_of(part), st) != 0) {
            if (errno != ENOENT || !make) return fail_errno(why);
            // Made where the walk stands, so no link leads it elsewhere; one
            // made meanwhile by another is looked at as any other.
            if (++made > MAX_LINKS) return fail(why, "its folders went as often as they were made");
            if (::mkdirat(folder, part.c_str(), make) != 0 && errno != EEXIST) return fail_errno(why);
            rest.push_back(part);
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            std::string to;
            if (!read_link(part, st, to, why)) return false;
            if (to[0] == '/' && !start_at_root(why)) return false;
            push_components(to, rest);
            continue;
        }
        if (g_folderBeforeLook) g_folderBeforeLook(path_of(part).c_str());
        const int next = ::openat(folder, part.c_str(), FOLDER_OPEN | O_NOFOLLOW);
        // A folder at the look and none at the open, or nothing or another
        // file there now: the path changed under the walk, which says so
        // rather than take it for a path that holds no folder there.
        const auto changedHere = [&] {
            return changed_under(folder_walk_reason(kind_of(st) + path_of(part) + " changed while it was being reached"),
                                 why);
        };
        if (next < 0) {
            const int error = errno;
            // Made a link since the look: looked at again, as a link followed,
            // so that no swapping back and forth keeps the walk going.
            struct stat now {};
            if (error == ENOTDIR && folder_look(folder, part, path_of(part), now) == 0 &&
                S_ISLNK(now.st_mode) && ++links <= MAX_LINKS) {
                rest.push_back(part);
                continue;
            }
            if (error == ENOENT || (S_ISDIR(st.st_mode) && (error == ENOTDIR || error == ELOOP))) return changedHere();
            errno = error;
            return fail_errno(why);
        }
        // The folder held is the one the rule looks at.
        struct stat held {};
        if (::fstat(next, &held) != 0) {
            const int error = errno;
            ::close(next);
            errno = error;
            return fail_errno(why);
        }
        if (held.st_dev != st.st_dev || held.st_ino != st.st_ino) {
            ::close(next);
            return changedHere();
        }
        if (const char* problem = own_problem(part, held)) {
            ::close(next);
            return fail(why, problem);
        }
        if (!move_to(next, why)) return false;
        where += "/" + part;
    }
    return true;
}

int FolderWalk::look(std::string& name, struct stat& st, const char** why, bool followLinks) {
    for (bool followed = false;; followed = true) {
        if (folder_look(folder, name, path_of(name), st) != 0) {
            if (errno == ENOENT && !followed) return 0;
            *why = errno == ENOENT ? WALK_LINK_TO_NOTHING : nullptr;
            return -1;
        }
        if (!S_ISLNK(st.st_mode) || !followLinks) break;
        std::string to;
        if (!read_link(name, st, to, why)) return -1;
        if (!folders(path_folder(to), why)) {
            // A link whose target's folder is missing leads to nothing too.
            if (!*why && errno == ENOENT) *why = WALK_LINK_TO_NOTHING;
            return -1;
        }
        name = path_file_name(to);
        if (name.empty()) name = ".";
    }
    // The folder reached was looked at on the way.
    *why = name == "." ? nullptr : own_problem(name, st, true);
    return *why ? -1 : 1;
}

int folder_walk_open(const char* path, int flags, const char** why, WalkRule rule, bool* passedTheirLink) {
    why = reason_place(why);
    FolderWalk w(rule);
    if (passedTheirLink) *passedTheirLink = false;
    if (!walk_path(w, path, why)) return -1;
    std::string name = path_file_name(path);
    if (name.empty()) name = ".";
    struct stat looked {};
    const int found = w.look(name, looked, why);
    if (passedTheirLink) *passedTheirLink = w.passedTheirLink;
    if (found <= 0) {
        // A link to nothing is a file that is not there.
        if (found == 0 || *why == WALK_LINK_TO_NOTHING) {
            *why = nullptr;
            errno = ENOENT;
        }
        return -1;
    }
    const int fd = ::openat(w.folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) *why = WALK_REPLACED_MEANWHILE;
        return -1;
    }
    // Made a link since the look (O_PATH opens the link itself), or another
    // file: not the one looked at.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || S_ISLNK(opened.st_mode) || opened.st_dev != looked.st_dev ||
        opened.st_ino != looked.st_ino) {
        ::close(fd);
        *why = WALK_REPLACED_MEANWHILE;
        return -1;
    }
    return fd;
}

int folder_walk_folder_of(const char* path, const char** why, WalkRule rule) {
    why = reason_place(why);
    FolderWalk w(rule);
    return walk_path(w, path, why) ? w.take().release() : -1;
}

bool folder_walk_make(const char* path, unsigned mode, const char** why, WalkRule rule) {
    why = reason_place(why);
    if (!path || !*path) return fail(why, "no folder name");
    FolderWalk w(rule);
    w.make = mode_t(mode & 07777);
    if (walk_path(w, path, why, true)) return true;
    *why = worded(*why);
    return false;
}

bool folder_walk_remove(const char* path, const char** why, WalkRule rule) {
    why = reason_place(why);
    if (!path || !*path) return fail(why, "no file name");
    std::string name = path_file_name(path);
    if (name.empty() || name == "." || name == "..") return fail(why, "is a folder, not a file");
    FolderWalk w(rule);
    if (!walk_path(w, path, why)) return fail(why, worded(*why));
    struct stat st {};
    const int found = w.look(name, st, why, false);
    if (found == 0) return fail(why, "no such file");
    if (found < 0) return fail(why, worded(*why));
    if (::unlinkat(w.folder, name.c_str(), 0) != 0) return fail(why, worded(nullptr, "no such file"));
    return true;
}
