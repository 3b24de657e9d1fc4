// The options page's model.
#include "ui/options_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "floppy/disk_save.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/rom.h"
#include "ui/file_picker.h"
#include "ui/settings.h"

// Holds the state of the options page and turns its commands into changes of the program's global
// settings, the machine and the ROM list. ui_options_on_create sizes the state and fills it from
// the settings, and has to run before commands on the table's controls have an effect. A command
// then goes through ui_options_on_command, which stores the setting and shows the radio buttons
// anew from what was stored. Adding a ROM spans several frames: the picker is opened,
// ui_options_poll_picker waits for it to close, and the chosen path goes to ui_options_add_rom.
// The ROM lines are a sorted copy of g_romList, tied to it by entry ids.
OptionsPageState g_optionsPage = {};

// The order is that of the column numbers in ui_options_rom_text, so the two change together.
const RomListColumn ROM_LIST_COLUMNS[ROM_LIST_COLUMN_COUNT] = {
    {"Filename", 100}, {"Type", 80}, {"Base", 60}, {"Ver", 40}, {"Date", 70}, {"Country", 100}, {"Active", 60},
};
// Indexed by the kind that g_romList.GetKind returns.
const char* const ROM_KIND_NAMES[3] = {"TOS ROM", "Diagnostic", "Application"};
constexpr char BOOT_ROM_KIND_NAME[] = "Orvex boot ROM";
// Indexed by the country number from a TOS header, so the order is fixed: 0 is USA, 1 Germany, 2
// France.
const char* const TOS_COUNTRY_NAMES[TOS_COUNTRY_COUNT] = {
    "USA",
    "Germany",
    "France",
    "United Kingdom",
    "Spain",
    "Italy",
    "Sweden",
    "Switzerland - French)",
    "Switzerland - German)",
    "Turkey",
    "Finland",
    "Norway",
    "Denmark",
    "Saudi Arabia",
    "Holland",
    "Czechoslovakia",
    "Hungary",
};

// A control's index here is also its index in g_optionsPage.checked and g_optionsPage.enabled.
// Radio buttons of the memory, disk speed and line mode groups are reached as first id plus
// offset, so the ids within each group must stay consecutive.
const OptionsControl OPTIONS_CONTROLS[] = {
    {IDC_OPT_CPU_RENDERING, OPT_RADIO, "CPU Rendering", 10, 70, 70, 10},
    {IDC_OPT_LINE_NORMAL, OPT_RADIO, "Normal", 90, 70, 65, 10},
    {IDC_OPT_LINE_HALF, OPT_RADIO, "Half (fastest)", 90, 80, 65, 10},
    {IDC_OPT_LINE_INTERLACE, OPT_RADIO, "Interlace", 90, 90, 65, 10},
    {IDC_OPT_LINE_BLEND, OPT_RADIO, "Blend", 90, 100, 65, 10},
    {IDC_OPT_GPU_RENDERING, OPT_RADIO, "GPU (Texture)", 10, 115, 65, 10},
    {IDC_OPT_FILTERING, OPT_CHECK_BOX, "Bilinear Filtering", 90, 115, 65, 10},
    {IDC_OPT_STFM, OPT_RADIO, "STFM", 230, 40, 35, 10},
    {IDC_OPT_STE, OPT_RADIO, "STE", 280, 40, 30, 10},
    {IDC_OPT_RAM_512K, OPT_RADIO, "512K", 230, 60, 33, 10},
    {IDC_OPT_RAM_1MB, OPT_RADIO, "1MB", 280, 60, 31, 10},
    {IDC_OPT_RAM_2MB, OPT_RADIO, "2MB", 230, 70, 31, 10},
    {IDC_OPT_RAM_4MB, OPT_RADIO, "4MB", 280, 70, 31, 10},
    {IDC_OPT_REAL_TIME, OPT_RADIO, "Real Time", 230, 90, 48, 10},
    {IDC_OPT_ULTRA_FAST, OPT_RADIO, "Ultra Fast", 230, 100, 46, 10},
    {IDC_OPT_YM, OPT_CHECK_BOX, "YM2149", 410, 45, 43, 10},
    {IDC_OPT_DAC, OPT_CHECK_BOX, "STE DAC", 410, 55, 47, 10},
    {IDC_OPT_DISK_SOUND, OPT_CHECK_BOX, "Disk Dive", 410, 65, 47, 10},
    {IDC_OPT_LOW_PASS, OPT_CHECK_BOX, "Low Pass filter", 410, 80, 80, 10},
    {IDC_OPT_MEMORY_RUN, OPT_CHECK_BOX, "Run default memory snapshot at startup", 10, 165, 150, 10},
    {IDC_OPT_ASK_FULLSCREEN, OPT_CHECK_BOX, "Ask fullscreen-mode at startup", 10, 175, 150, 10},
    {IDC_OPT_FULLSCREEN, OPT_CHECK_BOX, "Run Orvex in fullscreen", 10, 185, 150, 10},
    {IDC_OPT_CONFIRM_QUIT, OPT_CHECK_BOX, "Confirm Quit", 10, 195, 150, 10},
    {IDC_OPT_ARROWS, OPT_CHECK_BOX, "Use arrow keys as joystick", 180, 170, 135, 10},
    {IDC_OPT_JOYSTICK, OPT_CHECK_BOX, "Use PC Joystick", 180, 180, 73, 10},
    {IDC_OPT_PROFILE, OPT_CHECK_BOX, "Display profiling infos", 355, 170, 135, 10},
    {IDC_OPT_SOUND_DEBUG, OPT_CHECK_BOX, "Display sound engine output", 355, 181, 135, 10},
    {IDC_OPT_VBL_SYNC, OPT_CHECK_BOX, "Force PC Video sync.", 10, 255, 100, 10},
    {IDC_OPT_ROM_ADD, OPT_PUSH_BUTTON, "&Add", 375, 225, 45, 15},
    {IDC_OPT_ROM_SET_ACTIVE, OPT_PUSH_BUTTON, "&Set Active", 425, 225, 45, 15},
    {IDC_OPT_ROM_DELETE, OPT_PUSH_BUTTON, "&Delete", 475, 225, 45, 15},
};
const int OPTIONS_CONTROL_COUNT = int(sizeof OPTIONS_CONTROLS / sizeof OPTIONS_CONTROLS[0]);

