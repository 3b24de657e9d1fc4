// The disk browser page's model.
#include "ui/disk_page.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "floppy/disk_drive.h"
#include "floppy/disk_save.h"
#include "floppy/zip_stream.h"
#include "host/host.h"
#include "machine/input_file.h"
#include "machine/machine.h"
#include "machine/path_name.h"
#include "ui/file_picker.h"
#include "ui/settings.h"

char g_selectedImage[DISK_PATH_BYTES] = "";
DiskPageState g_diskPage = {};

namespace {

std::vector<std::string> g_roots;  // empty: the default roots
// The folders shown open when the page was last destroyed: the next showing
// opens them again, so the tree looks as the user left it.
std::vector<std::string> g_openFolders;

constexpr const char* FORMAT_NAMES[] = {"Standard ST Disk Image.", "MSA Disk Image.", "FCopy Disk Image.", "FDI Image"};

bool valid_node(int32_t node) { return node >= 0 && size_t(node) < g_diskPage.tree.size(); }

int field_index(int id) {
    for (int i = 0; i < DISK_TEXT_FIELD_COUNT; ++i)
        if (DISK_TEXT_FIELDS[i] == id) return i;
    return -1;
}

void set_text(int id, const char* text) {
    const int i = field_index(id);
    if (i >= 0) std::snprintf(g_diskPage.fields[i], DISK_FIELD_BYTES, "%s", text ? text : "");
}

// Copies a path into a 512-byte setting; false (and nothing changed) when it does not fit.
bool store_path(char* dst, const std::string& path) {
    if (path.size() >= DISK_PATH_BYTES) return false;
    std::memcpy(dst, path.c_str(), path.size() + 1);
    return true;
}

int32_t add_node(int32_t parent, std::string text, bool archive) {
    if (g_diskPage.tree.size() >= DISK_MAX_TREE_NODES) return -1;
    DiskTreeNode n;
    n.text = std::move(text);
    n.parent = parent;
    n.hasButton = true;
    n.expandedOnce = false;
    n.open = false;
    n.archive = archive;
    g_diskPage.tree.push_back(std::move(n));
    return int32_t(g_diskPage.tree.size() - 1);
}

std::vector<int32_t> root_nodes() {
    std::vector<int32_t> out;
    for (size_t i = 0; i < g_diskPage.tree.size(); ++i)
        if (g_diskPage.tree[i].parent < 0) out.push_back(int32_t(i));
    return out;
}

// Shows what drive A holds.
void show_drive(bool loaded) {
    g_diskPage.protectEnabled = loaded;
    g_diskPage.protectChecked = loaded && g_floppyAProtected != 0;
    g_diskPage.diskShown = loaded;
    set_text(IDC_DISK_IMAGE_NAME, loaded ? ui_file_name_part(g_driveAPath) : "");
}

// Folders are read with their links followed, so a link to an image or a
// folder of images works like the thing itself.
bool read_folder(const std::string& folder, std::vector<FolderEntry>& out) {
    return ui_read_folder(folder, out, SIZE_MAX, FOLDER_LINKS_FOLLOWED);
}

// The folders a tree item lies in, itself included, by device and inode: a
// link back to one of them would open the same folders for ever.
using FolderId = std::pair<dev_t, ino_t>;
std::vector<FolderId> folder_chain_ids(int32_t node) {
    std::vector<FolderId> ids;
    for (int32_t n = node; valid_node(n) && ids.size() <= g_diskPage.tree.size();
         n = g_diskPage.tree[size_t(n)].parent) {
        struct stat st {};
        if (::stat(ui_disk_folder_path(n).c_str(), &st) == 0) ids.emplace_back(st.st_dev, st.st_ino);
    }
    return ids;
}

bool leads_back(const std::string& path, const std::vector<FolderId>& chain) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return std::find(chain.begin(), chain.end(), FolderId(st.st_dev, st.st_ino)) != chain.end();
}

// The lines of a folder: its regular files with an image extension.
void list_folder_images(const std::string& folder) {
    std::vector<FolderEntry> entries;
    if (!read_folder(folder, entries)) return;
    for (const FolderEntry& e : entries) {
        if (g_diskPage.lines.size() >= DISK_MAX_LINES) break;
        if (!e.folder && disk_is_image_name(e.name.c_str())) g_diskPage.lines.push_back(e.name);
    }
}

