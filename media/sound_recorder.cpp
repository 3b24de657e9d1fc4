#include "media/sound_recorder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "machine/machine.h"
#include "machine/output_file.h"
#include "machine/path_name.h"
#include "sound/ym2149.h"
#include "ui/osd.h"

CSoundRecorder* g_recorder = nullptr;
void* (*g_recorderRealloc)(void* block, std::size_t bytes) = std::realloc;

namespace {

// The recordings go to the working folder's own "sound".
constexpr unsigned RECORDING_OUTPUT = OUTPUT_OWN_PLACE;
constexpr int YM_PLANES = 16;

bool rec_put_be32(std::FILE* f, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    return std::fwrite(b, 1, 4, f) == 4;
}

bool rec_put_be16(std::FILE* f, uint16_t v) {
    const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
    return std::fwrite(b, 1, 2, f) == 2;
}

bool rec_put_string(std::FILE* f, const char* s) {
    const size_t n = std::strlen(s) + 1;
    return std::fwrite(s, 1, n, f) == n;
}

}  // namespace

bool rec_write_ym6(const char* path, const uint8_t* frameData, int32_t count, unsigned flags) {
    if (count < 0 || (count > 0 && !frameData)) return false;
    std::unique_ptr<uint8_t[]> plane(new (std::nothrow) uint8_t[size_t(count) + 1]);
    if (!plane) return false;
    OutputFile out;
    if (!output_file_open(out, path, flags)) return false;
    std::FILE* f = out.file;
    char comment[64];
    std::snprintf(comment, sizeof comment, "Generated with %s", g_versionText);
    // The song is named by its file alone: the folders it was saved in are
    // the user's own business, not part of a file made to be shared.
    const std::string song = path_file_name(path);
    // The file ID, then the check string that every YM player tests.
    bool ok = std::fwrite("YM6!" "LeOnArD!", 1, 12, f) == 12 && rec_put_be32(f, uint32_t(count)) &&
              rec_put_be32(f, 1) &&          // register data interleaved
              rec_put_be16(f, 0) &&          // no digidrums
              rec_put_be32(f, 2000000) &&    // YM master clock
              rec_put_be16(f, 50) &&         // player frame rate
              rec_put_be32(f, 0) &&          // loop frame
              rec_put_be16(f, 0) &&          // no additional data
              rec_put_string(f, song.c_str()) && rec_put_string(f, "Unknown.") && rec_put_string(f, comment);
    for (int reg = 0; reg < YM_PLANES && ok; ++reg) {
        for (int32_t i = 0; i < count; ++i)
            plane[size_t(i)] = reg < YM_FRAME_REGISTERS ? frameData[size_t(i) * YM_FRAME_REGISTERS + size_t(reg)] : 0;
        ok = std::fwrite(plane.get(), 1, size_t(count), f) == size_t(count);
    }
    ok = ok && std::fwrite("End!", 1, 4, f) == 4;
    return output_file_commit(out, ok);
}

CSoundRecorder::CSoundRecorder(CYm2149* chip, bool wait)
    : messageSlot(-1),
      lastSecond(-1),
      waitForYm(wait),
      path{},
      state(RECORDER_WAITING),
      samplesRecorded(0),
      wavFile(),
      ym(chip),
      frames(0),
      startRegisters{},
      frameRegisters{},
      buffer(nullptr),
      capacity(0),
      used(0),
      finished(false),
      saved(false) {
    PickFileName(ym ? ".ym" : ".wav");
    if (waitForYm && ym) {
        ym->GetRegisters(startRegisters, nullptr);
        messageSlot = osd_add("Waiting for YM Chip access...", -1, 1);
        state = RECORDER_WAITING;
    } else {
        Start();
    }
}

CSoundRecorder::~CSoundRecorder() {
    Finish();
    std::free(buffer);
}

void CSoundRecorder::PickFileName(const char* extension) {
    // The search looks only at names with this recording's extension.
    output_first_free_name(path, sizeof path, "sound/song_%03d%s", extension, RECORDING_OUTPUT);
}