namespace {

// The check boxes that stand for one setting each (a 32-bit or a byte global).
struct CheckSetting {
    int id;
    // One of the two pointers is set and the other is null; setting_on and store_setting use
    // narrow whenever wide is null.
    int32_t* wide;
    uint8_t* narrow;
};
// Read at creation to show each box, and on a click to store it. The arrow keys, fullscreen and
// video sync boxes have cases of their own in ui_options_on_command, so for them the table serves
// the first display.
const CheckSetting CHECK_SETTINGS[] = {
    {IDC_OPT_YM, &g_ymSound, nullptr},
    {IDC_OPT_DISK_SOUND, &g_diskSound, nullptr},
    {IDC_OPT_DAC, &g_bDacSound, nullptr},
    {IDC_OPT_LOW_PASS, &g_bLowPass, nullptr},
    {IDC_OPT_PROFILE, &g_bProfile, nullptr},
    {IDC_OPT_SOUND_DEBUG, &g_bSoundDebug, nullptr},
    {IDC_OPT_ARROWS, &g_bArrowForJoystick, nullptr},
    {IDC_OPT_JOYSTICK, &g_bUseJoystick, nullptr},
    {IDC_OPT_FULLSCREEN, nullptr, &g_bFullscreen},
    {IDC_OPT_ASK_FULLSCREEN, nullptr, &g_bAskFullscreen},
    {IDC_OPT_CONFIRM_QUIT, &g_bConfirmQuit, nullptr},
    {IDC_OPT_MEMORY_RUN, &g_bDefautMemRun, nullptr},
    {IDC_OPT_FILTERING, nullptr, &g_bUseTextureFiltering},
    {IDC_OPT_VBL_SYNC, &g_forceVBLSync, nullptr},
};

std::string g_romFolder;  // where the picker opens: the folder of the ROM added last

// Gives -1 for an id outside the table, as the two combos and the frame skip field are.
int index_of(int id) {
    for (int i = 0; i < OPTIONS_CONTROL_COUNT; ++i)
        if (OPTIONS_CONTROLS[i].id == id) return i;
    return -1;
}

// Does nothing for an unknown id or while the arrays are still empty, before the page was first
// created.
void set_checked(int id, bool on) {
    const int i = index_of(id);
    if (i >= 0 && size_t(i) < g_optionsPage.checked.size()) g_optionsPage.checked[size_t(i)] = on;
}

void set_enabled(int id, bool on) {
    const int i = index_of(id);
    if (i >= 0 && size_t(i) < g_optionsPage.enabled.size()) g_optionsPage.enabled[size_t(i)] = on;
}

// Null when the control does not stand for a setting in the table.
const CheckSetting* check_setting(int id) {
    for (const CheckSetting& c : CHECK_SETTINGS)
        if (c.id == id) return &c;
    return nullptr;
}

bool setting_on(const CheckSetting& c) { return c.wide ? *c.wide != 0 : *c.narrow != 0; }

void store_setting(const CheckSetting& c, bool on) {
    if (c.wide)
        *c.wide = on ? 1 : 0;
    else
        *c.narrow = on ? 1 : 0;
}

void exclamation(const char* caption, const char* text) { host_message_box(caption, text, MB_OK | MB_ICONEXCLAMATION); }

// A TOS image larger than the ROM area loads cut: the user hears it where
// they take the file and where they start it.
void say_if_cut(const char* path, uint64_t fileSize) {
    // An empty note means the image fits, and nothing is shown.
    const std::string note = rom_cut_note(path, fileSize);
    if (!note.empty()) exclamation("ROM Image...", note.c_str());
}

// A radio group shows the one button its setting selects.
void show_radio_group(int first, int count, int64_t value) {
    // A value outside 0 to count - 1 leaves the whole group unmarked. With the memory group and
    // value 2, the third button, 2MB, is set and the other three are cleared.
    for (int k = 0; k < count; ++k) set_checked(first + k, value == k);
}

void show_radios() {
    // The mask keeps the index within the four memory buttons.
    show_radio_group(IDC_OPT_RAM_512K, 4, g_ramSizeIndex & 3);
    set_checked(IDC_OPT_STFM, g_machineType == MACHINE_STFM);
    set_checked(IDC_OPT_STE, g_machineType != MACHINE_STFM);
    show_radio_group(IDC_OPT_REAL_TIME, 2, g_fastDisk);
    set_checked(IDC_OPT_CPU_RENDERING, g_bUseTexture == 0);
    set_checked(IDC_OPT_GPU_RENDERING, g_bUseTexture != 0);
    show_radio_group(IDC_OPT_LINE_NORMAL, 4, g_softwareMode);
}

// The field is blank while video sync is not forced, but g_frameSkip keeps its number and shows
// again when the box is set.
void show_frame_skip() {
    if (g_forceVBLSync)
        std::snprintf(g_optionsPage.frameSkipText, sizeof g_optionsPage.frameSkipText, "%u", unsigned(g_frameSkip));
    else
        g_optionsPage.frameSkipText[0] = 0;
}

// Puts one entry into the sorted lines. The marked line is remembered by entry id, because the
// insertion may shift its index; romSelection must be -1 or a valid index on entry.
void insert_rom_line(int32_t id) {
    OptionsRomLine line{id, ui_file_name_part(g_romList.GetPath(id))};
    const int32_t marked =
        g_optionsPage.romSelection >= 0 ? g_optionsPage.romLines[size_t(g_optionsPage.romSelection)].id : -1;
    // The upper bound places a new line after lines of equal name, so files of the same name from
    // different folders each keep a line.
    auto at =
        std::upper_bound(g_optionsPage.romLines.begin(), g_optionsPage.romLines.end(), line,
                         [](const OptionsRomLine& a, const OptionsRomLine& b) { return ui_name_less(a.name, b.name); });
    g_optionsPage.romLines.insert(at, std::move(line));
    // The selection mark stays on its entry.
    g_optionsPage.romSelection = -1;
    for (size_t i = 0; i < g_optionsPage.romLines.size(); ++i)
        if (g_optionsPage.romLines[i].id == marked) g_optionsPage.romSelection = int32_t(i);
}

// Gives the entry id of the marked line, or -1 when none is marked. Ids stay valid when lines
// move, which indexes do not.
int32_t marked_entry() {
    const int32_t s = g_optionsPage.romSelection;
    if (s < 0 || size_t(s) >= g_optionsPage.romLines.size()) return -1;
    return g_optionsPage.romLines[size_t(s)].id;
}

// One line per entry, from the last position to the first.
void fill_rom_lines() {
    // Taken before the lines are cleared. The selection is then set to -1, since insert_rom_line
    // would otherwise use the old index on the emptied list.
    const int32_t marked = marked_entry();
    g_optionsPage.romLines.clear();
    g_optionsPage.romSelection = -1;
    for (int32_t n = g_romList.GetCount() - 1; n >= 0; --n) {
        const int32_t id = g_romList.GetIdAt(n);
        if (id >= 0) insert_rom_line(id);
    }
    // If the marked entry has left the ROM list, no line matches and the selection stays at -1.
    for (size_t i = 0; i < g_optionsPage.romLines.size(); ++i)
        if (g_optionsPage.romLines[i].id == marked) g_optionsPage.romSelection = int32_t(i);
}

void set_active() {
    const int32_t id = marked_entry();
    if (id < 0) {
        exclamation("Note", "Please select a line in the ROM-List before clicking on the SET-Active button.");
        return;
    }
    const int32_t kind = g_romList.GetKind(id);
    // A negative kind means the ROM list no longer has this entry.
    if (kind < 0) return;
    if (kind == ROM_KIND_TOS) {
        // A TOS that cannot be loaded leaves the machine, its ROM and the list as they were.
        const uint8_t before = g_tosLoaded;
        // Success is read from g_tosLoaded, not from a return value, hence the copy of the flag
        // taken beforehand.
        rom_load_tos(g_romList.GetPath(id));
        if (!g_tosLoaded) {
            g_tosLoaded = before;
            exclamation("TOS Warning !", "Unable to load this TOS ROM image. The ROM in use is kept.");
            return;
        }
    }
    // Diagnostic and application images come here without a load; a TOS gets here when its load
    // succeeded. The entry is marked active after the reset.
    machine_reset(true);
    g_romList.SetActive(id);
    if (kind == ROM_KIND_TOS) say_if_cut(g_romList.GetPath(id), g_tosFileSize);
}

// A TOS started on one machine cannot go on running on another: a change of
// machine type or memory size starts the machine anew, once the user has had
// the word on a changed disk (which stays in the drive). False when the user
// kept things as they were.
bool may_restart_machine() { return disk_confirm_drop(true); }

// Callers store the new type or size first, as the notice is built from the globals. With an STE
// and memory index 1 it reads "Machine reset cold: STE, 1MB".
void restarted_machine() {
    machine_user_reset(true);
    static const char* const RAM_NAMES[4] = {"512K", "1MB", "2MB", "4MB"};
    std::snprintf(g_optionsPage.resetNotice, sizeof g_optionsPage.resetNotice, "Machine reset cold: %s, %s",
                  g_machineType == MACHINE_STFM ? "STFM" : "STE", RAM_NAMES[g_ramSizeIndex & 3]);
}

void change_ram_size(uint32_t index) {
    // Choosing the size already in use returns before the question about the disk is asked, and
    // without a reset. If the user declines, nothing has been changed yet, and show_radios puts
    // the mark back on the old button.
    if (index == g_ramSizeIndex || !may_restart_machine()) return;
    g_ramSizeIndex = index;
    // The memory is resized before the reset, so the machine starts with its new size.
    machine_set_ram_size(g_ramSizeIndex);
    restarted_machine();
}

// Works as change_ram_size does: compare, ask, store, then reset. The STE notice comes after the
// user has agreed to the restart.
void change_machine_type(uint32_t type) {
    if (type == g_machineType || !may_restart_machine()) return;
    if (type == MACHINE_STE)
        exclamation("Warning !",
                    "Orvex STE mode is far to be perfect. Use STFM mode with TOS 1.0 if you encounter "
                    "compatibility problem.");
    g_machineType = type;
    // The DAC box can be used on the STE alone; its checked state is kept while it is greyed.
    set_enabled(IDC_OPT_DAC, type == MACHINE_STE);
    restarted_machine();
}

void delete_rom() {
    const int32_t id = marked_entry();
    if (id < 0) return;
    // The entry leaves the ROM list and its line leaves the page together, so
    // ui_options_sync_rom_lines finds equal counts and does not rebuild. marked_entry has already
    // checked that romSelection is a valid index for the erase.
    g_romList.Remove(id);
    g_optionsPage.romLines.erase(g_optionsPage.romLines.begin() + g_optionsPage.romSelection);
    g_optionsPage.romSelection = -1;
}

// Starts in the folder of the ROM added last, or else in that of the first ROM in the list. With
// neither, the folder is empty and file_picker_open settles where to start.
void open_picker() {
    std::string folder = g_romFolder;
    if (folder.empty() && g_romList.GetCount() > 0) {
        const char* path = g_romList.GetPath(g_romList.GetIdAt(0));
        // The length up to the name keeps the final separator: "/roms/tos.img" gives the six
        // characters "/roms/".
        if (path) folder.assign(path, size_t(ui_file_name_part(path) - path));
    }
    // Tells ui_options_poll_picker that the picker's result is meant for this page.
    g_optionsPage.addPending = true;
    file_picker_open(folder.c_str());
}

}  // namespace

