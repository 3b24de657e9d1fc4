// Folder reading shared by the pages, and the open-file picker: a small modal
// chooser of one existing file, kept as a model that a thin view draws.
//
// Folders are read with bounds. The picker follows no links: an entry is listed
// only when it is itself a folder or a regular file, so a listing never leads
// outside the folder the user is in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct FolderEntry {
    std::string name;
    bool folder;
};

// Entries of a folder looked at, at most; what lies beyond is not listed.
constexpr size_t FOLDER_SCAN_LIMIT = 100000;

// What a link in a folder is: left out, or what it names (a broken link, or
// one to anything but a folder or a regular file, is still left out).
enum FolderLinks { FOLDER_LINKS_LEFT_OUT, FOLDER_LINKS_FOLLOWED };

// Reads the folders and regular files of a folder (not "." and ".."), at most
// `limit` of them, unsorted. False when the folder cannot be read.
bool ui_read_folder(const std::string& folder, std::vector<FolderEntry>& out, size_t limit,
                    FolderLinks links = FOLDER_LINKS_LEFT_OUT);
// Name order of the lists: letters without regard to case, then by case.
bool ui_name_less(const std::string& a, const std::string& b);
// The part of a path after its last '/' or '\\'.
const char* ui_file_name_part(const char* path);

// ---- the picker -----------------------------------------------------------------

constexpr int32_t FILE_PICKER_PENDING = 0;
constexpr int32_t FILE_PICKER_ACCEPTED = 1;
constexpr int32_t FILE_PICKER_CANCELLED = -1;
constexpr size_t FILE_PICKER_PATH_BYTES = 1024;  // room for the path, terminator included
constexpr size_t FILE_PICKER_MAX_ENTRIES = 10000;

struct FilePickerState {
    bool open;
    int32_t result;
    std::string folder;                // shown folder, ends in '/'
    std::vector<FolderEntry> entries;  // folders first, then files, each in name order
    bool folderReadable;
    int32_t selected;                   // entry index, -1 none
    char name[FILE_PICKER_PATH_BYTES];  // file name typed or picked; may be a whole path
    char path[FILE_PICKER_PATH_BYTES];  // the accepted file
};
extern FilePickerState g_filePicker;

// Opens the picker on a folder (the working folder when it cannot be read).
void file_picker_open(const char* folder);
// Shows another folder; false (nothing changes) when it cannot be read.
bool file_picker_go(const char* folder);
void file_picker_up();
// A click on an entry: a file's name goes into the name field.
void file_picker_select(int32_t index);
// A double click (or Enter) on an entry: a folder is entered, a file accepted.
void file_picker_activate(int32_t index);
// OK: the name (relative to the folder, or a whole path) must name an existing
// regular file whose path fits; then the picker closes with the path. False
// and the picker stays open otherwise (a folder's name opens that folder; any
// other name that is not such a file is said why in a message box).
bool file_picker_accept();
void file_picker_cancel();
// The accepted path once, then the picker's result is forgotten; null when no
// file was accepted since the last call.
const char* file_picker_take();