// The lines of an archive: its members with an image extension, those kept in
// folders of the archive with their folder path ("disks/game.st").
void list_archive_images(const std::string& archivePath) {
    ZipStream* s = zip_open(archivePath.c_str(), "rb");
    if (!s) return;
    for (int i = 0; i < DISK_MAX_ZIP_MEMBERS && g_diskPage.lines.size() < DISK_MAX_LINES; ++i) {
        const char* name = zip_member_name(s);
        if (disk_is_image_name(name)) g_diskPage.lines.push_back(name);
        if (zip_next_member(s) != 0) break;
    }
    zip_close(s);
}

bool prefix_matches(const std::string& text, const std::string& component) {
    return text.size() >= component.size() && strncasecmp(text.c_str(), component.c_str(), component.size()) == 0;
}

// Opens the tree down to a folder: the root whose path begins it, then one
// item per folder of the rest, each the first sibling whose text begins with
// it. The item reached, or -1 when a folder of the path is not in the tree.
int32_t open_folder(const std::string& dir) {
    if (dir.empty()) return -1;
    int32_t node = -1;
    size_t used = 0;
    for (int32_t r : root_nodes()) {
        const std::string p = ui_disk_folder_path(r);
        const std::string bare = p.size() > 1 ? p.substr(0, p.size() - 1) : p;
        size_t length = 0;
        if (dir.compare(0, p.size(), p) == 0)
            length = p.size();
        else if (dir == bare)
            length = dir.size();
        if (length > used) {
            node = r;
            used = length;
        }
    }
    if (node < 0) return -1;
    std::vector<std::string> components;
    size_t at = used;
    while (at < dir.size()) {
        size_t cut = dir.find('/', at);
        if (cut == std::string::npos) cut = dir.size();
        if (cut > at) components.push_back(dir.substr(at, cut - at));
        at = cut + 1;
    }
    for (const std::string& c : components) {
        ui_disk_set_open(node, true);
        int32_t found = -1;
        for (int32_t child : g_diskPage.tree[size_t(node)].children) {
            if (prefix_matches(g_diskPage.tree[size_t(child)].text, c)) {
                found = child;
                break;
            }
        }
        if (found < 0) return -1;
        node = found;
    }
    return node;
}

// A folder as the tree names it: a whole path ending in '/'.
std::string absolute_folder(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec) return std::string();
    std::string folder = p.lexically_normal().string();
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    return folder;
}

// The folder of the disk in drive A (an archive's disk: the archive), else
// the working folder.
std::string drive_folder() {
    if (g_driveA.IsLoaded() && g_driveAPath[0]) {
        std::string archive, member;
        if (disk_split_archive_path(g_driveAPath, &archive, &member)) return absolute_folder(archive);
        const std::string folder = path_folder(g_driveAPath);
        if (!folder.empty()) return absolute_folder(folder);
    }
    return absolute_folder(".");
}

// Where the page opens when the stored folder is not there: drive A's
// folder, but the first root (the home folder) where that folder lies under a
// later root: opened down from there, it would push the home folder, where
// the user's own disks are, out of sight above it.
std::string starting_folder() {
    const std::string folder = drive_folder();
    const std::vector<int32_t> roots = root_nodes();
    const auto holds = [&folder](int32_t root) {
        const std::string p = ui_disk_folder_path(root);
        return folder.compare(0, p.size(), p) == 0;
    };
    if (roots.empty() || holds(roots.front()) || std::none_of(roots.begin(), roots.end(), holds)) return folder;
    return ui_disk_folder_path(roots.front());
}

// Re-opens g_directory, or the starting folder when it cannot be found.
void reopen_directory() {
    int32_t node = open_folder(g_directory);
    if (node < 0) node = open_folder(starting_folder());
    if (node >= 0) ui_disk_on_select(node);
}

