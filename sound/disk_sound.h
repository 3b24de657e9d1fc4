// Floppy-drive noise: five built-in clips of 16-bit mono PCM at 44100 Hz. At
// most one clip is current; a clip names the clip that follows it, so that one
// Play() starts a whole sequence (spin-up, then the motor loop).
//
// The floppy controller plays:
//   g_diskSoundStep->Play()     head moved 1 to 5 tracks (either direction)
//   g_diskSoundSeek->Play()     head moved more than 5 tracks
//   g_diskSoundSpinUp->Play()   the motor was started (replaces a step or seek
//                               sound of the same command); the motor loop follows
// and the scheduler sets g_currentDiskSound = g_diskSoundSpinDown directly when
// the motor stops (its play position is not rewound). Step and seek are
// followed by the motor loop, which resumes where it was cut off.
#pragma once

#include <cstdint>

class CDiskSound {
public:
    // chained: nextClip is `next`, or this clip itself (a loop) when next is
    // null; not chained: no clip follows.
    constexpr CDiskSound(const int16_t* pcm, int32_t count, bool chained, CDiskSound* next)
        : samples(pcm), sampleCount(count), playPos(0), nextClip(chained ? (next ? next : this) : nullptr) {}
    ~CDiskSound() = default;

    // Makes this clip current from its start; the clip that was playing stops
    // and keeps its position.
    void Play();

    const int16_t* samples;
    int32_t sampleCount;
    uint32_t playPos;  // next sample to play
    CDiskSound* nextClip;
};

constexpr int32_t DISK_SOUND_MOTOR_SAMPLES = 43252;
constexpr int32_t DISK_SOUND_SPIN_UP_SAMPLES = 17420;
constexpr int32_t DISK_SOUND_STEP_SAMPLES = 2211;
constexpr int32_t DISK_SOUND_SEEK_SAMPLES = 13539;
constexpr int32_t DISK_SOUND_SPIN_DOWN_SAMPLES = 13182;
// Head movements of up to this many tracks play the step clip, longer ones the seek clip.
constexpr int32_t DISK_SOUND_STEP_MAX_TRACKS = 5;

extern CDiskSound* g_currentDiskSound;  // null: silence
extern CDiskSound* const g_diskSoundMotor;     // motor running, loops
extern CDiskSound* const g_diskSoundSpinUp;    // then the motor loop
extern CDiskSound* const g_diskSoundStep;      // then the motor loop
extern CDiskSound* const g_diskSoundSeek;      // then the motor loop
extern CDiskSound* const g_diskSoundSpinDown;  // then silence

// Adds n samples of the current chain to the mix buffer.
void mix_disk_sound(int32_t* buffer, int n);
