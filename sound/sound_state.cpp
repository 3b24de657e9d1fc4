// The sound's part of a snapshot: read whole and checked into a pending copy,
// applied only once every chunk of the file has loaded, so that a load that
// fails leaves the sound as it was.
//
// A loaded machine goes on sample for sample: the generator with its
// positions and its output coupling, the register file and select a program
// reads back, the YM log's records the generator has not heard yet, the
// low-pass history, and STE DMA sound with its player, its collected samples
// and the unread part of its log.
#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <utility>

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
    // Before version 6 the player kept its registers apart from the image,
    // and its frame start and end apart from them.
    uint8_t dmaPlayRegs[256];
    uint32_t dmaAddress, dmaStart, dmaEnd;
    int32_t dmaPeriod, dmaPhase, dmaPosition;
    int32_t microwireVolume[2];
    uint32_t dmaSampleCount;
    int32_t dmaSamples[DMA_SOUND_MAX_SAMPLES];
    int32_t dmaLogReadTime;
    uint32_t dmaLogCount;
    RegisterWrite dmaLog[REGISTER_LOG_ROOM];
    uint32_t dmaFrameEnd;
};

// No write, read or player step lies beyond a frame and the overrun of its
// last instruction; the bound keeps every replay and catch-up of a loaded log
// and player short.
constexpr int64_t FRAME_CYCLE_LIMIT = 2 * int64_t(CYCLES_PER_FRAME);
// Beyond anything the sources sum to, and small enough for the filter's sums.
constexpr int32_t LOW_PASS_LIMIT = 1 << 20;
// The counter addresses the whole RAM area, and no more.
constexpr uint32_t DMA_ADDRESS_LIMIT = RAM_AREA_SIZE - 1;
// Before version 4 a stereo sample at the starting volumes spanned -128 x 512
// to 127 x 512; now a sample lies within -128 x 128 to 127 x 128.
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

constexpr bool even(int64_t v) { return !(v & 1); }
bool dma_rate(int64_t v) {
    return std::find(std::begin(g_dmaSoundPeriods), std::end(g_dmaSoundPeriods), v) != std::end(g_dmaSoundPeriods);
}
constexpr bool microwire_volume(int64_t v) { return (v >= 0 && v <= 128) || v == 256; }

void capture(SoundState& s) {
    s.ymSelect = g_ymSelect;
    std::memcpy(s.ymRegs, g_ymRegs, sizeof s.ymRegs);
    s.ymLogCount = uint32_t(std::clamp<ptrdiff_t>(g_ymLogWrite - g_ymWriteLog, 0, REGISTER_LOG_ROOM));
    std::copy(g_ymWriteLog, g_ymWriteLog + s.ymLogCount, s.ymLog);
    s.ymCarryMask = g_ymCarryMask;
    std::memcpy(s.ymCarryValue, g_ymCarryValue, sizeof s.ymCarryValue);
    std::copy(std::begin(g_lowPassHistory), std::end(g_lowPassHistory), s.lowPassHistory);
    std::copy(g_dmaSoundRegs.begin(), g_dmaSoundRegs.end(), s.dmaRegs);
    s.dmaAddress = g_dmaSoundAddress;
    s.dmaPeriod = g_dmaSoundPeriod;
    s.dmaPhase = g_dmaSoundPhase;
    s.dmaPosition = g_dmaSoundPosition;
    std::copy(std::begin(g_microwireVolume), std::end(g_microwireVolume), s.microwireVolume);
    s.dmaSampleCount = uint32_t(std::clamp(g_dmaSoundSampleCount, 0, DMA_SOUND_MAX_SAMPLES));
    std::copy(g_dmaSoundSamples, g_dmaSoundSamples + s.dmaSampleCount, s.dmaSamples);
    // Only the records the player has not replayed: those before the reader
    // are in its state already.
    s.dmaLogReadTime = g_dmaSoundLogReadTime;
    s.dmaLogCount = uint32_t(std::clamp<ptrdiff_t>(g_dmaSoundLogWrite - g_dmaSoundLogRead, 0, REGISTER_LOG_ROOM));
    std::copy(g_dmaSoundLogRead, g_dmaSoundLogRead + s.dmaLogCount, s.dmaLog);
    s.dmaFrameEnd = g_dmaSoundFrameEnd;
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
    g_dmaSoundAddress = s.dmaAddress;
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
    g_dmaSoundFrameEnd = s.dmaFrameEnd;
    // The sound-active signal follows from the player; whatever the MFP's
    // chunk held for GPIP 7 (older ones, the monitor alone) gives way.
    dmasnd_restore_lines();
}

// The cells: what a save captures and writes, or what a load has read and
// checked, until the commit applies it.
SoundState g_sound;
YmState g_ymCells;

// The chunk's version 6 holds the generator in its version 4.
constexpr uint32_t NOISE_FLAG_FROM = 6;
constexpr auto YM_FIELDS = ym_state_fields(g_ymCells, NOISE_FLAG_FROM);
constexpr SnapLayout YM_PART(YM_FIELDS.data(), uint32_t(YM_FIELDS.size()));