// Reads the lines of a folder or archive item into the list, in name order.
void read_lines(int32_t node, const std::string& path) {
    g_diskPage.lines.clear();
    if (g_diskPage.tree[size_t(node)].archive)
        list_archive_images(path.substr(0, path.size() - 1));
    else
        list_folder_images(path);
    std::sort(g_diskPage.lines.begin(), g_diskPage.lines.end(), ui_name_less);
}

// The information block for the image at `path`, shown as `name`; true when
// its format was recognised.
bool show_image_info(const std::string& path, const char* name) {
    set_text(IDC_DISK_INFO_NAME, name);
    DiskImageInfo info{};
    if (!path.empty() && g_driveA.Probe(path.c_str(), &info)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%dKB", info.fileSize / 1024);
        set_text(IDC_DISK_INFO_SIZE, buf);
        std::snprintf(buf, sizeof buf, "%u", unsigned(info.sides));
        set_text(IDC_DISK_INFO_SIDES, buf);
        std::snprintf(buf, sizeof buf, "%u", unsigned(info.tracks));
        set_text(IDC_DISK_INFO_TRACKS, buf);
        std::snprintf(buf, sizeof buf, "%u", unsigned(info.sectorsPerTrack));
        set_text(IDC_DISK_INFO_SECTORS, buf);
        std::snprintf(buf, sizeof buf, "%.02f%%", double(info.completeness));
        set_text(IDC_DISK_INFO_COMPRESSION, buf);
        const bool known = info.imageType >= 0 && info.imageType < int32_t(std::size(FORMAT_NAMES));
        set_text(IDC_DISK_INFO_FORMAT, known ? FORMAT_NAMES[info.imageType] : "");
        return true;
    }
    for (int id : {IDC_DISK_INFO_SIZE, IDC_DISK_INFO_SIDES, IDC_DISK_INFO_SECTORS, IDC_DISK_INFO_TRACKS,
                   IDC_DISK_INFO_CAPACITY, IDC_DISK_INFO_COMPRESSION})
        set_text(id, "");
    set_text(IDC_DISK_INFO_FORMAT, "Unknown image format.");
    return false;
}

// A line of the list becomes the picked image and shows its information;
// true when its format was recognised.
bool pick_line(int32_t line) {
    if (line < 0 || size_t(line) >= g_diskPage.lines.size()) return false;
    g_diskPage.selectedLine = line;
    const std::string& text = g_diskPage.lines[size_t(line)];
    if (!store_path(g_selectedImage, std::string(g_directory) + text)) g_selectedImage[0] = 0;
    return show_image_info(g_selectedImage, text.c_str());
}

// A page shown again shows an image's information: the one picked last time
// while its line is listed, else the disk in drive A (its line picked when
// listed), without inserting anything.
void show_picked_again(const std::string& picked) {
    const std::string inserted = g_driveA.IsLoaded() ? std::string(g_driveAPath) : std::string();
    for (const std::string& path : {picked, inserted}) {
        for (size_t i = 0; !path.empty() && i < g_diskPage.lines.size(); ++i) {
            if (std::string(g_directory) + g_diskPage.lines[i] == path) {
                pick_line(int32_t(i));
                return;
            }
        }
    }
    if (!inserted.empty()) show_image_info(inserted, ui_file_name_part(inserted.c_str()));
}

}  // namespace

void ui_disk_set_roots(const std::vector<std::string>& roots) {
    g_roots = roots;
    g_openFolders.clear();
}

std::vector<std::string> ui_disk_roots() {
    if (!g_roots.empty()) return g_roots;
    // The home folder comes first: below `/` opened down to the working
    // folder, it would be out of sight.
    std::vector<std::string> out;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/' && std::strcmp(home, "/") != 0) {
        std::string h = home;
        while (h.size() > 1 && h.back() == '/') h.pop_back();
        out.push_back(h);
    }
    out.push_back("/");
    return out;
}

std::string ui_disk_folder_path(int32_t node) {
    if (!valid_node(node)) return "";
    std::vector<int32_t> chain;
    for (int32_t n = node; valid_node(n) && chain.size() <= g_diskPage.tree.size();
         n = g_diskPage.tree[size_t(n)].parent)
        chain.push_back(n);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        path += g_diskPage.tree[size_t(*it)].text;
        if (path.empty() || path.back() != '/') path.push_back('/');
    }
    return path;
}

