// The user's settings: globals read directly by the rest of the program, loaded
// once at start and saved once at exit.
#pragma once

#include <cstdint>

// Graphics
extern int32_t g_forceVBLSync;
extern int32_t g_frameSkip;
extern int32_t g_videoDevice;
extern int32_t g_videoAdapter;
extern int32_t g_videoRefresh;
extern uint8_t g_bFullscreen;
extern uint8_t g_bAskFullscreen;
extern int32_t g_bConfirmQuit;
extern int32_t g_nCurrentSlot;
// Machine (g_ramSizeIndex lives with the memory map)
extern int32_t g_fastDisk;
extern int32_t g_ymSound;
extern int32_t g_bDacSound;
extern int32_t g_bLowPass;
extern int32_t g_bProfile;
extern int32_t g_bSoundDebug;
extern int32_t g_diskSound;
extern uint32_t g_machineType;
extern int32_t g_bDontShow;
extern int32_t g_bDefautMemRun;
extern int32_t g_bUseJoystick;
extern int32_t g_bArrowForJoystick;
extern int32_t g_bUseTexture;
extern uint8_t g_bUseTextureFiltering;
extern int32_t g_softwareMode;
// Disks
extern char g_driveAPath[512];
extern char g_driveBPath[512];
extern char g_directory[512];
extern int32_t g_autoInsertDiskA;
extern int32_t g_floppyAProtected;

// The page last shown (0 debugger, 1 disks, 2 options, 3 snapshots).
extern int32_t g_lastPage;

// The settings file: $XDG_CONFIG_HOME/orvex/orvex.ini, else
// ~/.config/orvex/orvex.ini, else orvex.ini in the working folder; the
// environment variable ORVEX_CONFIG or cfg_set_path (nullptr: back to the
// rule) names another one. Wherever it is, it is read and written only where
// it and every folder on its way are the user's or root's and no other user
// may replace them (WALK_OWN_PLACE): elsewhere cfg_load says why and takes
// the defaults, and cfg_save writes nothing there.
void cfg_set_path(const char* path);
const char* cfg_path();
void cfg_load();
void cfg_save();