constexpr const char* ADDRESS = "a DMA sound address is not one its counter holds";
constexpr const char* PLAYER = "the DMA sound player stands outside a frame";
constexpr SnapField SOUND_FIELDS[] = {
    snap_cell(g_ymCells.version).range(1, YM_STATE_VERSION, SNAP_UNKNOWN_VERSION, SNAP_LATER_VERSION),
    snap_part(YM_PART),
    snap_cell(g_sound.ymSelect).since(2).range(0, 0xFF, "the YM2149's register select holds more than a byte"),
    snap_bytes(g_sound.ymRegs).since(2),
    snap_list(g_sound.ymLogCount, g_sound.ymLog, "the YM2149's log holds more records than it has room for").since(2),
    snap_cell(g_sound.ymCarryMask).since(2).range(0, 0xFFFF, "the YM2149's log holds a record no write makes"),
    snap_bytes(g_sound.ymCarryValue).since(2),
    snap_cell(g_sound.lowPassHistory)
        .since(2)
        .range(-LOW_PASS_LIMIT, LOW_PASS_LIMIT, "the low-pass filter's history lies outside the sound's range"),
    snap_bytes(g_sound.dmaRegs).since(2),
    snap_bytes(g_sound.dmaPlayRegs).since(2).until(5),
    snap_cell(g_sound.dmaAddress).since(2).range(0, DMA_ADDRESS_LIMIT, ADDRESS),
    snap_cell(g_sound.dmaStart).since(2).until(5).range(0, DMA_ADDRESS_LIMIT, ADDRESS).only(even, ADDRESS),
    snap_cell(g_sound.dmaEnd).since(2).until(5).range(0, DMA_ADDRESS_LIMIT, ADDRESS).only(even, ADDRESS),
    snap_cell(g_sound.dmaPeriod)
        .since(2)
        .only(dma_rate, "the DMA sound period is not one of its rates")
        .or_else(g_dmaSoundPeriods[3]),
    snap_cell(g_sound.dmaPhase).since(2).range(0, INT32_MAX, PLAYER),
    snap_cell(g_sound.dmaPosition).since(2).range(0, FRAME_CYCLE_LIMIT, PLAYER),
    // Once whether a frame had begun; the player runs in every frame now.
    snap_retired().since(2).written_as(1).range(0, 1, PLAYER),
    snap_cell(g_sound.microwireVolume)
        .since(2)
        .only(microwire_volume, "a microwire volume is not one a command sets")
        .or_else(MICROWIRE_0DB),
    snap_list(g_sound.dmaSampleCount, g_sound.dmaSamples, "the DMA sound holds more samples than a frame collects")
        .since(2),
    snap_cell(g_sound.dmaLogReadTime).since(2).range(0, INT32_MAX, "the DMA sound log holds a record no write makes"),
    snap_list(g_sound.dmaLogCount, g_sound.dmaLog, "the DMA sound log holds more records than it has room for")
        .since(2),
    snap_cell(g_sound.dmaFrameEnd).since(5).range(0, DMA_ADDRESS_LIMIT, ADDRESS).only(even, ADDRESS),
};

// The bytes of the image the player keeps: control, frame start and end,
// mode and the microwire mask.
constexpr int PLAYER_BYTES[] = {0x01, 0x03, 0x05, 0x07, 0x0F, 0x11, 0x13, 0x21, 0x24, 0x25};

void put_frame_address(uint8_t* image, int high, uint32_t address) {
    image[high] = uint8_t(address >> 16);
    image[high + 2] = uint8_t(address >> 8);
    image[high + 4] = uint8_t(address);
}

// Before version 6 the image held writes the player had not replayed yet,
// which the log still holds, and the player its registers apart: the image
// takes the player's, and its frame start and end, which a machine reset
// had set to 0 under the registers. The counter is the player's address.
void take_player_registers(SnapStage& stage) {
    uint8_t* image = stage.at(g_sound.dmaRegs);
    const uint8_t* player = stage.at(g_sound.dmaPlayRegs);
    for (int offset : PLAYER_BYTES) image[offset] = player[offset];
    put_frame_address(image, DMA_START_HIGH, stage.at(g_sound.dmaStart));
    put_frame_address(image, DMA_END_HIGH, stage.at(g_sound.dmaEnd));
    for (int offset : {0x09, 0x0B, 0x0D}) image[offset] = 0;
}

