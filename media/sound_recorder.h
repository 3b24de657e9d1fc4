// The sound recorder: the mixed output as a WAV file, or the YM2149's
// registers of every frame as a YM6 file, written when the recorder ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/wav_file.h"

class CYm2149;

constexpr int32_t RECORDER_WAITING = 0;
constexpr int32_t RECORDER_RECORDING = 1;
constexpr int32_t RECORDER_FAILED = 2;

constexpr int RECORDER_PATH_ROOM = 264;
constexpr int YM_FRAME_REGISTERS = 14;
constexpr uint32_t RECORDER_YM_GROWTH = 262144;  // about six minutes of frames
constexpr int RECORDER_RATE = 44100;

// How the YM frame buffer grows; tests replace it to see a failed enlargement.
extern void* (*g_recorderRealloc)(void* block, std::size_t bytes);

class CSoundRecorder {
public:
    // ym null: a WAV recording; else a YM6 recording of that generator, which
    // with wait starts only at the first frame in which the chip sounds.
    CSoundRecorder(CYm2149* ym, bool wait);
    // Finishes the file (see Finish).
    ~CSoundRecorder();
    CSoundRecorder(const CSoundRecorder&) = delete;
    CSoundRecorder& operator=(const CSoundRecorder&) = delete;

    void PickFileName(const char* extension);
    void Start();
    // One emulated frame: its mixed samples (WAV) or the chip's registers (YM6).
    void AddFrame(const int16_t* samples, int count);
    // Writes (YM6) or completes (WAV) the file, once; later frames are ignored.
    // True when a file now stands complete under `path`.
    bool Finish();
    const char* FileName() const { return path; }

    int32_t messageSlot;
    int32_t lastSecond;
    bool waitForYm;
    char path[RECORDER_PATH_ROOM];
    int32_t state;
    uint32_t samplesRecorded;
    WavStream wavFile;
    CYm2149* ym;
    int32_t frames;
    uint8_t startRegisters[16];
    uint8_t frameRegisters[16];
    uint8_t* buffer;
    uint32_t capacity;
    uint32_t used;
    bool finished;
    bool saved;

private:
    bool StoreYmFrame(int32_t shapeWritten);
};

extern CSoundRecorder* g_recorder;

// Writes the YM6 file of `count` frames of 14 registers each, opened with
// OutputFlags `flags`; false (and no file under the path) when it cannot be
// written completely.
bool rec_write_ym6(const char* path, const uint8_t* frameData, int32_t count, unsigned flags = 0);
