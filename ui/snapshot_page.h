// The snapshot and recording page as a model independent of any GUI: the ten
// memory-snapshot slots with their preview picture, saving the last capture as
// a screenshot, and starting and stopping the sound recorder. A thin view
// draws the model's controls at their places and hands their clicks back.
#pragma once

#include <cstdint>

#include "media/screenshot.h"
#include "media/sound_recorder.h"

// Control ids of the page.
constexpr int IDD_SNAPSHOTS = 143;
constexpr int IDC_SNAP_SAVE_SHOT = 1165;
constexpr int IDC_SNAP_TGA = 1166;
constexpr int IDC_SNAP_GIF = 1167;
constexpr int IDC_SNAP_LOAD_RUN = 1168;
constexpr int IDC_SNAP_PREVIEW = 1169;
constexpr int IDC_SNAP_OVERWRITE = 1170;
constexpr int IDC_SNAP_RECORD = 1171;
constexpr int IDC_SNAP_WAV = 1173;
constexpr int IDC_SNAP_YM = 1174;
constexpr int IDC_SNAP_ERASE = 1175;
constexpr int IDC_SNAP_TITLE = 1180;
constexpr int IDC_SNAP_STATUS = 1182;
constexpr int IDC_SNAP_WAIT_YM = 1183;
constexpr int IDC_SNAP_SLOT_FIRST = 1202;  // "Slot 1" ... "Slot 10": 1202 to 1211
constexpr int IDC_SNAP_CAPTURE = 1212;     // "Last capture": back to the picture F12 took, no slot chosen
constexpr int IDC_SNAP_SHOT_RESULT = 1213; // below Save Screenshot: the file it wrote, or why none
constexpr int SNAP_SLOTS = 10;

// Settings of this page that live only for the run (never stored).
extern int32_t g_shotFormatGif;    // 1: screenshots as GIF when they have at most 256 colours
extern int32_t g_recordFormatWav;  // 1: WAV, 0: YM6
extern int32_t g_recordWaitYm;     // a YM6 recording waits for the chip to sound
extern uint8_t g_recording;        // the recorder button reads "Stop Recording"

// Which picture the preview control shows.
constexpr int32_t SNAP_PICTURE_CAPTURE = 0;
constexpr int32_t SNAP_PICTURE_PREVIEW = 1;

// The page window's controls as far as the model keeps them; rebuilt from the
// globals each time the page is created.
constexpr int SNAP_TEXT_ROOM = 320;
struct SnapPageState {
    bool open;
    int32_t checkedSlot;  // the checked slot radio, -1 none (then "Last capture" is checked)
    bool loadEnabled;
    bool overwriteEnabled;
    bool eraseEnabled;
    bool gifChecked;  // 1167 checked, else 1166
    bool wavChecked;  // 1173 checked, else 1174
    bool waitYmChecked;
    int32_t picture;          // SNAP_PICTURE_*
    uint32_t pictureVersion;  // changes whenever the shown picture may have changed
    char title[SNAP_TEXT_ROOM];   // 1180
    char shotResult[SNAP_TEXT_ROOM * 2];  // 1213
    char status[SNAP_TEXT_ROOM];  // 1182
    char recordButton[32];        // 1171
};
extern SnapPageState g_snapPage;

// Page events.
void snap_page_on_create();
void snap_page_on_command(int id);
void snap_page_on_destroy();
void ui_update_record_status();

// The 400x300 RGB555 bottom-up picture the preview control shows now.
const uint16_t* snap_shown_picture();

// Layout, in pixels of the page (dialog units of the page's font converted).
struct SnapRect {
    int x, y, w, h;
};
constexpr int SNAP_CONTROL_STATIC = 0;
constexpr int SNAP_CONTROL_BUTTON = 1;
constexpr int SNAP_CONTROL_RADIO = 2;
constexpr int SNAP_CONTROL_CHECKBOX = 3;
constexpr int SNAP_CONTROL_PICTURE = 4;
constexpr int SNAP_CONTROL_HEADING = 5;
constexpr int SNAP_CONTROL_LINE = 6;
constexpr int SNAP_CONTROL_DECORATION = 7;
constexpr int SNAP_CONTROL_NOTE = 8;  // a static of as many lines as its text needs
struct SnapControl {
    int id;  // -1 for headings, lines and the decoration
    int kind;
    SnapRect rect;
    const char* text;  // fixed text, or the model's current text for 1180, 1182, 1171, 1213
};
int snap_control_count();
SnapControl snap_control(int index);
SnapRect snap_control_rect(int id);
// Text, enabled and checked state of a control by id.
const char* snap_control_text(int id);
bool snap_control_enabled(int id);
bool snap_control_checked(int id);

// Registers the page's view as page 3 of the menu.
void ui_register_pages_snapshot();