void CSoundRecorder::Start() {
    if (messageSlot != -1) osd_remove(messageSlot);
    messageSlot = osd_add("", -1, 1);
    if (!ym) wav_stream_open(wavFile, path, RECORDER_RATE, nullptr, RECORDING_OUTPUT);  // on failure the recording goes on unwritten
    state = RECORDER_RECORDING;
}

bool CSoundRecorder::StoreYmFrame(int32_t shapeWritten) {
    // Sizes stay far below 4 GiB; a buffer that would pass it counts as full.
    const bool room = used <= UINT32_MAX - RECORDER_YM_GROWTH - YM_FRAME_REGISTERS;
    const uint32_t need = used + YM_FRAME_REGISTERS;
    if (!room || need > capacity) {
        void* grown = nullptr;
        if (room) grown = g_recorderRealloc(buffer, capacity + RECORDER_YM_GROWTH);
        if (!grown) {
            // The frames so far stay in the old block and are still written.
            if (messageSlot != -1) osd_remove(messageSlot);
            messageSlot = -1;
            state = RECORDER_FAILED;
            osd_add("MEMORY ALLOC Error !!!", 2000, 1);
            return false;
        }
        buffer = static_cast<uint8_t*>(grown);
        capacity += RECORDER_YM_GROWTH;
    }
    frames += 1;
    used = need;
    uint8_t* frame = buffer + used - YM_FRAME_REGISTERS;
    std::memcpy(frame, frameRegisters, YM_FRAME_REGISTERS);
    // In YM6, 0xFF in register 13 means the envelope shape was not written.
    if (!shapeWritten) frame[13] = 0xFF;
    return true;
}

void CSoundRecorder::AddFrame(const int16_t* samples, int count) {
    if (finished || state == RECORDER_FAILED) return;
    if (count < 0) count = 0;
    if (ym) {
        int32_t flag = 0;
        ym->GetRegisters(frameRegisters, &flag);
        if (state == RECORDER_WAITING) {
            const bool allOff = (frameRegisters[7] & 0x3F) == 0x3F;
            const bool silent =
                (frameRegisters[8] & 0x1F) == 0 && (frameRegisters[9] & 0x1F) == 0 && (frameRegisters[10] & 0x1F) == 0;
            if (allOff || silent) return;
            Start();
        }
        if (!StoreYmFrame(flag)) return;
    } else if (wav_stream_is_open(wavFile)) {
        wav_stream_add(wavFile, samples, count);
    }
    const int32_t s = int32_t(samplesRecorded / RECORDER_RATE);
    if (s != lastSecond) {
        char text[64];
        std::snprintf(text, sizeof text, ym ? "Recording YM file. (%d:%02d)" : "Recording WAV file. (%d:%02d)", s / 60,
                      s % 60);
        if (messageSlot != -1) osd_set_text(messageSlot, text);
        lastSecond = s;
    }
    samplesRecorded += uint32_t(count);
}

bool CSoundRecorder::Finish() {
    if (finished) return saved;
    finished = true;
    if (messageSlot != -1) osd_remove(messageSlot);
    messageSlot = -1;
    if (state == RECORDER_WAITING) {
        osd_add("Recording canceled.", 1000, 0);
        return false;
    }
    if (ym) {
        // A failed enlargement still keeps the frames recorded before it.
        if (state == RECORDER_RECORDING || frames > 0) saved = rec_write_ym6(path, buffer, frames, RECORDING_OUTPUT);
        std::free(buffer);
        buffer = nullptr;
        capacity = used = 0;
    } else if (wav_stream_is_open(wavFile)) {
        saved = wav_stream_close(wavFile);
    }
    if (saved) {
        char text[RECORDER_PATH_ROOM + 16];
        std::snprintf(text, sizeof text, "%s is saved.", path);
        osd_add(text, 2000, 0);
    }
    return saved;
}