// A version-1 chunk held the generator's registers only: the register file a
// program reads back is theirs (port A as the floppy chunk, loaded before,
// set it), and DMA sound is as at power-on; the rest is its fields' defaults
// (empty logs, the low-pass at rest, no sound playing). Before version 4 the
// player's copy of the registers had no microwire mask, which it takes from
// the image, and a volume no command had set stood at 256, where they now
// start at 0 dB. Before version 5 the frame in progress had no end of its
// own: it is the registers'.
void sound_fixup(SnapStage& stage, uint32_t version) {
    if (version >= 6) return;
    if (version < 5) stage.at(g_sound.dmaFrameEnd) = stage.at(g_sound.dmaEnd);
    if (version == 1) {
        uint8_t(&regs)[16] = stage.at(g_sound.ymRegs);
        std::copy(std::begin(stage.at(g_ymCells.regs)), std::end(stage.at(g_ymCells.regs)), regs);
        regs[14] = g_ymRegs[14];
        const std::array<uint8_t, 256> dma = dmasnd_power_on_regs();
        std::copy(dma.begin(), dma.end(), stage.at(g_sound.dmaRegs));
        std::copy(dma.begin(), dma.end(), stage.at(g_sound.dmaPlayRegs));
    } else if (version < 4) {
        const uint8_t* image = stage.at(g_sound.dmaRegs);
        uint8_t* player = stage.at(g_sound.dmaPlayRegs);
        player[0x24] = image[0x24];
        player[0x25] = image[0x25];
        for (int32_t& volume : stage.at(g_sound.microwireVolume))
            if (volume == 256) volume = MICROWIRE_0DB;
    }
    take_player_registers(stage);
}

// Versions 1-3 hold the generator in their own version; versions 4 (the
// player's microwire mask) and 5 (the frame's own end) hold it in version 3,
// version 6 in version 4 (whether the noise period was written).
constexpr uint32_t ym_version_in(uint32_t chunkVersion) {
    return chunkVersion <= 3 ? chunkVersion : chunkVersion <= 5 ? 3 : 4;
}
static_assert(ym_version_in(SOUND_STATE_VERSION) == YM_STATE_VERSION);
static_assert(ym_version_in(NOISE_FLAG_FROM) == 4 && ym_version_in(NOISE_FLAG_FROM - 1) == 3);

// The player's bytes of the image hold only the bits a write stores; before
// version 6 the player's frame start and end were its registers' (or 0, as a
// machine reset set them).
const char* dma_registers_check(const SnapStage& stage, uint32_t version) {
    static constexpr struct {
        int offset;
        uint8_t bits;
    } STORED[] = {{0x01, 0x03}, {0x03, 0x3F}, {0x07, 0xFE}, {0x0F, 0x3F}, {0x13, 0xFE}, {0x21, 0x83}};
    const uint8_t* image = stage.at(g_sound.dmaRegs);
    for (const auto& r : STORED)
        if (image[r.offset] & ~r.bits) return "a DMA sound register holds bits no write stores";
    if (version >= 6) return nullptr;
    const uint8_t* player = stage.at(g_sound.dmaPlayRegs);
    for (const auto& [address, high] : {std::pair{stage.at(g_sound.dmaStart), DMA_START_HIGH},
                                        std::pair{stage.at(g_sound.dmaEnd), DMA_END_HIGH}})
        if (address != 0 && address != dmasnd_frame_address(player, high))
            return "a DMA sound frame address is not the one its registers hold";
    return nullptr;
}

// The generator's state is of the chunk's version; the logs hold records
// writes make, within a frame; the player stands within its period.
const char* sound_check(const SnapStage& stage, uint32_t version) {
    if (stage.at(g_ymCells.version) != ym_version_in(version))
        return "its YM2149 state is of another version than the chunk";
    if (version < 2) return nullptr;
    if (log_end(&stage.at(g_sound.ymLog[0]), stage.at(g_sound.ymLogCount), 0, ym_record_valid) < 0)
        return "the YM2149's log holds a record no write makes";
    if (stage.at(g_sound.dmaPhase) > stage.at(g_sound.dmaPeriod)) return PLAYER;
    if (const char* why = dma_registers_check(stage, version)) return why;
    const int32_t* samples = &stage.at(g_sound.dmaSamples[0]);
    for (uint32_t i = 0; i < stage.at(g_sound.dmaSampleCount); ++i)
        if (samples[i] < DMA_SAMPLE_LOW || samples[i] > DMA_SAMPLE_HIGH)
            return "a DMA sound sample lies outside what the player makes";
    if (log_end(&stage.at(g_sound.dmaLog[0]), stage.at(g_sound.dmaLogCount), stage.at(g_sound.dmaLogReadTime),
                dma_record_valid) < 0)
        return "the DMA sound log holds a record no write makes";
    return nullptr;
}

void sound_capture() {
    g_ym.GetState(g_ymCells);
    capture(g_sound);
}

constexpr SnapChunk SOUND_CHUNK{1, SOUND_STATE_VERSION, SnapLayout(SOUND_FIELDS, sound_fixup, sound_check), nullptr,
                                sound_capture};

}  // namespace

bool sound_save_state(SnapshotFile& file) { return snap_save(file, SOUND_CHUNK); }
bool sound_load_state(SnapshotFile& file) { return snap_load(file, SOUND_CHUNK); }

void sound_apply_state() {
    g_ym.SetState(g_ymCells);
    apply(g_sound);
}
