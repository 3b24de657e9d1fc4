// The walk along a path that every input and output takes. Each folder on the
// way is held by a descriptor opened without following anything, and each link
// is read and resolved here, under the rule the walk is given: so no link the
// rule refuses is followed, among the folders as at the path's end, and no name
// swapped for a link meanwhile leads the walk anywhere but where the links it
// looked at lead. What comes after the walk (an open, a rename, a removal)
// happens in the folder it reached, held from then on.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <utility>

enum WalkRule : unsigned {
    // What an input is read through: every link is followed but another
    // user's in a shared folder (sticky and writable by all, as /tmp), where
    // only ours and the folder owner's are, as the system's rule for links
    // there has it (so that nobody aims us at a file of ours to read). The
    // system applies it to the links it follows (where it is turned on); we
    // apply it to those we resolve ourselves, whatever the system's setting.
    WALK_INPUT,
    // What an output is written through: the links WALK_INPUT follows, and of
    // those only the ones no other user could have put where they are: ours
    // or root's, or in a folder that only we and root may change (see
    // only_we_may_change). Another user's link in a folder they may write, or
    // replace entries of, could aim what we write at any file of ours.
    WALK_OUTPUT,
    // The working folder's own files (the resumed machine, the slots, the
    // screenshots and recordings) and the settings file, which the user never
    // chose: besides WALK_OUTPUT, every folder, link and file on the way, from
    // the root on, is the user's or root's and no other user may replace it.
    // A folder that others may write is passed only when it is sticky (its
    // entries, the user's or root's, are then theirs to replace only), and the
    // file itself is written by nobody else. Anything else could hold a
    // machine or settings another user put there, or take what is saved.
    WALK_OWN_PLACE,
    // WALK_OWN_PLACE, and the file at the path's end the user's own: root's
    // file there, which the user did not save, is no machine of theirs to
    // resume (root's other files on the way pass as ever).
    WALK_OWN_FILE,
};

// The walks that keep to the user's own place.
inline bool walk_keeps_own_place(WalkRule rule) { return rule == WALK_OWN_PLACE || rule == WALK_OWN_FILE; }

// Reasons of a walk's own.
inline constexpr char WALK_SHARED_LINK[] =
    "it is a link of another user in a shared folder (sticky and writable by all), which is not followed";
inline constexpr char WALK_LINK_TO_NOTHING[] = "is a link to nothing";
inline constexpr char WALK_TOO_MANY_LINKS[] = "it leads on through more than 40 links";
inline constexpr char WALK_LINK_CHANGED[] = "its link changed meanwhile";
inline constexpr char WALK_REPLACED_MEANWHILE[] = "it was replaced by another file while it was being opened";
inline constexpr char WALK_CHANGED_AT_LOOK[] = "it was replaced by another file while it was being looked at";

// Sticky and writable by all, as /tmp: anybody may put names there, and only
// their owner (or the folder's) may take them away.
bool is_shared_folder(const struct stat& folder);

// Users other than us may write the file `st`, or put, remove and rename
// entries of the folder `st`: it is writable by all, or by a group that has
// a member but us.
bool others_may_write(const struct stat& st);

// Only we and root may put, remove or rename entries of the folder: it is
// ours or root's, and no other user may write it.
bool only_we_may_change(const struct stat& folder);

// No other user could have put `entry` where it is, in `folder`: it is ours
// or root's, or only we and root may change the folder.
bool placed_by_us_or_root(const struct stat& folder, const struct stat& entry);

// What another user may have put at `path` (`entry`, in `folder`) to lead
// what we read or write, the rule for every walk and every output in one
// place: why it is not followed (a link) or written into (a file, FIFO,
// socket or device), or nullptr when it may be. Everybody keeps the system's
// rule for shared folders: only our own link or the folder owner's is
// followed there, and, by an output (`output`), only our own or the folder
// owner's file or FIFO is written. An output also follows no link, and writes
// into no FIFO, socket or device, that another user could have put where it
// is (see placed_by_us_or_root); a regular file is replaced, never written
// into, so it passes that rule.
const char* placed_problem(const struct stat& folder, const struct stat& entry, const std::string& path, bool output);

// The user's name, or "user UID" when the system knows none.
std::string user_name_of(uid_t uid);

// The one look at the entry `name` of the folder `folder` (`path` names it in
// what is said): what is there itself, a link not followed. As fstatat(2).
// Every look of the walks and of the outputs after them is this one.
int folder_look(int folder, const std::string& name, const std::string& path, struct stat& st);
// Called before each look (folder_look) and each step that acts on what a
// look found (a check of the name, the read of a link); null but in the
// tests, which swap names there as another user would.
extern void (*g_folderBeforeLook)(const char* path);