bool ui_options_checked(int id) {
    const int i = index_of(id);
    return i >= 0 && size_t(i) < g_optionsPage.checked.size() && g_optionsPage.checked[size_t(i)];
}

// The combos and the frame skip field are not in OPTIONS_CONTROLS and have flags of their own;
// other ids use the enabled array, and an unknown one counts as disabled.
bool ui_options_enabled(int id) {
    switch (id) {
        case IDC_OPT_ADAPTER:
            return g_optionsPage.adapterEnabled;
        case IDC_OPT_REFRESH:
            return g_optionsPage.refreshEnabled;
        case IDC_OPT_FRAME_SKIP:
        case IDC_OPT_FRAME_SKIP_ARROWS:
            return g_optionsPage.frameSkipEnabled;
        default:
            break;
    }
    const int i = index_of(id);
    return i >= 0 && size_t(i) < g_optionsPage.enabled.size() && g_optionsPage.enabled[size_t(i)];
}

void ui_restart_notice() {
    host_message_box("Orvex Message", "You must restart Orvex to validate that change.", MB_OK);
}

void ui_fill_adapter_combos() {
    g_optionsPage.adapterLines.clear();
    const int count = std::clamp<int>(g_adapterCount, 0, MAX_ADAPTERS);
    // strnlen bounds the copy, so a description that fills its array without a terminator is not
    // read past its end.
    for (int i = 0; i < count; ++i)
        g_optionsPage.adapterLines.emplace_back(g_adapters[i].description,
                                                strnlen(g_adapters[i].description, sizeof g_adapters[i].description));
    // A stored adapter number beyond the list shows as no selection; the setting itself is left as
    // it is.
    g_optionsPage.adapterSelection = g_videoAdapter >= 0 && g_videoAdapter < count ? g_videoAdapter : -1;

    g_optionsPage.refreshLines.clear();
    g_optionsPage.refreshSelection = -1;
    const AdapterRecord* a = g_currentAdapter;
    const int rates = a ? std::clamp<int>(a->refreshCount, 0, 32) : 0;
    for (int i = 0; i < rates; ++i) {
        char line[24];
        std::snprintf(line, sizeof line, "%d Hz", int(a->refreshRates[i]));
        g_optionsPage.refreshLines.emplace_back(line);
        // The first matching rate wins when the adapter lists the same rate twice.
        if (g_optionsPage.refreshSelection < 0 && int64_t(a->refreshRates[i]) == g_videoRefresh)
            g_optionsPage.refreshSelection = i;
    }
    if (rates > 0) {
        if (g_optionsPage.refreshSelection < 0) g_optionsPage.refreshSelection = 0;
        g_videoRefresh = int32_t(a->refreshRates[g_optionsPage.refreshSelection]);
    }
}

