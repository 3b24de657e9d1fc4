// RIFF WAVE files of 16-bit PCM.
#pragma once

#include <cstdint>

bool wav_write_mono16(const char* path, const int16_t* samples, int count, int rate);
