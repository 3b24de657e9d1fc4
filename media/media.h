// Screenshots and sound recording.
#pragma once

#include <cstdint>

constexpr int SHOT_WIDTH = 400;
constexpr int SHOT_HEIGHT = 300;

// 400x300 RGB555 pictures, rows bottom-up.
extern uint16_t g_shotCapture[SHOT_WIDTH * SHOT_HEIGHT];
extern uint16_t g_shotPreview[SHOT_WIDTH * SHOT_HEIGHT];

int shot_capture();

class CSoundRecorder {
public:
    void AddFrame(const int16_t* samples, int count);
};

extern CSoundRecorder* g_recorder;