// Called at creation and after a switch between CPU and GPU rendering, as the switch changes which
// controls apply: the four line modes go with the CPU, filtering with the GPU.
void ui_update_render_controls() {
    show_radios();
    set_checked(IDC_OPT_FILTERING, g_bUseTextureFiltering != 0);
    const AdapterRecord* a = g_currentAdapter;
    // Without a current adapter both rendering buttons are greyed.
    set_enabled(IDC_OPT_CPU_RENDERING, a && a->is565);
    set_enabled(IDC_OPT_GPU_RENDERING, a && a->bigTextures);
    for (int id = IDC_OPT_LINE_NORMAL; id <= IDC_OPT_LINE_BLEND; ++id) set_enabled(id, g_bUseTexture == 0);
    set_enabled(IDC_OPT_FILTERING, g_bUseTexture != 0);
}

void ui_options_on_create() {
    // The arrays get their full size first, because set_checked and set_enabled ignore indexes
    // beyond it. Controls start enabled, and the calls below turn off those that do not apply.
    g_optionsPage.checked.assign(size_t(OPTIONS_CONTROL_COUNT), 0);
    g_optionsPage.enabled.assign(size_t(OPTIONS_CONTROL_COUNT), 1);
    g_optionsPage.addPending = false;
    g_optionsPage.listHeldOff = false;
    g_optionsPage.resetNotice[0] = 0;
    ui_fill_adapter_combos();
    g_optionsPage.romLines.clear();
    g_optionsPage.romLines.reserve(OPT_ROM_LIST_ROOM);
    g_optionsPage.romSelection = -1;
    fill_rom_lines();
    show_radios();
    // A click on 4MB is thus dropped in ui_options_on_command, though a stored index of 3 still
    // shows as marked.
    set_enabled(IDC_OPT_RAM_4MB, false);
    show_frame_skip();
    for (const CheckSetting& c : CHECK_SETTINGS) set_checked(c.id, setting_on(c));
    set_enabled(IDC_OPT_DAC, g_machineType == MACHINE_STE);
    set_enabled(IDC_OPT_JOYSTICK, g_joystickPresent);
    set_enabled(IDC_OPT_VBL_SYNC, g_bFullscreen != 0);
    g_optionsPage.adapterEnabled = true;
    g_optionsPage.refreshEnabled = g_bFullscreen != 0;
    // Frame skip needs both fullscreen and forced video sync.
    g_optionsPage.frameSkipEnabled = g_bFullscreen != 0 && g_forceVBLSync != 0;
    ui_update_render_controls();
    // Set last: from here on, ui_options_add_rom inserts lines and ui_options_sync_rom_lines
    // compares them.
    g_optionsPage.created = true;
}

