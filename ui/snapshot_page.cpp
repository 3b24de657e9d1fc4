#include "ui/snapshot_page.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "floppy/disk_save.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/machine_chunks.h"
#include "machine/output_file.h"
#include "machine/snapshot.h"
#include "sound/ym2149.h"
#include "ui/settings.h"

int32_t g_shotFormatGif = 1;
int32_t g_recordFormatWav = 1;
int32_t g_recordWaitYm = 1;
uint8_t g_recording = 0;
SnapPageState g_snapPage = {};

namespace {

// Dialog units of the page's "MS Sans Serif" 8 font to pixels, rounded as the
// top bar does.
constexpr int dlu_x(int v) { return (v * 6 + 2) / 4; }
constexpr int dlu_y(int v) { return (v * 13 + 4) / 8; }

struct ControlDlu {
    int id;
    int kind;
    int x, y, w, h;
    const char* text;
};

constexpr ControlDlu CONTROLS[] = {
    {-1, SNAP_CONTROL_HEADING, 5, 5, 90, 8, "Memory Snapshot :"},
    {-1, SNAP_CONTROL_HEADING, 400, 5, 105, 8, "Screen Shot :"},
    {-1, SNAP_CONTROL_HEADING, 400, 20, 58, 8, "Picture Format :"},
    {-1, SNAP_CONTROL_HEADING, 400, 135, 105, 8, "Sound Recorder"},
    {-1, SNAP_CONTROL_HEADING, 400, 150, 58, 8, "Sound Format"},
    {-1, SNAP_CONTROL_HEADING, 105, 218, 120, 8, "Recording Status :"},
    {-1, SNAP_CONTROL_LINE, 5, 15, 90, 1, nullptr},
    {-1, SNAP_CONTROL_LINE, 105, 15, 274, 1, nullptr},
    {-1, SNAP_CONTROL_LINE, 400, 15, 105, 1, nullptr},
    {-1, SNAP_CONTROL_LINE, 400, 145, 105, 1, nullptr},
    {-1, SNAP_CONTROL_LINE, 105, 210, 276, 1, nullptr},
    {-1, SNAP_CONTROL_LINE, 105, 229, 276, 1, nullptr},
    {-1, SNAP_CONTROL_LINE, 105, 263, 276, 1, nullptr},
    {-1, SNAP_CONTROL_DECORATION, 435, 245, 85, 65, nullptr},
    {IDC_SNAP_SLOT_FIRST + 0, SNAP_CONTROL_RADIO, 10, 25, 55, 10, "Slot 1"},
    {IDC_SNAP_SLOT_FIRST + 1, SNAP_CONTROL_RADIO, 10, 35, 55, 10, "Slot 2"},
    {IDC_SNAP_SLOT_FIRST + 2, SNAP_CONTROL_RADIO, 10, 45, 55, 10, "Slot 3"},
    {IDC_SNAP_SLOT_FIRST + 3, SNAP_CONTROL_RADIO, 10, 55, 55, 10, "Slot 4"},
    {IDC_SNAP_SLOT_FIRST + 4, SNAP_CONTROL_RADIO, 10, 65, 55, 10, "Slot 5"},
    {IDC_SNAP_SLOT_FIRST + 5, SNAP_CONTROL_RADIO, 10, 75, 55, 10, "Slot 6"},
    {IDC_SNAP_SLOT_FIRST + 6, SNAP_CONTROL_RADIO, 10, 85, 55, 10, "Slot 7"},
    {IDC_SNAP_SLOT_FIRST + 7, SNAP_CONTROL_RADIO, 10, 95, 55, 10, "Slot 8"},
    {IDC_SNAP_SLOT_FIRST + 8, SNAP_CONTROL_RADIO, 10, 105, 55, 10, "Slot 9"},
    {IDC_SNAP_SLOT_FIRST + 9, SNAP_CONTROL_RADIO, 10, 115, 55, 10, "Slot 10"},
    {IDC_SNAP_CAPTURE, SNAP_CONTROL_RADIO, 10, 127, 90, 10, "Last capture"},
    {IDC_SNAP_LOAD_RUN, SNAP_CONTROL_BUTTON, 10, 140, 65, 15, "Load && Run Slot !"},
    {IDC_SNAP_OVERWRITE, SNAP_CONTROL_BUTTON, 10, 155, 65, 15, "Overwrite Slot"},
    {IDC_SNAP_ERASE, SNAP_CONTROL_BUTTON, 10, 180, 65, 15, "Erase Slot"},
    {IDC_SNAP_TITLE, SNAP_CONTROL_STATIC, 105, 5, 280, 10, nullptr},
    {IDC_SNAP_PREVIEW, SNAP_CONTROL_PICTURE, 115, 15, 252, 169, nullptr},
    {IDC_SNAP_SAVE_SHOT, SNAP_CONTROL_BUTTON, 400, 45, 105, 15, "Save Screenshot"},
    {IDC_SNAP_SHOT_RESULT, SNAP_CONTROL_NOTE, 400, 65, 105, 65, nullptr},
    {IDC_SNAP_TGA, SNAP_CONTROL_RADIO, 460, 20, 30, 10, "TGA"},
    {IDC_SNAP_GIF, SNAP_CONTROL_RADIO, 460, 31, 30, 8, "GIF"},
    {IDC_SNAP_WAV, SNAP_CONTROL_RADIO, 460, 150, 30, 10, "WAV"},
    {IDC_SNAP_YM, SNAP_CONTROL_RADIO, 460, 160, 25, 10, "YM"},
    {IDC_SNAP_RECORD, SNAP_CONTROL_BUTTON, 400, 175, 105, 15, nullptr},
    {IDC_SNAP_WAIT_YM, SNAP_CONTROL_CHECKBOX, 400, 195, 90, 10, "Wait YM write"},
    {IDC_SNAP_STATUS, SNAP_CONTROL_STATIC, 105, 249, 275, 10, nullptr},
};
constexpr int CONTROL_COUNT = int(sizeof CONTROLS / sizeof CONTROLS[0]);

const ControlDlu* find_control(int id) {
    if (id < 0) return nullptr;
    for (const ControlDlu& c : CONTROLS)
        if (c.id == id) return &c;
    return nullptr;
}

SnapRect to_pixels(const ControlDlu& c) {
    const int x = dlu_x(c.x), y = dlu_y(c.y);
    return {x, y, dlu_x(c.x + c.w) - x, dlu_y(c.y + c.h) - y};
}

bool slot_chosen() { return g_nCurrentSlot >= 0 && g_nCurrentSlot < SNAP_SLOTS; }

// The snapshot's reason, when given, reads as a sentence of its own below the line.
void message(const char* format, int slotNumber, const char* reason = nullptr) {
    char line[96];
    std::snprintf(line, sizeof line, format, slotNumber);
    const std::string text = reason && *reason ? std::string(line) + "\n" + snap_sentence(reason) : line;
    host_message_box(g_versionText, text.c_str(), MB_OK);
}

// The title counts the colours of the picture shown, which is the picture
// Save Screenshot saves: what the page shows is what the button writes.
void show_picture(int32_t picture) {
    g_snapPage.picture = picture;
    ++g_snapPage.pictureVersion;
    const int colours = shot_reduce(snap_shown_picture());
    std::snprintf(g_snapPage.title, sizeof g_snapPage.title, "Screen Shot Preview (%d colour%s", colours,
                  colours == 1 ? ") :" : "s) :");
}

// The slot's buttons and picture show what its file holds: a snapshot can be
// loaded and erased, an empty slot only saved into (its picture black).
void choose_slot(int slot) {
    g_nCurrentSlot = slot;
    g_snapPage.checkedSlot = slot;
    if (g_snapshot.LoadPreview(slot)) {
        g_snapPage.overwriteEnabled = g_snapPage.loadEnabled = g_snapPage.eraseEnabled = true;
    } else {
        std::memset(g_shotPreview, 0, sizeof g_shotPreview);
        g_snapPage.overwriteEnabled = true;
        g_snapPage.loadEnabled = g_snapPage.eraseEnabled = false;
    }
    show_picture(SNAP_PICTURE_PREVIEW);
}

// Back to the last capture: no slot is chosen, as before the first choice,
// and the preview and Save Screenshot have the running machine's picture again.
void choose_capture() {
    g_nCurrentSlot = -1;
    g_snapPage.checkedSlot = -1;
    g_snapPage.overwriteEnabled = g_snapPage.loadEnabled = g_snapPage.eraseEnabled = false;
    show_picture(SNAP_PICTURE_CAPTURE);
}

bool slot_file_exists(int slot) {
    struct stat st {};
    return ::lstat(snap_slot_path(slot), &st) == 0;
}

// What a save that replaced the slot's file did not carry over to the new
// one: its owner, its other names ("" when nothing).
std::string replaced_file_note(const char* path, const OutputFile& saved) {
    std::string note = output_owner_note(saved);
    if (saved.otherNames)
        note += std::string(note.empty() ? "" : "; ") + "its other names (hard links) keep the earlier content";
    return note.empty() ? note : std::string(path) + " was replaced by a new file: " + note;
}

void load_and_run() {
    if (!slot_chosen()) return;
    // The snapshot brings its own disk: a changed disk in drive A is asked
    // about first, once, and Cancel leaves everything as it is.
    if (!disk_confirm_drop(true)) return;
    g_mainDiskDropAgreed = true;
    const bool loaded = g_snapshot.LoadSlot(g_nCurrentSlot);
    g_mainDiskDropAgreed = false;
    if (!loaded) {
        message("ERROR: Unable to load slot %d", g_nCurrentSlot + 1, g_snapshot.LastError());
        choose_slot(g_nCurrentSlot);
        return;
    }
    // What the load could not restore (a disk file that is gone) is said before the machine runs.
    if (*g_snapshot.LastNotice()) host_message_box(g_versionText, g_snapshot.LastNotice(), MB_OK | MB_ICONEXCLAMATION);
    g_topBarHover = -1;
    win_show_page(-1);  // destroys this page
    machine_set_state(STATE_RUNNING);
}

void overwrite() {
    if (!slot_chosen()) return;
    // What the running program wrote to drive A is not in the snapshot: the
    // disk is offered for saving first, as at an eject; Cancel saves nothing.
    if (!disk_confirm_drop(true)) return;
    const int slot = g_nCurrentSlot;
    const bool replaced = slot_file_exists(slot);
    if (g_snapshot.SaveSlot(slot))
        message(replaced ? "Slot %d has been overwritten." : "Slot %d has been saved.", slot + 1,
                replaced_file_note(snap_slot_path(slot), g_snapshot.LastSave()).c_str());
    else
        message("ERROR: Unable to overwrite slot %d", slot + 1, g_snapshot.LastError());
    choose_slot(slot);
}

void erase() {
    if (!slot_chosen()) return;
    const int slot = g_nCurrentSlot;
    char question[64];
    std::snprintf(question, sizeof question, "Do you really want to erase slot %d?", slot + 1);
    if (host_message_box(g_versionText, question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return;
    if (!g_snapshot.EraseSlot(slot)) message("ERROR: Unable to erase slot %d", slot + 1, g_snapshot.LastError());
    choose_slot(slot);
}

// The title says it as it always has; the line below the button says where
// the file went, the working folder included, or why there is none.
void save_screenshot() {
    char name[SHOT_PATH_ROOM] = {};
    std::string why;
    const bool saved = shot_save(name, g_shotFormatGif != 0, snap_shown_picture(), &why);
    std::snprintf(g_snapPage.title, sizeof g_snapPage.title, saved ? "%s saved." : "ERROR: Unable to create %s !",
                  name);
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    const std::string where = error ? std::string(name) : (here / name).string();
    if (saved)
        std::snprintf(g_snapPage.shotResult, sizeof g_snapPage.shotResult, "Saved as %s", where.c_str());
    else if (*name)
        std::snprintf(g_snapPage.shotResult, sizeof g_snapPage.shotResult, "%s not saved: %s.", name, why.c_str());
    else
        std::snprintf(g_snapPage.shotResult, sizeof g_snapPage.shotResult, "No screenshot saved: %s.", why.c_str());
}

void end_recorder() {
    if (!g_recorder) return;
    g_recorder->Finish();
    delete g_recorder;
    g_recorder = nullptr;
}

void toggle_recording() {
    g_recording ^= 1;
    ui_update_record_status();
    if (g_recording) {
        end_recorder();
        g_recorder = new (std::nothrow) CSoundRecorder(g_recordFormatWav ? nullptr : &g_ym, g_recordWaitYm != 0);
        if (g_recorder)
            std::snprintf(g_snapPage.status, sizeof g_snapPage.status, "Recording music file %s ...",
                          g_recorder->FileName());
        return;
    }
    if (!g_recorder) return;
    // The file is named as saved only when it really stands complete.
    const bool saved = g_recorder->Finish();
    if (saved)
        std::snprintf(g_snapPage.status, sizeof g_snapPage.status, "Music file %s saved.", g_recorder->FileName());
    else if (g_recorder->state == RECORDER_WAITING)
        std::snprintf(g_snapPage.status, sizeof g_snapPage.status, "Recording canceled.");
    else
        std::snprintf(g_snapPage.status, sizeof g_snapPage.status, "ERROR: Unable to save music file %s !",
                      g_recorder->FileName());
    delete g_recorder;
    g_recorder = nullptr;
}

}  // namespace

void ui_update_record_status() {
    if (g_recording) {
        std::snprintf(g_snapPage.recordButton, sizeof g_snapPage.recordButton, "Stop Recording");
        std::snprintf(g_snapPage.status, sizeof g_snapPage.status, "SOUND is actually recording !");
    } else {
        std::snprintf(g_snapPage.recordButton, sizeof g_snapPage.recordButton, "Start Recording");
        g_snapPage.status[0] = 0;
    }
}

void snap_page_on_create() {
    const uint32_t version = g_snapPage.pictureVersion;
    g_snapPage = SnapPageState{};
    g_snapPage.open = true;
    g_snapPage.pictureVersion = version;
    ui_update_record_status();
    g_snapPage.gifChecked = g_shotFormatGif != 0;
    g_snapPage.wavChecked = g_recordFormatWav != 0;
    g_snapPage.waitYmChecked = g_recordWaitYm != 0;
    // A chosen slot shows what it holds, its picture and its buttons, whatever
    // the machine did since; before any slot is chosen the last capture shows.
    if (slot_chosen())
        choose_slot(g_nCurrentSlot);
    else
        choose_capture();
}

void snap_page_on_destroy() { g_snapPage.open = false; }

void snap_page_on_command(int id) {
    if (!g_snapPage.open || !snap_control_enabled(id)) return;
    if (id >= IDC_SNAP_SLOT_FIRST && id < IDC_SNAP_SLOT_FIRST + SNAP_SLOTS) {
        choose_slot(id - IDC_SNAP_SLOT_FIRST);
        return;
    }
    if (id == IDC_SNAP_CAPTURE) {
        choose_capture();
        return;
    }
    switch (id) {
    case IDC_SNAP_LOAD_RUN: load_and_run(); break;
    case IDC_SNAP_OVERWRITE: overwrite(); break;
    case IDC_SNAP_ERASE: erase(); break;
    case IDC_SNAP_SAVE_SHOT: save_screenshot(); break;
    case IDC_SNAP_TGA:
    case IDC_SNAP_GIF:
        g_snapPage.gifChecked = id == IDC_SNAP_GIF;
        g_shotFormatGif = g_snapPage.gifChecked ? 1 : 0;
        break;
    case IDC_SNAP_WAV:
    case IDC_SNAP_YM:
        g_snapPage.wavChecked = id == IDC_SNAP_WAV;
        g_recordFormatWav = g_snapPage.wavChecked ? 1 : 0;
        break;
    case IDC_SNAP_WAIT_YM:
        g_recordWaitYm = g_recordWaitYm ? 0 : 1;
        g_snapPage.waitYmChecked = g_recordWaitYm != 0;
        break;
    case IDC_SNAP_RECORD: toggle_recording(); break;
    default: break;
    }
}

const uint16_t* snap_shown_picture() {
    return g_snapPage.picture == SNAP_PICTURE_PREVIEW ? g_shotPreview : g_shotCapture;
}

int snap_control_count() { return CONTROL_COUNT; }

SnapControl snap_control(int index) {
    if (index < 0 || index >= CONTROL_COUNT) return {-1, SNAP_CONTROL_STATIC, {0, 0, 0, 0}, ""};
    const ControlDlu& c = CONTROLS[index];
    return {c.id, c.kind, to_pixels(c), c.id >= 0 ? snap_control_text(c.id) : c.text};
}

SnapRect snap_control_rect(int id) {
    const ControlDlu* c = find_control(id);
    return c ? to_pixels(*c) : SnapRect{0, 0, 0, 0};
}

const char* snap_control_text(int id) {
    switch (id) {
    case IDC_SNAP_TITLE: return g_snapPage.title;
    case IDC_SNAP_STATUS: return g_snapPage.status;
    case IDC_SNAP_SHOT_RESULT: return g_snapPage.shotResult;
    case IDC_SNAP_RECORD: return g_snapPage.recordButton;
    default: break;
    }
    const ControlDlu* c = find_control(id);
    return c && c->text ? c->text : "";
}

bool snap_control_enabled(int id) {
    switch (id) {
    case IDC_SNAP_LOAD_RUN: return g_snapPage.loadEnabled;
    case IDC_SNAP_OVERWRITE: return g_snapPage.overwriteEnabled;
    case IDC_SNAP_ERASE: return g_snapPage.eraseEnabled;
    default: return find_control(id) != nullptr;
    }
}

bool snap_control_checked(int id) {
    if (id >= IDC_SNAP_SLOT_FIRST && id < IDC_SNAP_SLOT_FIRST + SNAP_SLOTS)
        return g_snapPage.checkedSlot == id - IDC_SNAP_SLOT_FIRST;
    if (id == IDC_SNAP_CAPTURE) return g_snapPage.checkedSlot < 0;
    switch (id) {
    case IDC_SNAP_TGA: return !g_snapPage.gifChecked;
    case IDC_SNAP_GIF: return g_snapPage.gifChecked;
    case IDC_SNAP_WAV: return g_snapPage.wavChecked;
    case IDC_SNAP_YM: return !g_snapPage.wavChecked;
    case IDC_SNAP_WAIT_YM: return g_snapPage.waitYmChecked;
    default: return false;
    }
}
