// The disk browser page (page 1) as a model independent of any GUI: a tree of
// folders with ZIP archives standing as folders, the disk images of the chosen
// folder or archive, drive A with its write protection, the information of the
// picked image and the machine resets. Links to folders, archives and images
// stand for what they name (a link back to a folder above it is not opened).
// Nothing drops a changed disk in drive A without asking (disk_confirm_drop).
// A thin view draws the state below at the control positions and hands clicks
// back by control id.
//
// Folder paths are the texts of a tree item and its ancestors joined with '/',
// with a '/' at the end ("/home/me/disks/"); an archive stands as the last
// folder ("/home/me/disks/games.zip/"), and a member of it is named by that
// path followed by the member's name, with the member's folders inside the
// archive ("/home/me/disks/games.zip/disks/game.st").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Control ids.
constexpr int IDD_DISKS = 105;
constexpr int IDC_DISK_TREE = 1005;
constexpr int IDC_DISK_EJECT = 1006;
constexpr int IDC_DISK_INSERT = 1007;
constexpr int IDC_DISK_PROTECT = 1011;
constexpr int IDC_DISK_INFO_NAME = 1019;
constexpr int IDC_DISK_INFO_SIZE = 1020;
constexpr int IDC_DISK_INFO_FORMAT = 1021;
constexpr int IDC_DISK_INFO_TRACKS = 1022;
constexpr int IDC_DISK_INFO_SECTORS = 1023;
constexpr int IDC_DISK_INFO_SIDES = 1024;
constexpr int IDC_DISK_INFO_CAPACITY = 1026;
constexpr int IDC_DISK_INFO_COMPRESSION = 1027;
constexpr int IDC_DISK_INFO_BOOT = 1028;
constexpr int IDC_DISK_LIST = 1029;
constexpr int IDC_DISK_PICTURE_IN = 1043;     // a disk in the drive
constexpr int IDC_DISK_PICTURE_EMPTY = 1044;  // the empty drive
constexpr int IDC_DISK_IMAGE_NAME = 1050;
constexpr int IDC_DISK_WARM_RESET = 1169;
constexpr int IDC_DISK_COLD_RESET = 1170;
constexpr int IDC_DISK_AUTO_INSERT = 1198;

constexpr size_t DISK_PATH_BYTES = 512;      // g_directory, g_selectedImage
constexpr size_t DISK_MAX_CHILDREN = 10000;  // children of one tree item
constexpr size_t DISK_MAX_TREE_NODES = 200000;
constexpr size_t DISK_MAX_LINES = 10000;     // lines of the image list
constexpr int DISK_MAX_ZIP_MEMBERS = 65536;  // members of an archive looked at

extern char g_selectedImage[DISK_PATH_BYTES];

class CDiskDrive;

struct DiskTreeNode {
    std::string text;
    int32_t parent;                 // -1: a root
    std::vector<int32_t> children;  // in name order
    bool hasButton;                 // can be expanded (until its first expansion found nothing)
    bool expandedOnce;
    bool open;     // shown expanded
    bool archive;  // a ZIP file standing as a folder
};

// Fields shown as texts, in this order.
constexpr int DISK_TEXT_FIELDS[] = {
    IDC_DISK_INFO_NAME,  IDC_DISK_INFO_SIZE,     IDC_DISK_INFO_FORMAT,      IDC_DISK_INFO_TRACKS, IDC_DISK_INFO_SECTORS,
    IDC_DISK_INFO_SIDES, IDC_DISK_INFO_CAPACITY, IDC_DISK_INFO_COMPRESSION, IDC_DISK_INFO_BOOT,   IDC_DISK_IMAGE_NAME};
constexpr int DISK_TEXT_FIELD_COUNT = int(sizeof DISK_TEXT_FIELDS / sizeof DISK_TEXT_FIELDS[0]);
constexpr size_t DISK_FIELD_BYTES = 256;

struct DiskPageState {
    bool created;
    std::vector<DiskTreeNode> tree;
    int32_t selectedNode;            // -1 none
    std::vector<std::string> lines;  // image list, in name order
    int32_t selectedLine;            // -1 none
    bool autoInsertChecked;          // 1198
    bool protectEnabled;             // 1011
    bool protectChecked;
    bool diskShown;  // picture 1043 shown (else 1044)
    char fields[DISK_TEXT_FIELD_COUNT][DISK_FIELD_BYTES];
};
extern DiskPageState g_diskPage;

// The tree's roots stand for the host's drives, shown in this order: by
// default the user's home folder, then the file system's root. Tests and
// callers may set others (whole folder paths); an empty list goes back to the
// default.
void ui_disk_set_roots(const std::vector<std::string>& roots);
std::vector<std::string> ui_disk_roots();

// Page events. A creation opens the folders that were open when the page was
// last destroyed, then g_directory, or, when that is not found, the folder of
// drive A's disk, else the working folder (the first root, the home folder,
// where that folder lies under a later root); the information block shows the
// image picked at the last showing while its line is listed, else drive A's.
void ui_disk_on_create();
void ui_disk_on_destroy();
// The tree's expanding notification: only an item's first expansion reads its folder.
void ui_disk_on_expand(int32_t node);
// The view opened or closed an item (an opening expands it).
void ui_disk_set_open(int32_t node, bool open);
// The tree's selection changed to `node`.
void ui_disk_on_select(int32_t node);
// A click on the list's line `line`, the selected one included: it becomes
// the selected line and, while auto-insert is on, goes into drive A unless
// its disk is there already.
void ui_disk_on_list_select(int32_t line);
// Reads the shown folder or archive again (the page was shown, or the list
// clicked): files made meanwhile appear, the picked line stays picked by name.
void ui_disk_refresh_list();
// A click on a button or check box (check boxes change their state first).
void ui_disk_on_command(int id);
// Inserts g_selectedImage into drive A. An image that cannot be loaded leaves
// the drive as it was and is said why in a message box.
void ui_insert_selected_image();
// Why `drive` could not insert `path`, for the user ("no such file",
// "permission denied", the image loader's reason).
std::string ui_disk_refusal(const CDiskDrive& drive, const char* path);

// The folder path of a tree item ("" for none).
std::string ui_disk_folder_path(int32_t node);
// The child of `node` (-1: the roots) whose text is `text`, or -1.
int32_t ui_disk_child(int32_t node, const char* text);
// The text of a field by control id ("" for others).
const char* ui_disk_text(int id);

// Registers the views of the disk browser (page 1) and the options page (page 2).
void ui_register_pages_disk_options();
void ui_disk_register_page();