void ui_options_on_destroy() {
    g_optionsPage.created = false;
    // With this cleared, a picker cancelled below is not taken up by ui_options_poll_picker.
    g_optionsPage.addPending = false;
    g_optionsPage.romLines.clear();
    g_optionsPage.romSelection = -1;
    if (g_filePicker.open) file_picker_cancel();
}

void ui_options_on_command(int id) {
    // Combos come first because index_of does not know them. ui_options_select_combo has already
    // stored the new selection, so what is left is to copy it to the setting and announce the
    // restart if it differs.
    if (id == IDC_OPT_ADAPTER) {
        if (!g_optionsPage.adapterEnabled) return;
        const int32_t sel = g_optionsPage.adapterSelection;
        if (sel >= 0 && sel != g_videoAdapter) {
            g_videoAdapter = sel;
            ui_restart_notice();
        }
        return;
    }
    if (id == IDC_OPT_REFRESH) {
        if (!g_optionsPage.refreshEnabled || g_optionsPage.refreshSelection < 0) return;
        const int32_t rate = int32_t(d3d_adapter_refresh_at(g_currentAdapter, g_optionsPage.refreshSelection));
        if (rate != g_videoRefresh) {
            g_videoRefresh = rate;
            ui_restart_notice();
        }
        return;
    }
    const int i = index_of(id);
    // The size test drops commands that arrive before the page was first created, when the arrays
    // are empty.
    if (i < 0 || g_optionsPage.enabled.size() != size_t(OPTIONS_CONTROL_COUNT) || !g_optionsPage.enabled[size_t(i)])
        return;
    // The box is flipped before the switch, so box holds its new state there. For radio and push
    // buttons box has no meaning.
    if (OPTIONS_CONTROLS[i].kind == OPT_CHECK_BOX) g_optionsPage.checked[size_t(i)] ^= 1;
    const bool box = g_optionsPage.checked[size_t(i)] != 0;

    switch (id) {
        // The three ROM buttons return at once, as they change no setting that a radio button
        // shows.
        case IDC_OPT_ROM_ADD:
            open_picker();
            return;
        case IDC_OPT_ROM_SET_ACTIVE:
            set_active();
            return;
        case IDC_OPT_ROM_DELETE:
            delete_rom();
            return;
        case IDC_OPT_RAM_512K:
        case IDC_OPT_RAM_1MB:
        case IDC_OPT_RAM_2MB:
        case IDC_OPT_RAM_4MB:
            // The id's distance from the first button is the index: 1MB gives 1, 2MB gives 2.
            change_ram_size(uint32_t(id - IDC_OPT_RAM_512K));
            break;
        case IDC_OPT_STFM:
            change_machine_type(MACHINE_STFM);
            break;
        case IDC_OPT_STE:
            change_machine_type(MACHINE_STE);
            break;
        case IDC_OPT_REAL_TIME:
        case IDC_OPT_ULTRA_FAST:
            g_fastDisk = id - IDC_OPT_REAL_TIME;
            break;
        case IDC_OPT_ARROWS:
            g_bArrowForJoystick = box ? 1 : 0;
            dinput_apply_arrow_keys();
            break;
        case IDC_OPT_CPU_RENDERING:
            g_bUseTexture = 0;
            ui_update_render_controls();
            break;
        case IDC_OPT_GPU_RENDERING:
            // Without texture mode the click changes nothing, and show_radios below leaves the
            // mark on CPU rendering.
            if (g_textureMode) {
                g_bUseTexture = 1;
                ui_update_render_controls();
            }
            break;
        case IDC_OPT_LINE_NORMAL:
        case IDC_OPT_LINE_HALF:
        case IDC_OPT_LINE_INTERLACE:
        case IDC_OPT_LINE_BLEND:
            g_softwareMode = id - IDC_OPT_LINE_NORMAL;
            break;
        case IDC_OPT_VBL_SYNC:
            g_forceVBLSync = box ? 1 : 0;
            // This box is enabled at creation in fullscreen alone, so its state is enough here to
            // decide on the frame skip field.
            g_optionsPage.frameSkipEnabled = box;
            show_frame_skip();
            break;
        case IDC_OPT_FULLSCREEN:
            g_bFullscreen = box ? 1 : 0;
            ui_restart_notice();
            break;
        default:
            // Boxes with no extra work end here and are stored through the table.
            if (const CheckSetting* c = check_setting(id)) store_setting(*c, box);
            break;
    }
    // Radio buttons always show what their setting holds.
    show_radios();
}

