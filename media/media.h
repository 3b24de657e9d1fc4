// Media capture: screenshots (capture, colour reduction, TGA and GIF files)
// and sound recording (WAV and YM6 files).
#pragma once

#include "media/screenshot.h"
#include "media/sound_recorder.h"
