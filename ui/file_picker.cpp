// Folder reading and the open-file picker's model.
#include "ui/file_picker.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/host.h"
#include "machine/input_file.h"
#include "machine/path_name.h"

namespace fs = std::filesystem;

// Reads folders into sorted lists and keeps the state of one open-file picker in g_filePicker,
// which a view can draw and drive. Opening fills the list from the first folder that can be read;
// selecting, activating and going up then change the name or the folder. Accepting checks the
// named path and closes the picker with a result, which the caller polls for and collects once
// through file_picker_take. Entry indices hold only until the next folder change.
FilePickerState g_filePicker = {};

bool ui_read_folder(const std::string& folder, std::vector<FolderEntry>& out, size_t limit, FolderLinks links) {
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), fs::directory_options::skip_permission_denied, ec);
    if (ec) return false;
    // Counts entries looked at, skipped ones included, so a huge folder of unwanted entries still
    // ends the loop; limit counts what out holds, including anything there before the call.
    size_t looked = 0;
    for (const fs::directory_iterator end; it != end && looked < FOLDER_SCAN_LIMIT && out.size() < limit;
         it.increment(ec)) {
        ++looked;
        std::error_code kindError;
        fs::file_status st = it->symlink_status(kindError);
        // A link that is not followed stays neither folder nor regular file, so the kind test
        // below drops it.
        if (!kindError && links == FOLDER_LINKS_FOLLOWED && fs::is_symlink(st)) st = it->status(kindError);
        if (kindError) continue;
        const bool folderEntry = fs::is_directory(st);
        if (!folderEntry && !fs::is_regular_file(st)) continue;
        std::string name = it->path().filename().string();
        if (name.empty() || name == "." || name == "..") continue;
        out.push_back({std::move(name), folderEntry});
    }
    // A failed step ends the listing where it stands; what was read is kept.
    return true;
}

bool ui_name_less(const std::string& a, const std::string& b) {
    const int c = strcasecmp(a.c_str(), b.c_str());
    // Names equal but for case fall back to byte order, so only identical names tie: "A.st" comes
    // before "a.st".
    return c != 0 ? c < 0 : a < b;
}

// Returns a pointer into path, not a copy, so it lives as long as path does. For "/d/a.st", 7
// characters less the 4 of the name gives offset 3.
const char* ui_file_name_part(const char* path) {
    if (!path) return "";
    // Names stored by older versions may hold backslashes.
    return path + std::strlen(path) - path_file_name(path, "/\\").size();
}

namespace {

std::string with_slash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    return folder;
}

std::string working_folder() {
    std::error_code ec;
    const fs::path p = fs::current_path(ec);
    return ec ? std::string("/") : p.string();
}

}  // namespace

// Reads into a local list first, so a folder that cannot be read returns false and leaves the
// shown one untouched. The typed name is kept either way.
bool file_picker_go(const char* folder) {
    if (!folder || !*folder) return false;
    std::vector<FolderEntry> entries;
    if (!ui_read_folder(folder, entries, FILE_PICKER_MAX_ENTRIES)) return false;
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        if (a.folder != b.folder) return a.folder;
        return ui_name_less(a.name, b.name);
    });
    // "a/b/../c" is shown as the folder it names.
    g_filePicker.folder = with_slash(fs::path(folder).lexically_normal().string());
    g_filePicker.entries = std::move(entries);
    g_filePicker.folderReadable = true;
    g_filePicker.selected = -1;
    return true;
}

void file_picker_open(const char* folder) {
    g_filePicker.open = true;
    g_filePicker.result = FILE_PICKER_PENDING;
    g_filePicker.name[0] = 0;
    g_filePicker.path[0] = 0;
    if (file_picker_go(folder)) return;
    if (file_picker_go(working_folder().c_str())) return;
    if (file_picker_go("/")) return;
    // With no folder readable the picker still opens, on an empty root, and a whole path can be
    // typed.
    g_filePicker.folder.assign(1, '/');
    g_filePicker.entries.clear();
    g_filePicker.folderReadable = false;
    g_filePicker.selected = -1;
}

void file_picker_up() {
    std::string f = g_filePicker.folder;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    const std::string parent = path_folder(f);
    if (!parent.empty()) file_picker_go(parent.c_str());
}

void file_picker_select(int32_t index) {
    if (index < 0 || size_t(index) >= g_filePicker.entries.size()) return;
    g_filePicker.selected = index;
    const FolderEntry& e = g_filePicker.entries[size_t(index)];
    if (!e.folder) std::snprintf(g_filePicker.name, sizeof g_filePicker.name, "%s", e.name.c_str());
}

void file_picker_activate(int32_t index) {
    if (index < 0 || size_t(index) >= g_filePicker.entries.size()) return;
    // A copy, since file_picker_go replaces the list it came from.
    const FolderEntry e = g_filePicker.entries[size_t(index)];
    if (e.folder) {
        file_picker_go((g_filePicker.folder + e.name).c_str());
        return;
    }
    file_picker_select(index);
    file_picker_accept();
}

bool file_picker_accept() {
    if (!g_filePicker.open || !g_filePicker.name[0]) return false;
    const std::string name = g_filePicker.name;
    // The folder text ends with '/', so a relative name is simply appended: "/d/" and "a.st" give
    // "/d/a.st".
    const std::string path = name[0] == '/' ? name : g_filePicker.folder + name;
    // A folder's name opens the folder.
    std::error_code ec;
    if (fs::is_directory(fs::path(path), ec)) {
        if (file_picker_go(path.c_str())) g_filePicker.name[0] = 0;
        return false;
    }
    // What cannot be taken is said at once; nothing here opens the file, so a
    // FIFO cannot hold the picker.
    const char* problem =
        path.size() >= sizeof g_filePicker.path ? "the path is too long" : input_file_problem(path.c_str());
    if (problem) {
        const std::string text = path + ": " + problem + ".";
        host_message_box("Open", text.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // The length check above leaves room for the terminating zero.
    std::memcpy(g_filePicker.path, path.c_str(), path.size() + 1);
    g_filePicker.result = FILE_PICKER_ACCEPTED;
    g_filePicker.open = false;
    return true;
}

void file_picker_cancel() {
    // A closed picker keeps its result, so a late cancel cannot discard an accepted path.
    if (!g_filePicker.open) return;
    g_filePicker.result = FILE_PICKER_CANCELLED;
    g_filePicker.open = false;
}

// Hands out an accepted path once, then returns null until another is accepted. The text stays in
// the picker's own buffer, which the next file_picker_open clears.
const char* file_picker_take() {
    if (g_filePicker.open || g_filePicker.result != FILE_PICKER_ACCEPTED) return nullptr;
    g_filePicker.result = FILE_PICKER_PENDING;
    return g_filePicker.path;
}