// The index is checked against the lines shown, then stored before the command, which reads the
// selection from g_optionsPage. An index out of range leaves the old selection.
void ui_options_select_combo(int id, int32_t index) {
    if (id == IDC_OPT_ADAPTER) {
        if (!g_optionsPage.adapterEnabled || index < 0 || size_t(index) >= g_optionsPage.adapterLines.size()) return;
        g_optionsPage.adapterSelection = index;
    } else if (id == IDC_OPT_REFRESH) {
        if (!g_optionsPage.refreshEnabled || index < 0 || size_t(index) >= g_optionsPage.refreshLines.size()) return;
        g_optionsPage.refreshSelection = index;
    } else {
        return;
    }
    ui_options_on_command(id);
}

void ui_options_frame_skip_delta(int delta) {
    if (!g_optionsPage.frameSkipEnabled) return;
    // The delta is subtracted: a skip of 2 and a delta of 1 give 1, while a delta of -1 gives 3 if
    // the maximum allows it. At 0 a positive delta changes nothing.
    g_frameSkip = std::clamp<int32_t>(g_frameSkip - delta, 0, OPT_FRAME_SKIP_MAX);
    show_frame_skip();
}

void ui_options_select_rom_line(int32_t line) {
    if (g_optionsPage.listHeldOff) return;
    // A line outside the list clears the selection.
    g_optionsPage.romSelection = line >= 0 && size_t(line) < g_optionsPage.romLines.size() ? line : -1;
}

