// Placeholder of media capture until it is built.
#include "media/media.h"

uint16_t g_shotCapture[SHOT_WIDTH * SHOT_HEIGHT];
uint16_t g_shotPreview[SHOT_WIDTH * SHOT_HEIGHT];
CSoundRecorder* g_recorder = nullptr;

int shot_capture() { return 0; }
void CSoundRecorder::AddFrame(const int16_t*, int) {}
