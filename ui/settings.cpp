// Settings globals with their defaults.
#include "ui/settings.h"

int32_t g_forceVBLSync = 0;
int32_t g_frameSkip = 0;
int32_t g_videoDevice = 0;
int32_t g_videoAdapter = 0;
int32_t g_videoRefresh = 0;
uint8_t g_bFullscreen = 0;
uint8_t g_bAskFullscreen = 1;
int32_t g_bConfirmQuit = 1;
int32_t g_nCurrentSlot = -1;
int32_t g_fastDisk = 0;
int32_t g_ymSound = 1;
int32_t g_bDacSound = 1;
int32_t g_bLowPass = 1;
int32_t g_bProfile = 0;
int32_t g_bSoundDebug = 0;
int32_t g_diskSound = 1;
uint32_t g_machineType = 0;
int32_t g_bDontShow = 0;
int32_t g_bDefautMemRun = 1;
int32_t g_bUseJoystick = 0;
int32_t g_bArrowForJoystick = 1;
int32_t g_bUseTexture = 0;
uint8_t g_bUseTextureFiltering = 0;
int32_t g_softwareMode = 1;
char g_driveAPath[512] = "";
char g_driveBPath[512] = "";
char g_directory[512] = "";
int32_t g_autoInsertDiskA = 1;
int32_t g_floppyAProtected = 0;
int32_t g_lastPage = 1;

void cfg_load() {}
void cfg_save() {}