// A folder held by a descriptor of its own, and the path that names it in
// what is said: let go when it goes (or is given another), so that nothing
// that holds one closes it by hand. Moved, never copied.
class HeldFolder {
public:
    HeldFolder() = default;
    HeldFolder(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    HeldFolder(HeldFolder&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder();

    int fd() const { return m_fd; }  // -1 when none is held
    bool held() const { return m_fd >= 0; }
    const std::string& path() const { return m_path; }
    // The descriptor, for a caller that keeps it from now on.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd = -1;
    std::string m_path;
};

// A walk in progress. Each step that fails returns false with `why` set to a
// reason of ours, or to nullptr with errno telling the system's.
struct FolderWalk {
    explicit FolderWalk(WalkRule rule) : rule(rule) {}
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // Starts where `path` starts: the root for an absolute path, else the
    // working folder (in the user's own place reached from the root too, each
    // of its folders looked at).
    bool start(const std::string& path, const char** why);
    // Walks on through every component of `path`, which names a folder (a
    // file's folder, with or without its final '/'); a folder that is not
    // there fails with ENOENT, or is made when `make` is set.
    bool folders(const std::string& path, const char** why);
    // Looks at the name `name` of the folder reached and follows its links
    // (with `followLinks`) until it names no link: the folder reached then
    // holds it under `name`, and `st` is what the look found (not following
    // it). 1 when something is there; 0 when nothing is under the name given
    // (a link's target that is missing fails with WALK_LINK_TO_NOTHING); -1
    // when it fails. In the user's own place what is found must pass the
    // rule.
    int look(std::string& name, struct stat& st, const char** why, bool followLinks = true);
    // The folder reached, for the caller to keep, named by its path from the
    // root, ending in '/'.
    HeldFolder take();

    const WalkRule rule;
    int folder = -1;    // the folder reached
    std::string where;  // its path, absolute and without links ("" for the root)
    int links = 0;      // links followed: no more than the system itself follows
    mode_t make = 0;    // when set, a folder that is not there is made with this mode
    int made = 0;       // folders made, against one removed as often as it is made
    // The last failure was a link refused for its owner (another user's,
    // where they could have put it), not for where it is: the link
    // `refusedAt`, an entry of the folder reached, which holds it.
    bool refusedLink = false;
    std::string refusedAt;
    // A link followed (by WALK_INPUT) that another user could have put where
    // it is, which no output follows: what lies behind it may have been out of
    // every other user's reach, the link's owner's too.
    bool passedTheirLink = false;
    // The last failure was a change under the walk between two of its looks
    // (a folder exchanged for a link or another folder between the look at it
    // and its open, a link replaced before it was read): a walk made again
    // finds the path as it is then.
    bool changed = false;

private:
    bool move_to(int next, const char** why);
    bool start_at_root(const char** why);
    bool read_link(const std::string& name, const struct stat& link, std::string& to, const char** why);
    // Fails with `reason`, the walk having met a change (see `changed`).
    bool changed_under(const char* reason, const char** why);
    // The entry `name` of the folder reached, or that folder itself for "".
    std::string path_of(const std::string& name) const;
    // Why the rule follows no link `link`, the entry `name` of the folder
    // reached; nullptr when it does.
    const char* link_problem(const std::string& name, const struct stat& link) const;
    // In the user's own place, why `st`, the entry `name` of the folder
    // reached, may not be passed; nullptr when it may, and everywhere else.
    // `end`: the entry is what the walk's path names, the file at its end.
    const char* own_problem(const std::string& name, const struct stat& st, bool end = false) const;
};

// Opens the file `path` names with open(2)'s `flags` (O_NOFOLLOW and O_CLOEXEC
// added), reached by a walk under `rule`, the links at its end too, and only
// when it is still the file the walk looked at. The descriptor, or -1: then
// `why` points to our reason (a link another user put in a shared folder, a
// chain of too many links, a place that is not the user's own...) or is null when errno tells.
// `passedTheirLink` (when given) tells FolderWalk::passedTheirLink of the walk.
int folder_walk_open(const char* path, int flags, const char** why, WalkRule rule = WALK_INPUT,
                     bool* passedTheirLink = nullptr);

// The folder that holds the file `path` names (its folder part's), reached by
// a walk under `rule` and held by the descriptor returned: what is done to
// the file's name afterwards happens there. -1 as for folder_walk_open.
int folder_walk_folder_of(const char* path, const char** why, WalkRule rule = WALK_OUTPUT);

// Makes the folder `path` and every folder of its path that is missing, with
// `mode` (narrowed by the umask), by a walk under `rule`: each is made where
// the walk stands, so no link leads it elsewhere. False with the reason in
// `why` (when given) when it is not a folder after.
bool folder_walk_make(const char* path, unsigned mode, const char** why = nullptr,
                      WalkRule rule = WALK_OUTPUT);

// Removes the name `path` (a link itself, not what it names) in the folder a
// walk under `rule` reaches, once the rule passes what is there. False with
// the reason in `why` (when given).
bool folder_walk_remove(const char* path, const char** why = nullptr, WalkRule rule = WALK_OUTPUT);

// A reason that names a file lives until the next such reason of the thread.
const char* folder_walk_reason(std::string text);