int32_t ui_disk_child(int32_t node, const char* text) {
    if (!text) return -1;
    const std::vector<int32_t> list = node < 0           ? root_nodes()
                                      : valid_node(node) ? g_diskPage.tree[size_t(node)].children
                                                         : std::vector<int32_t>{};
    for (int32_t c : list)
        if (g_diskPage.tree[size_t(c)].text == text) return c;
    return -1;
}

const char* ui_disk_text(int id) {
    const int i = field_index(id);
    return i >= 0 ? g_diskPage.fields[i] : "";
}

void ui_disk_on_create() {
    const std::string picked = g_selectedImage;
    g_selectedImage[0] = 0;
    g_diskPage.tree.clear();
    g_diskPage.selectedNode = -1;
    g_diskPage.lines.clear();
    g_diskPage.selectedLine = -1;
    for (auto& f : g_diskPage.fields) f[0] = 0;
    g_diskPage.autoInsertChecked = g_autoInsertDiskA != 0;
    for (const std::string& r : ui_disk_roots())
        if (!r.empty()) add_node(-1, r, false);
    g_diskPage.created = true;
    for (const std::string& folder : g_openFolders) {
        const int32_t node = open_folder(folder);
        if (node >= 0) ui_disk_set_open(node, true);
    }
    reopen_directory();
    show_drive(g_driveA.IsLoaded());
    show_picked_again(picked);
}

void ui_disk_on_destroy() {
    if (g_diskPage.created) {
        g_openFolders.clear();
        for (size_t i = 0; i < g_diskPage.tree.size(); ++i)
            if (g_diskPage.tree[i].open) g_openFolders.push_back(ui_disk_folder_path(int32_t(i)));
    }
    g_diskPage.created = false;
    g_diskPage.tree.clear();
    g_diskPage.tree.shrink_to_fit();
    g_diskPage.lines.clear();
    g_diskPage.lines.shrink_to_fit();
    g_diskPage.selectedNode = -1;
    g_diskPage.selectedLine = -1;
}

void ui_disk_on_expand(int32_t node) {
    if (!valid_node(node) || g_diskPage.tree[size_t(node)].expandedOnce) return;
    g_diskPage.tree[size_t(node)].expandedOnce = true;
    std::vector<FolderEntry> entries;
    // An archive is a file, so its search finds nothing: archives are opened by
    // selecting them. A folder whose path no longer fits the setting is not
    // opened further, which also bounds the tree's depth.
    const std::string path = ui_disk_folder_path(node);
    const bool readable = !g_diskPage.tree[size_t(node)].archive && path.size() < DISK_PATH_BYTES &&
                          read_folder(path, entries);
    std::vector<FolderEntry> kept;
    if (readable) {
        for (FolderEntry& e : entries) {
            if (kept.size() >= DISK_MAX_CHILDREN) break;
            if (e.folder ? e.name[0] != '.' : path_has_extension(e.name, ".zip")) kept.push_back(std::move(e));
        }
    }
    std::sort(kept.begin(), kept.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return ui_name_less(a.name, b.name); });
    const std::vector<FolderId> chain = folder_chain_ids(node);
    std::vector<int32_t> children;
    for (FolderEntry& e : kept) {
        const bool loop = e.folder && leads_back(path + e.name, chain);
        const int32_t c = add_node(node, std::move(e.name), !e.folder);
        if (c < 0) break;
        children.push_back(c);
        if (loop) {  // shown, but never opened
            g_diskPage.tree[size_t(c)].hasButton = false;
            g_diskPage.tree[size_t(c)].expandedOnce = true;
        }
    }
    DiskTreeNode& n = g_diskPage.tree[size_t(node)];
    n.children = std::move(children);
    if (n.children.empty()) {
        n.hasButton = false;
        n.open = false;
    }
}

void ui_disk_set_open(int32_t node, bool open) {
    if (!valid_node(node)) return;
    if (open) ui_disk_on_expand(node);
    DiskTreeNode& n = g_diskPage.tree[size_t(node)];
    n.open = open && n.hasButton;
}

