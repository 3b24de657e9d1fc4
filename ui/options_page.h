// The options page (page 2) as a model independent of any GUI: one control per
// setting, each changing its setting global at once, and the ROM list with its
// Add, Set Active and Delete buttons. A thin view draws the controls at their
// places and hands clicks back by control id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Control ids.
constexpr int IDD_OPTIONS = 134;
constexpr int IDC_OPT_ROM_LIST = 1042;
constexpr int IDC_OPT_ROM_DELETE = 1052;
constexpr int IDC_OPT_ROM_ADD = 1053;
constexpr int IDC_OPT_ROM_SET_ACTIVE = 1054;
constexpr int IDC_OPT_YM = 1142;
constexpr int IDC_OPT_DISK_SOUND = 1143;
constexpr int IDC_OPT_DAC = 1144;
constexpr int IDC_OPT_RAM_512K = 1145;
constexpr int IDC_OPT_RAM_1MB = 1146;
constexpr int IDC_OPT_RAM_2MB = 1147;
constexpr int IDC_OPT_RAM_4MB = 1148;
constexpr int IDC_OPT_STFM = 1149;
constexpr int IDC_OPT_STE = 1150;
constexpr int IDC_OPT_REAL_TIME = 1153;
constexpr int IDC_OPT_ULTRA_FAST = 1154;
constexpr int IDC_OPT_ADAPTER = 1155;
constexpr int IDC_OPT_REFRESH = 1156;
constexpr int IDC_OPT_FRAME_SKIP = 1161;
constexpr int IDC_OPT_FRAME_SKIP_ARROWS = 1164;
constexpr int IDC_OPT_SOUND_DEBUG = 1184;
constexpr int IDC_OPT_JOYSTICK = 1186;
constexpr int IDC_OPT_PROFILE = 1187;
constexpr int IDC_OPT_LOW_PASS = 1188;
constexpr int IDC_OPT_ARROWS = 1189;
constexpr int IDC_OPT_CPU_RENDERING = 1190;
constexpr int IDC_OPT_GPU_RENDERING = 1191;
constexpr int IDC_OPT_LINE_NORMAL = 1192;
constexpr int IDC_OPT_LINE_HALF = 1193;
constexpr int IDC_OPT_LINE_INTERLACE = 1194;
constexpr int IDC_OPT_LINE_BLEND = 1195;
constexpr int IDC_OPT_FILTERING = 1196;
constexpr int IDC_OPT_VBL_SYNC = 1197;
constexpr int IDC_OPT_ASK_FULLSCREEN = 1198;
constexpr int IDC_OPT_FULLSCREEN = 1199;
constexpr int IDC_OPT_MEMORY_RUN = 1200;
constexpr int IDC_OPT_CONFIRM_QUIT = 1201;

constexpr int OPT_FRAME_SKIP_MAX = 9;
constexpr int ROM_LIST_COLUMN_COUNT = 7;
constexpr int OPT_ROM_LIST_ROOM = 100;

// The ROM list's columns: "Filename", "Type", "Base", "Ver", "Date", "Country", "Active".
struct RomListColumn {
    const char* title;
    int width;  // pixels
};
extern const RomListColumn ROM_LIST_COLUMNS[ROM_LIST_COLUMN_COUNT];
extern const char* const ROM_KIND_NAMES[3];
constexpr int TOS_COUNTRY_COUNT = 17;
extern const char* const TOS_COUNTRY_NAMES[TOS_COUNTRY_COUNT];

// A button, radio button or check box of the page, with its text and place
// (dialog units) and what it stands for.
constexpr int OPT_CHECK_BOX = 0;
constexpr int OPT_RADIO = 1;
constexpr int OPT_PUSH_BUTTON = 2;
struct OptionsControl {
    int id;
    int kind;
    const char* text;
    int x, y, w, h;
};
extern const OptionsControl OPTIONS_CONTROLS[];
extern const int OPTIONS_CONTROL_COUNT;

struct OptionsRomLine {
    int32_t id;        // the entry's id (the line's item data)
    std::string name;  // the file name part of its path
};

struct OptionsPageState {
    bool created;
    // By the index of the control in OPTIONS_CONTROLS.
    std::vector<uint8_t> checked;
    std::vector<uint8_t> enabled;
    std::vector<std::string> adapterLines;  // 1155
    int32_t adapterSelection;
    std::vector<std::string> refreshLines;  // 1156
    int32_t refreshSelection;
    bool adapterEnabled;
    bool refreshEnabled;
    bool frameSkipEnabled;                 // 1161 and its arrows 1164
    char frameSkipText[16];                // 1161
    std::vector<OptionsRomLine> romLines;  // in file-name order
    int32_t romSelection;                  // the line holding the selection mark, -1 none
    bool addPending;                       // the file picker is open for "&Add"
    // After the picker closed, until the pointer moves: the ROM list takes no click.
    bool listHeldOff;
    bool heldOffPointerKnown;
    float heldOffPointer[2];
    // What a change of machine type or memory size did ("Machine reset cold: STE, 1MB"), else "".
    char resetNotice[64];
};
extern OptionsPageState g_optionsPage;

// Page events.
void ui_options_on_create();
void ui_options_on_destroy();
// A click: check boxes change their state first, radio buttons become checked.
// Clicks on disabled controls do nothing.
void ui_options_on_command(int id);
// A drop-down list's selection changed to line `index` (1155 or 1156).
void ui_options_select_combo(int id, int32_t index);
// The frame-skip arrows: delta -1 for the up arrow, +1 for the down arrow.
void ui_options_frame_skip_delta(int delta);
// The ROM list's selection mark moved to a line (-1: none).
void ui_options_select_rom_line(int32_t line);
// The pointer's place, every frame (the view's mouse position).
void ui_options_pointer_at(float x, float y);
// "&Add" after the file picker: adds the file to the ROM list, or says why not.
void ui_options_add_rom(const char* path);
// Called by the view every frame: hands a file chosen in the picker to "&Add".
void ui_options_poll_picker();

// Called by the view every frame: the lines follow entries the list gained or
// lost elsewhere (a snapshot load lists its TOS), the selection mark staying
// on its entry.
void ui_options_sync_rom_lines();

// The ROM list's text of an entry's column (0 "Filename" ... 6 "Active");
// false (nothing written) when the entry no longer exists or there is no room.
bool ui_options_rom_text(int32_t entryId, int column, char* buffer, size_t size);

bool ui_options_checked(int id);
bool ui_options_enabled(int id);

void ui_fill_adapter_combos();
void ui_update_render_controls();
void ui_restart_notice();

void ui_options_register_page();