// Ends the hold that ui_options_poll_picker puts on the list. The first position reported is taken
// as where the pointer rests; a later one that differs in x or y frees the list.
void ui_options_pointer_at(float x, float y) {
    if (!g_optionsPage.listHeldOff) return;
    if (!g_optionsPage.heldOffPointerKnown) {
        g_optionsPage.heldOffPointerKnown = true;
        g_optionsPage.heldOffPointer[0] = x;
        g_optionsPage.heldOffPointer[1] = y;
    } else if (x != g_optionsPage.heldOffPointer[0] || y != g_optionsPage.heldOffPointer[1]) {
        g_optionsPage.listHeldOff = false;
    }
}

void ui_options_add_rom(const char* path) {
    if (!path || !*path) return;
    // A file that is no usable image, or is listed already, is not added, and the user hears why.
    uint64_t fileSize = 0;
    // The image is checked first, and Add is not called for one that fails. Either failure ends in
    // the same message, with the reason from rom_last_error.
    int32_t id = rom_check_image(path, &fileSize) < 0 ? -1 : g_romList.Add(path);
    if (id < 0) {
        const std::string text = std::string("Cannot add ") + path + " to the ROM list: " + rom_last_error() + ".";
        host_message_box("ROM Image...", text.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // Remembered after a successful add, so a refused file does not move the folder where the
    // picker opens next.
    g_romFolder.assign(path, size_t(ui_file_name_part(path) - path));
    // While the page is not created, the line is left out; the next creation fills the lines from
    // the ROM list.
    if (g_optionsPage.created) insert_rom_line(id);
    if (g_romList.GetKind(id) == ROM_KIND_TOS) say_if_cut(path, fileSize);
    const uint8_t* h = g_romList.GetHeader(id);
    // Header bytes 2 and 3 are the version: 1 and 0 pass silently, while 1 and 4 bring up the
    // warning.
    if (g_romList.GetKind(id) == ROM_KIND_TOS && h && (h[2] != 1 || h[3] != 0))
        exclamation("TOS Warning !",
                    "Orvex prefer TOS 1.00 version. If you encounter problems, please use a TOS 1.00 instead.");
    exclamation("Note", "Don't forget to activate the new ROM by clicking on the Set-Active button");
}

// Meant to be called repeatedly: it returns at once until a picker opened by this page has closed,
// then handles the result a single time.
void ui_options_poll_picker() {
    if (!g_optionsPage.addPending || g_filePicker.open) return;
    g_optionsPage.addPending = false;
    // The click that closed the picker lies over the ROM list: the list takes
    // no click, and shows no pointer, until the pointer moves.
    g_optionsPage.listHeldOff = true;
    // Forgets the position from an earlier hold, so the next report sets a new resting place.
    g_optionsPage.heldOffPointerKnown = false;
    // Null after a cancel; the list is held off all the same, but nothing is added.
    if (const char* path = file_picker_take()) {
        // The picker's buffer is reused by the next pick.
        const std::string chosen = path;
        ui_options_add_rom(chosen.c_str());
    }
}

void ui_options_sync_rom_lines() {
    if (!g_optionsPage.created) return;
    // Ids are never reused: the same count with every line's entry still there is the same list.
    bool same = size_t(g_romList.GetCount()) == g_optionsPage.romLines.size();
    // Stops at the first line whose entry is gone. fill_rom_lines then rebuilds the lines and
    // keeps the mark if its entry is still there.
    for (size_t i = 0; same && i < g_optionsPage.romLines.size(); ++i)
        same = g_romList.GetKind(g_optionsPage.romLines[i].id) >= 0;
    if (!same) fill_rom_lines();
}

// Writes the text of one cell, cut to the buffer's size. False means no buffer, an unknown entry
// or an unknown column; a field that does not apply to the entry gives true with an empty text.
bool ui_options_rom_text(int32_t entryId, int column, char* buffer, size_t size) {
    if (!buffer || size == 0) return false;
    const uint8_t* h = g_romList.GetHeader(entryId);
    if (!h) return false;
    const int32_t kind = g_romList.GetKind(entryId);
    const bool tos = kind == ROM_KIND_TOS;
    // Orvex's boot ROM has a TOS header only to load as one: no version,
    // date or country of its own to show.
    const bool bootRom = tos && rom_is_boot_rom(h);
    const bool tosFields = tos && !bootRom;
    // Columns that print nothing for this entry then leave an empty string.
    buffer[0] = 0;
    switch (column) {
        case 0:
            std::snprintf(buffer, size, "%s", ui_file_name_part(g_romList.GetPath(entryId)));
            return true;
        case 1:
            std::snprintf(buffer, size, "%s",
                          bootRom ? BOOT_ROM_KIND_NAME : kind >= 0 && kind < 3 ? ROM_KIND_NAMES[kind] : "");
            return true;
        case 2:
            // The base address is stored with its high byte first: the bytes 00 FC 00 00 print as
            // $FC0000. Other kinds show the fixed cartridge address.
            if (tos)
                std::snprintf(buffer, size, "$%X",
                              unsigned(h[8]) << 24 | unsigned(h[9]) << 16 | unsigned(h[10]) << 8 | h[11]);
            else
                std::snprintf(buffer, size, "$FA0000");
            return true;
        case 3:
            if (tosFields) std::snprintf(buffer, size, "%X.%X", h[2], h[3]);
            return true;
        // The date bytes are binary-coded decimal, so %X prints their decimal digits: 0x20, 0x11,
        // 0x19 and 0x85, in the order printed, give 20/11/1985.
        case 4:
            // The low year byte keeps its two digits (2005, not 205).
            if (tosFields) std::snprintf(buffer, size, "%X/%X/%X%02X", h[0x19], h[0x18], h[0x1A], h[0x1B]);
            return true;
        case 5:
            if (tosFields) {
                // Bit 0 tells PAL from NTSC and the bits above it are the country. A word of 7
                // gives country 3 with the bit set: "United Kingdom (PAL)". Numbers past the table
                // print as "Unknown".
                const unsigned word = unsigned(h[0x1C]) << 8 | h[0x1D];
                const unsigned country = word >> 1;
                std::snprintf(buffer, size, "%s (%s)",
                              country < TOS_COUNTRY_COUNT ? TOS_COUNTRY_NAMES[country] : "Unknown",
                              (word & 1) ? "PAL" : "NTSC");
            }
            return true;
        case 6:
            std::snprintf(buffer, size, "%s", g_romList.IsActive(entryId) ? "Yes" : "");
            return true;
        default:
            return false;
    }
}