void ui_disk_on_select(int32_t node) {
    if (!valid_node(node)) return;
    g_diskPage.selectedNode = node;
    g_diskPage.lines.clear();
    g_diskPage.selectedLine = -1;
    const std::string path = ui_disk_folder_path(node);
    // A folder too deep for the setting lists nothing.
    if (!store_path(g_directory, path)) return;
    read_lines(node, path);
}

void ui_disk_refresh_list() {
    const int32_t node = g_diskPage.selectedNode;
    if (!valid_node(node)) return;
    const std::string path = ui_disk_folder_path(node);
    if (path != g_directory) return;  // a folder too deep for the setting lists nothing
    const std::string picked =
        g_diskPage.selectedLine >= 0 ? g_diskPage.lines[size_t(g_diskPage.selectedLine)] : std::string();
    read_lines(node, path);
    g_diskPage.selectedLine = -1;
    for (size_t i = 0; i < g_diskPage.lines.size() && !picked.empty(); ++i)
        if (g_diskPage.lines[i] == picked) g_diskPage.selectedLine = int32_t(i);
}

void ui_disk_on_list_select(int32_t line) {
    if (line < 0 || size_t(line) >= g_diskPage.lines.size()) return;
    // The disk in drive A stays as it is: its line read again would drop what
    // a program wrote to it, or ask to. Any other line goes in, the one
    // still selected after an Eject too.
    const bool inDriveA =
        g_driveA.IsLoaded() && std::string(g_directory) + g_diskPage.lines[size_t(line)] == g_driveAPath;
    if (inDriveA && line == g_diskPage.selectedLine) return;
    if (pick_line(line) && g_autoInsertDiskA && !inDriveA) ui_insert_selected_image();
}

std::string ui_disk_refusal(const CDiskDrive& drive, const char* path) {
    std::string archive, member;
    if (path && !disk_split_archive_path(path, &archive, &member))
        if (const char* problem = input_file_problem(path)) return problem;
    const char* error = drive.LastError();
    return error && *error ? error : "not a usable disk image";
}

void ui_insert_selected_image() {
    if (!g_selectedImage[0]) return;
    const std::string path = g_selectedImage;
    // The image is read first: one that cannot be loaded leaves the disk in
    // drive A where it is, and no question is asked about it.
    const auto say_why = [&path](const CDiskDrive& drive) {
        const std::string text = "Cannot insert " + path + ": " + ui_disk_refusal(drive, path.c_str()) + ".";
        host_message_box("Disk Error...", text.c_str(), MB_OK | MB_ICONEXCLAMATION);
    };
    {
        std::unique_ptr<CDiskDrive> trial(new (std::nothrow) CDiskDrive);
        if (trial && !trial->Insert(path.c_str())) {
            say_why(*trial);
            return;
        }
    }
    if (!disk_confirm_drop(true)) return;
    if (!g_driveA.Insert(path.c_str())) {  // the file changed since it was read
        say_why(g_driveA);
        show_drive(g_driveA.IsLoaded());
        return;
    }
    std::snprintf(g_driveAPath, sizeof g_driveAPath, "%s", path.c_str());
    show_drive(true);
}

void ui_disk_on_command(int id) {
    switch (id) {
        case IDC_DISK_INSERT:
            ui_insert_selected_image();
            break;
        case IDC_DISK_EJECT:
            if (!disk_confirm_drop(true)) break;
            g_driveAPath[0] = 0;
            g_driveA.Eject();
            show_drive(false);
            break;
        case IDC_DISK_PROTECT:
            if (!g_diskPage.protectEnabled) break;
            g_diskPage.protectChecked = !g_diskPage.protectChecked;
            g_floppyAProtected = g_diskPage.protectChecked ? 1 : 0;
            break;
        case IDC_DISK_AUTO_INSERT:
            g_diskPage.autoInsertChecked = !g_diskPage.autoInsertChecked;
            g_autoInsertDiskA = g_diskPage.autoInsertChecked ? 1 : 0;
            break;
        case IDC_DISK_WARM_RESET:
            machine_reset(false);
            break;
        case IDC_DISK_COLD_RESET:
            machine_user_reset(true);
            break;
        default:
            break;
    }
}
