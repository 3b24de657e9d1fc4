// The sound's part of a snapshot: read whole and checked into a pending copy,
// applied only once every chunk of the file has loaded, so that a load that
// fails leaves the sound as it was.
//
// A loaded machine goes on sample for sample: the generator with its
// positions, the register file and select a program reads back, the YM log's
// records the generator has not heard yet, the low-pass history, and STE DMA
// sound with its player, its collected samples and the unread part of its log.
#include <algorithm>
#include <cstring>

#include "machine/scheduler.h"
#include "machine/snapshot.h"
#include "sound/sound.h"
#include "sound/ym2149.h"

namespace {

// Everything after the generator's own state, as plain data.
struct SoundState {
    uint32_t ymSelect;
    uint8_t ymRegs[16];
    uint32_t ymLogCount;
    RegisterWrite ymLog[REGISTER_LOG_ROOM];
    uint32_t ymCarryMask;
    uint8_t ymCarryValue[16];
    int32_t lowPassHistory[2];
    uint8_t dmaRegs[256];
    uint8_t dmaPlayRegs[256];
    uint32_t dmaAddress, dmaStart, dmaEnd;
    int32_t dmaPeriod, dmaPhase, dmaPosition;
    int32_t dmaFrameUnderWay;  // retired: the player always runs; written as 1, read and dropped
    int32_t microwireVolume[2];
    uint32_t dmaSampleCount;
    int32_t dmaSamples[DMA_SOUND_MAX_SAMPLES];
    int32_t dmaLogReadTime;
    uint32_t dmaLogCount;
    RegisterWrite dmaLog[REGISTER_LOG_ROOM];
};

// The fields in file order: one list for the writer and the reader. A list is
// its count, then its items.
template <class State, class Io>
void for_each_field(State& s, Io& io) {
    io.word(s.ymSelect);
    io.bytes(s.ymRegs, sizeof s.ymRegs);
    io.list(s.ymLog, s.ymLogCount, "the YM2149's log holds more records than it has room for");
    io.word(s.ymCarryMask);
    io.bytes(s.ymCarryValue, sizeof s.ymCarryValue);
    for (auto& h : s.lowPassHistory) io.word(h);
    io.bytes(s.dmaRegs, sizeof s.dmaRegs);
    io.bytes(s.dmaPlayRegs, sizeof s.dmaPlayRegs);
    io.word(s.dmaAddress);
    io.word(s.dmaStart);
    io.word(s.dmaEnd);
    io.word(s.dmaPeriod);
    io.word(s.dmaPhase);
    io.word(s.dmaPosition);
    io.word(s.dmaFrameUnderWay);
    for (auto& v : s.microwireVolume) io.word(v);
    io.list(s.dmaSamples, s.dmaSampleCount, "the DMA sound holds more samples than a frame collects");
    io.word(s.dmaLogReadTime);
    io.list(s.dmaLog, s.dmaLogCount, "the DMA sound log holds more records than it has room for");
}

struct Writer {
    SnapshotFile& file;
    template <class T>
    void word(T v) {
        snap_write_u32(file, uint32_t(v));
    }
    void bytes(const uint8_t* p, uint32_t n) { snap_write_bytes(file, p, n); }
    void item(const RegisterWrite& r) {
        word(r.delta);
        word(r.reg);
        word(r.value);
    }
    void item(int32_t v) { word(v); }
    template <class T, size_t N>
    void list(const T (&items)[N], uint32_t count, const char*) {
        word(count);
        for (uint32_t i = 0; i < count && i < N; ++i) item(items[i]);
    }
};

// Stops at the first fault: a short payload, or a count past its list's room.
struct Reader {
    SnapshotFile& file;
    template <class T>
    void word(T& v) {
        v = T(snap_read_u32(file));
    }
    void bytes(uint8_t* p, uint32_t n) { snap_read_bytes(file, p, n); }
    void item(RegisterWrite& r) {
        word(r.delta);
        word(r.reg);
        word(r.value);
    }
    void item(int32_t& v) { word(v); }
    template <class T, size_t N>
    void list(T (&items)[N], uint32_t& count, const char* tooMany) {
        word(count);
        if (file.error) return;
        if (count > N) {
            file.why = tooMany;
            file.error = true;
            return;
        }
        for (uint32_t i = 0; i < count && !file.error; ++i) item(items[i]);
    }
};

// No write, read or player step lies beyond a frame and the overrun of its
// last instruction; the bound keeps every replay and catch-up of a loaded log
// and player short.
constexpr int64_t FRAME_CYCLE_LIMIT = 2 * int64_t(CYCLES_PER_FRAME);
// Beyond anything the sources sum to, and small enough for the filter's sums.
constexpr int32_t LOW_PASS_LIMIT = 1 << 20;
constexpr uint32_t DMA_ADDRESS_LIMIT = 0x3FFFFF;
// A stereo sample at the starting volumes spans -128 x 512 to 127 x 512.
constexpr int32_t DMA_SAMPLE_LOW = -65536, DMA_SAMPLE_HIGH = 65024;

// The frame cycle the records reach from `start`, or -1 when one is no write.
template <class Valid>
int64_t log_end(const RegisterWrite* log, uint32_t count, int64_t start, Valid valid) {
    int64_t t = start;
    for (uint32_t i = 0; i < count; ++i) {
        if (log[i].delta < 0 || !valid(log[i])) return -1;
        t += log[i].delta;
        if (t > FRAME_CYCLE_LIMIT) return -1;
    }
    return t;
}

bool ym_record_valid(const RegisterWrite& r) {
    return ((r.reg >= 0 && r.reg <= 15) || r.reg == YM_RESET_RECORD) && r.value >= 0 && r.value <= 0xFF;
}

bool dma_record_valid(const RegisterWrite& r) {
    return r.reg >= 0 && r.reg <= 0xFF && r.value >= 0 && r.value <= 0xFFFF;
}

const char* fault(const SoundState& s) {
    if (s.ymSelect > 0xFF) return "the YM2149's register select holds more than a byte";
    if (s.ymCarryMask > 0xFFFF || log_end(s.ymLog, s.ymLogCount, 0, ym_record_valid) < 0)
        return "the YM2149's log holds a record no write makes";
    for (int32_t h : s.lowPassHistory)
        if (h < -LOW_PASS_LIMIT || h > LOW_PASS_LIMIT)
            return "the low-pass filter's history lies outside the sound's range";
    if (s.dmaAddress > DMA_ADDRESS_LIMIT || s.dmaStart > DMA_ADDRESS_LIMIT || s.dmaEnd > DMA_ADDRESS_LIMIT ||
        ((s.dmaStart | s.dmaEnd) & 1))
        return "a DMA sound address is not one its counter holds";
    const int32_t* const rates = std::end(g_dmaSoundPeriods);
    if (std::find(std::begin(g_dmaSoundPeriods), rates, s.dmaPeriod) == rates)
        return "the DMA sound period is not one of its rates";
    if (s.dmaPhase < 0 || s.dmaPhase > s.dmaPeriod || s.dmaPosition < 0 || s.dmaPosition > FRAME_CYCLE_LIMIT ||
        s.dmaFrameUnderWay < 0 || s.dmaFrameUnderWay > 1)
        return "the DMA sound player stands outside a frame";
    for (int32_t v : s.microwireVolume)
        if ((v < 0 || v > 128) && v != 256) return "a microwire volume is not one a command sets";
    for (uint32_t i = 0; i < s.dmaSampleCount; ++i)
        if (s.dmaSamples[i] < DMA_SAMPLE_LOW || s.dmaSamples[i] > DMA_SAMPLE_HIGH)
            return "a DMA sound sample lies outside what the player makes";
    if (s.dmaLogReadTime < 0 || log_end(s.dmaLog, s.dmaLogCount, s.dmaLogReadTime, dma_record_valid) < 0)
        return "the DMA sound log holds a record no write makes";
    return nullptr;
}

void capture(SoundState& s) {
    s.ymSelect = g_ymSelect;
    std::memcpy(s.ymRegs, g_ymRegs, sizeof s.ymRegs);
    s.ymLogCount = uint32_t(std::clamp<ptrdiff_t>(g_ymLogWrite - g_ymWriteLog, 0, REGISTER_LOG_ROOM));
    std::copy(g_ymWriteLog, g_ymWriteLog + s.ymLogCount, s.ymLog);
    s.ymCarryMask = g_ymCarryMask;
    std::memcpy(s.ymCarryValue, g_ymCarryValue, sizeof s.ymCarryValue);
    std::copy(std::begin(g_lowPassHistory), std::end(g_lowPassHistory), s.lowPassHistory);
    std::copy(g_dmaSoundRegs.begin(), g_dmaSoundRegs.end(), s.dmaRegs);
    std::copy(g_dmaSoundPlayRegs.begin(), g_dmaSoundPlayRegs.end(), s.dmaPlayRegs);
    s.dmaAddress = g_dmaSoundAddress;
    s.dmaStart = g_dmaSoundStart;
    s.dmaEnd = g_dmaSoundEnd;
    s.dmaPeriod = g_dmaSoundPeriod;
    s.dmaPhase = g_dmaSoundPhase;
    s.dmaPosition = g_dmaSoundPosition;
    s.dmaFrameUnderWay = 1;
    std::copy(std::begin(g_microwireVolume), std::end(g_microwireVolume), s.microwireVolume);
    s.dmaSampleCount = uint32_t(std::clamp(g_dmaSoundSampleCount, 0, DMA_SOUND_MAX_SAMPLES));
    std::copy(g_dmaSoundSamples, g_dmaSoundSamples + s.dmaSampleCount, s.dmaSamples);
    // Only the records the player has not replayed: those before the reader
    // are in its state already.
    s.dmaLogReadTime = g_dmaSoundLogReadTime;
    s.dmaLogCount = uint32_t(std::clamp<ptrdiff_t>(g_dmaSoundLogWrite - g_dmaSoundLogRead, 0, REGISTER_LOG_ROOM));
    std::copy(g_dmaSoundLogRead, g_dmaSoundLogRead + s.dmaLogCount, s.dmaLog);
}

void apply(const SoundState& s) {
    // Port A as well: the FDC! chunk, loaded before, holds the same byte in
    // every file this program writes; where they differ (a floppy chunk that
    // held no port A), the register file is taken whole from here.
    g_ymSelect = s.ymSelect;
    std::memcpy(g_ymRegs, s.ymRegs, sizeof g_ymRegs);
    std::copy(s.ymLog, s.ymLog + s.ymLogCount, g_ymWriteLog);
    g_ymLogWrite = g_ymWriteLog + s.ymLogCount;
    g_ymLogWrite->delta = YM_LOG_END;
    g_ymLogTime = int32_t(log_end(s.ymLog, s.ymLogCount, 0, ym_record_valid));
    g_ymCarryMask = uint16_t(s.ymCarryMask);
    std::memcpy(g_ymCarryValue, s.ymCarryValue, sizeof g_ymCarryValue);
    std::copy(std::begin(s.lowPassHistory), std::end(s.lowPassHistory), g_lowPassHistory);
    std::copy(std::begin(s.dmaRegs), std::end(s.dmaRegs), g_dmaSoundRegs.begin());
    std::copy(std::begin(s.dmaPlayRegs), std::end(s.dmaPlayRegs), g_dmaSoundPlayRegs.begin());
    g_dmaSoundAddress = s.dmaAddress;
    g_dmaSoundStart = s.dmaStart;
    g_dmaSoundEnd = s.dmaEnd;
    g_dmaSoundPeriod = s.dmaPeriod;
    g_dmaSoundPhase = s.dmaPhase;
    g_dmaSoundPosition = s.dmaPosition;
    std::copy(std::begin(s.microwireVolume), std::end(s.microwireVolume), g_microwireVolume);
    g_dmaSoundSampleCount = int32_t(s.dmaSampleCount);
    std::copy(s.dmaSamples, s.dmaSamples + s.dmaSampleCount, g_dmaSoundSamples);
    std::copy(s.dmaLog, s.dmaLog + s.dmaLogCount, g_dmaSoundWriteLog);
    g_dmaSoundLogRead = g_dmaSoundWriteLog;
    g_dmaSoundLogWrite = g_dmaSoundWriteLog + s.dmaLogCount;
    g_dmaSoundLogWrite->delta = DMA_LOG_END;
    g_dmaSoundLogReadTime = s.dmaLogReadTime;
    g_dmaSoundLogTime = int32_t(log_end(s.dmaLog, s.dmaLogCount, s.dmaLogReadTime, dma_record_valid));
}

SoundState g_saving;  // a save's copy, written out at once
SoundState g_pending;
YmState g_pendingYm;
uint32_t g_pendingVersion = 0;

}  // namespace

bool sound_save_state(SnapshotFile& file) {
    if (!g_ym.SaveState(file)) return false;
    capture(g_saving);
    Writer writer{file};
    for_each_field(static_cast<const SoundState&>(g_saving), writer);
    return !file.error;
}

bool sound_read_state(SnapshotFile& file, uint32_t version) {
    if (!snap_version_known(file, version, 1, SOUND_STATE_VERSION)) return false;
    YmState ym;
    if (!CYm2149::ReadState(file, ym)) return false;
    if (ym.version != version) return (file.why = "its YM2149 state is of another version than the chunk"), false;
    if (version >= 2) {
        Reader reader{file};
        for_each_field(g_pending, reader);
    }
    if (file.error) return false;
    if (version >= 2 && (file.why = fault(g_pending)) != nullptr) return false;
    g_pendingYm = ym;
    g_pendingVersion = version;
    return true;
}

void sound_apply_state() {
    g_ym.SetState(g_pendingYm);
    // A version-1 chunk held the generator's registers only: the register
    // file, DMA sound and the filter stay, and the log's writes and resets
    // of the machine before the load go with it.
    if (g_pendingVersion < 2) {
        ym_drop_log();
        return;
    }
    apply(g_pending);
}
