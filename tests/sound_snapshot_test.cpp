// The sound in snapshots: a machine saved at a frame end (or at a debugger
// stop inside a frame) and loaded into a freshly reset one sounds on sample for
// sample as the run that never stopped, and a program reads back the register
// file it wrote; payloads the sound cannot hold are refused and change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "debugger/debugger.h"
#include "floppy_test_support.h"
#include "headless_boot.h"
#include "machine/machine_chunks.h"
#include "machine/scheduler.h"
#include "machine/snapshot.h"
#include "snapshot_scratch.h"
#include "sound_dma_machine.h"
#include "sound/sound.h"
#include "sound/ym2149.h"

namespace {

using floppy_test::TempDir;
using Samples = std::vector<int16_t>;

constexpr uint32_t YM_SELECT = 0xFF8800;
constexpr uint32_t YM_DATA = 0xFF8802;

// The select and the 16 registers, as a program reads them at $FF8800; the
// select is put back.
struct RegisterFile {
    uint32_t select;
    uint8_t regs[16];
    bool operator==(const RegisterFile& o) const {
        return select == o.select && std::memcmp(regs, o.regs, sizeof regs) == 0;
    }
};
RegisterFile read_register_file() {
    RegisterFile f{};
    f.select = ym_read_select(YM_DATA, nullptr, 0);
    for (uint32_t r = 0; r < 16; ++r) {
        ym_write_select(YM_SELECT, r, nullptr, 0);
        f.regs[r] = uint8_t(ym_read_data(YM_SELECT, nullptr, 0));
    }
    ym_write_select(YM_SELECT, f.select, nullptr, 0);
    return f;
}
std::string describe(const RegisterFile& f) {
    std::string s = "select " + std::to_string(f.select) + ":";
    for (uint8_t r : f.regs) s += " " + std::to_string(r);
    return s;
}

Samples one_frame() {
    headless_run_frames(1);
    return {g_soundOutput, g_soundOutput + g_soundOutputCount};
}

// What a new process holds before its first frame, and more: nothing of it
// may leak into a loaded machine's sound.
void stir_sound_state() {
    for (uint32_t& p : g_ym.tonePhase) p = 0x12345678;
    g_ym.envelopePhase = 0x0BADF00D;
    g_ym.noiseShift = 0x1ACE;
    g_ym.noiseStep = g_ym.NoiseStep(9);  // a noise some program set going
    g_ym.couplingLevel = -20000 * 32768;
    g_lowPassHistory[0] = 12345;
    g_lowPassHistory[1] = -4321;
    g_microwireVolume[0] = g_microwireVolume[1] = 256;
    g_dmaSoundAddress = 0x2000;
}

class SoundSnapshot : public ::testing::Test {
protected:
    void SetUp() override { g_ymSound = g_bDacSound = g_bLowPass = 1; }
    void TearDown() override {
        dma_sound_machine_stop();
        g_ymSound = saved[0];
        g_bDacSound = saved[1];
        g_bLowPass = saved[2];
    }
    // A save point: after `frame` whole frames, or inside the next one at
    // `cycle` (a debugger stop).
    struct SavePoint {
        int frame;
        int32_t cycle;  // 0: at the frame end
    };
    struct Saved {
        std::string path;
        RegisterFile regs;
        size_t firstFrame;  // the reference frame the loaded run makes first
    };

    // The uninterrupted run: `frames` frames of output, with a snapshot at
    // each point on the way.
    std::vector<Samples> reference(const char* program, uint32_t machine, const std::vector<SavePoint>& points,
                                   int frames, std::vector<Saved>& saved) {
        std::vector<Samples> out;
        EXPECT_NO_FATAL_FAILURE(headless_boot(program, machine));
        for (const SavePoint& p : points) {
            while (int(out.size()) < p.frame) out.push_back(one_frame());
            if (p.cycle > 0) {
                g_cycleBreak = p.cycle;
                machine_set_state(STATE_DEBUG_RUNNING);
                for (int i = 0; i < 200000 && g_emulationState == STATE_DEBUG_RUNNING; ++i) machine_step();
                EXPECT_EQ(g_emulationState, STATE_UI) << "the cycle break stopped the run";
                stopped.push_back({g_dmaSoundLogWrite - g_dmaSoundLogRead, g_dmaSoundSampleCount,
                                   g_ymLogWrite - g_ymWriteLog});
            }
            Saved s{dir.file("point" + std::to_string(saved.size()) + ".Orvex"), read_register_file(), out.size()};
            EXPECT_TRUE(g_snapshot.SaveOrLoad(s.path.c_str(), false)) << g_snapshot.LastError();
            saved.push_back(s);
            machine_set_state(STATE_RUNNING);
        }
        while (int(out.size()) < frames) out.push_back(one_frame());
        headless_shutdown();
        return out;
    }

    // Each snapshot loaded into a machine just powered on (reset, as the
    // window starts), then run to the reference's end.
    void expect_loads_sound_on(const char* program, uint32_t machine, const std::vector<Samples>& ref,
                               const std::vector<Saved>& saved) {
        for (const Saved& s : saved) {
            SCOPED_TRACE(s.path);
            ASSERT_NO_FATAL_FAILURE(headless_boot(program, machine));
            stir_sound_state();
            ASSERT_TRUE(g_snapshot.SaveOrLoad(s.path.c_str(), true)) << g_snapshot.LastError();
            const RegisterFile regs = read_register_file();
            EXPECT_TRUE(regs == s.regs) << "read back " << describe(regs) << ", saved " << describe(s.regs);
            for (size_t f = s.firstFrame; f < ref.size(); ++f) {
                const Samples got = one_frame();
                ASSERT_EQ(got.size(), ref[f].size()) << "frame " << f;
                const auto miss = std::mismatch(got.begin(), got.end(), ref[f].begin());
                ASSERT_TRUE(miss.first == got.end())
                    << "frame " << f << " sample " << (miss.first - got.begin()) << ": " << *miss.first
                    << ", the uninterrupted run " << *miss.second;
            }
            headless_shutdown();
        }
    }

    struct Stop {
        ptrdiff_t dmaUnread;
        int32_t dmaSamples;
        ptrdiff_t ymRecords;
    };
    std::vector<Stop> stopped;
    TempDir dir;
    int32_t saved[3] = {g_ymSound, g_bDacSound, g_bLowPass};
};

// A program that sets the YM once and idles: after every load its tones,
// noise and envelope go on where they were, and the register file it reads
// back holds what it wrote, the ports included; the reset a new machine
// starts with is not replayed over them.
TEST_F(SoundSnapshot, AToneSetOnceSoundsOnAfterEveryLoad) {
    std::vector<Saved> saved;
    const std::vector<Samples> ref =
        reference("sound_ym_once.rom", MACHINE_STFM, {{1, 0}, {2, 0}, {7, 0}, {15, 0}}, 20, saved);
    ASSERT_EQ(saved.size(), 4u);
    EXPECT_EQ(saved[0].regs.regs[7], 0xEC);
    EXPECT_EQ(saved[0].regs.regs[15], 0x5A);
    EXPECT_EQ(saved[0].regs.select, 15u);
    EXPECT_NE(ref[10], ref[11]) << "the sound moves on from frame to frame";
    expect_loads_sound_on("sound_ym_once.rom", MACHINE_STFM, ref, saved);
}

// A program started without a TOS that never writes the noise period: the
// noise mixed into its tone holds, before the save and after every load, so
// the tone sounds alone as in the run that never stopped.
TEST_F(SoundSnapshot, ANoiseWhosePeriodWasNeverWrittenHoldsAfterEveryLoad) {
    // The generator as a process starts it: a machine reset keeps the
    // periods an earlier test's program wrote.
    g_ym.noiseStep = 0;
    std::vector<Saved> saved;
    const std::vector<Samples> ref =
        reference("sound_ym_noise_held.rom", MACHINE_STFM, {{1, 0}, {4, 0}, {6, 51234}, {9, 0}}, 14, saved);
    ASSERT_EQ(saved.size(), 4u);
    EXPECT_EQ(g_ym.noiseStep, 0u) << "the program's noise never ran";
    EXPECT_NE(ref[10], ref[11]) << "the tone moves on from frame to frame";
    expect_loads_sound_on("sound_ym_noise_held.rom", MACHINE_STFM, ref, saved);
}

// A looping DMA sample on the STE, with YM volume writes on the way: loaded
// at a frame end or at a debugger stop inside a frame, the mix goes on with
// the same samples, the writes no player had taken yet and the DMA samples
// already collected included.
TEST_F(SoundSnapshot, ALoopingDmaSampleSoundsOnAfterEveryLoad) {
    std::vector<Saved> saved;
    const std::vector<Samples> ref = reference("sound_dma_loop.rom", MACHINE_STE,
                                               {{1, 0}, {3, 0}, {6, 0}, {8, 93001}, {11, 0}}, 16, saved);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_GT(stopped[0].dmaUnread, 0) << "a write the DMA player has not taken";
    EXPECT_GT(stopped[0].dmaSamples, 0) << "DMA samples collected in the frame";
    EXPECT_GT(stopped[0].ymRecords, 0) << "a YM write the generator has not heard";
    int32_t loudest = 0;
    for (int16_t v : ref[12]) loudest = std::max(loudest, std::abs(int32_t(v)));
    EXPECT_GT(loudest, 4000) << "the DMA sample plays";
    expect_loads_sound_on("sound_dma_loop.rom", MACHINE_STE, ref, saved);
}

// ---- the payload ----------------------------------------------------------------

// Byte offsets in a version-6 SND! payload whose YM log, DMA samples and DMA
// log are empty.
enum : int {
    YM_VERSION = 4,
    NOISE_SHIFT = 38,
    COUPLING = 58,
    NOISE_WRITTEN = 62,
    YM_SELECT_AT = 66,
    YM_LOG_COUNT = 86,
    CARRY_MASK = 90,
    LOW_PASS = 110,
    DMA_IMAGE = 118,
    DMA_ADDRESS = 374,
    DMA_PERIOD = 378,
    DMA_PHASE = 382,
    DMA_POSITION = 386,
    DMA_STARTED = 390,
    MICROWIRE = 394,
    DMA_SAMPLES = 402,
    DMA_READ_TIME = 406,
    DMA_LOG_COUNT = 410,
    DMA_FRAME_END = 414,
    PAYLOAD_BYTES = 418,
};
// Versions 3-5 hold the generator without the noise's flag, the player's
// registers apart, before the address, and its frame start and end after it;
// versions 3 and 4 lack the frame's end (the last 4 bytes), version 2 also
// the coupling's 4 bytes.
enum : int {
    OLD_IMAGE = DMA_IMAGE - 4,
    OLD_PLAYER_REGS = OLD_IMAGE + 256,
    OLD_ADDRESS = OLD_PLAYER_REGS + 256,
    OLD_START = OLD_ADDRESS + 4,
    OLD_END = OLD_START + 4,
};
// Where a field of version 6 lies in a payload of versions 3-5.
constexpr int old_offset(int at) {
    return at < NOISE_WRITTEN ? at : at < DMA_ADDRESS ? at - 4 : at == DMA_ADDRESS ? OLD_ADDRESS : at + 260;
}

class SoundChunk : public ::testing::Test, protected SnapshotScratch {
protected:
    void SetUp() override {
        ASSERT_TRUE(memory_allocate());
        sound_at_rest();
        g_ymSelect = 3;
        for (int r = 0; r < 16; ++r) g_ymRegs[r] = uint8_t(0x10 + r);
        ASSERT_TRUE(machine_save_chunk_snd(file_));
        rewind_for_load();
        good.resize(size_t(file_.limit));
        ASSERT_EQ(std::fread(good.data(), 1, good.size(), file_.f), good.size());
        ASSERT_EQ(good.size(), size_t(PAYLOAD_BYTES));
    }
    void TearDown() override { sound_at_rest(); }
    // The sound chips as switched on, their logs empty.
    static void sound_at_rest() {
        ym_drop_log();
        dma_sound_player_reset();
        g_ym.PowerOn();
    }
    // Loads `payload` as the SND! chunk; the commit runs when the snapshot
    // would take it: the load refused nothing and read the payload whole.
    bool load(const std::vector<uint8_t>& payload) {
        std::rewind(file_.f);
        if (!payload.empty()) std::fwrite(payload.data(), 1, payload.size(), file_.f);
        std::fflush(file_.f);
        file_.limit = long(payload.size());
        std::rewind(file_.f);
        file_.error = false;
        file_.why = nullptr;
        const bool ok = machine_load_chunk_snd(file_);
        read = std::ftell(file_.f);
        cutShort = file_.error;
        if (!ok || file_.error || read != file_.limit) return false;
        machine_commit_chunk_snd();
        return true;
    }
    static void put(std::vector<uint8_t>& p, int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[size_t(at + i)] = uint8_t(v >> (8 * i));
    }
    // The good payload as an older version (2-5) wrote it: the player's
    // registers as the image, its frame start and end 0, as a reset left them.
    std::vector<uint8_t> older(uint32_t version) const {
        std::vector<uint8_t> p(good.begin(), good.begin() + (version >= 5 ? PAYLOAD_BYTES : DMA_FRAME_END));
        p.insert(p.begin() + DMA_ADDRESS + 4, 8, 0);
        p.insert(p.begin() + DMA_ADDRESS, good.begin() + DMA_IMAGE, good.begin() + DMA_IMAGE + 256);
        p.erase(p.begin() + NOISE_WRITTEN, p.begin() + NOISE_WRITTEN + 4);
        put(p, 0, version);
        put(p, YM_VERSION, 3);
        if (version < 3) {
            p.erase(p.begin() + COUPLING, p.begin() + COUPLING + 4);
            put(p, YM_VERSION, version);
        }
        return p;
    }
    static void put_frame_address(std::vector<uint8_t>& p, int image, int high, uint32_t address) {
        p[size_t(image + high)] = uint8_t(address >> 16);
        p[size_t(image + high + 2)] = uint8_t(address >> 8);
        p[size_t(image + high + 4)] = uint8_t(address);
    }
    std::vector<uint8_t> good;
    long read = 0;          // bytes the last load took
    bool cutShort = false;  // it ran past the payload's end
};

// What no save of ours holds is refused with its reason, and the sound stays
// as it was.
TEST_F(SoundChunk, PayloadsTheSoundCannotHoldAreRefused) {
    const PayloadFault cases[] = {
        {"chunk version 7", 0, 7, "it is of a later version than this program reads"},
        {"chunk version 0", 0, 0, "its version is not one this program knows"},
        {"generator of version 1 in a chunk of version 6", YM_VERSION, 1,
         "its YM2149 state is of another version than the chunk"},
        {"generator of version 2 in a chunk of version 6", YM_VERSION, 2,
         "its YM2149 state is of another version than the chunk"},
        {"generator of version 9", YM_VERSION, 9, "it is of a later version than this program reads"},
        {"generator of version 0", YM_VERSION, 0, "its version is not one this program knows"},
        {"empty noise register", NOISE_SHIFT, 0, "its YM2149 state is not one the chip can reach"},
        {"noise period written twice", NOISE_WRITTEN, 2, "its YM2149 state is not one the chip can reach"},
        {"coupling above the levels", COUPLING, 1, "its YM2149 state is not one the chip can reach"},
        {"select past a byte", YM_SELECT_AT, 0x100, "the YM2149's register select holds more than a byte"},
        {"YM log past its room", YM_LOG_COUNT, REGISTER_LOG_ROOM + 1,
         "the YM2149's log holds more records than it has room for"},
        {"carry past 16 registers", CARRY_MASK, 0x10000, "the YM2149's log holds a record no write makes"},
        {"low-pass history", LOW_PASS, 0x7FFFFFFF, "the low-pass filter's history lies outside the sound's range"},
        {"address past 22 bits", DMA_ADDRESS, 0x400000, "a DMA sound address is not one its counter holds"},
        {"control bits no write stores", DMA_IMAGE + 0x01, 0x04, "a DMA sound register holds bits no write stores"},
        {"frame start past 22 bits", DMA_IMAGE + 0x03, 0x40, "a DMA sound register holds bits no write stores"},
        {"odd frame end in the registers", DMA_IMAGE + 0x13, 0x01, "a DMA sound register holds bits no write stores"},
        {"mode bits no write stores", DMA_IMAGE + 0x21, 0x04, "a DMA sound register holds bits no write stores"},
        {"period 0", DMA_PERIOD, 0, "the DMA sound period is not one of its rates"},
        {"period 1227", DMA_PERIOD, 1227, "the DMA sound period is not one of its rates"},
        {"phase past the period (rate 0's, as after a reset)", DMA_PHASE, uint32_t(g_dmaSoundPeriods[0] + 1),
         "the DMA sound player stands outside a frame"},
        {"negative position", DMA_POSITION, 0xFFFFFFFF, "the DMA sound player stands outside a frame"},
        {"frame flag 2", DMA_STARTED, 2, "the DMA sound player stands outside a frame"},
        {"microwire volume 200", MICROWIRE, 200, "a microwire volume is not one a command sets"},
        {"samples past a frame", DMA_SAMPLES, DMA_SOUND_MAX_SAMPLES + 1,
         "the DMA sound holds more samples than a frame collects"},
        {"negative read time", DMA_READ_TIME, 0x80000000, "the DMA sound log holds a record no write makes"},
        {"DMA log past its room", DMA_LOG_COUNT, REGISTER_LOG_ROOM + 1,
         "the DMA sound log holds more records than it has room for"},
        {"odd frame end", DMA_FRAME_END, 0x20001, "a DMA sound address is not one its counter holds"},
        {"frame end outside the RAM", DMA_FRAME_END, RAM_AREA_SIZE, "a DMA sound address is not one its counter holds"},
    };
    ASSERT_TRUE(load(good));
    for (const PayloadFault& c : cases) {
        g_ymSelect = 9;
        g_dmaSoundAddress = 0x1234;
        g_ym.noiseShift = 0x777;
        std::vector<uint8_t> p = good;
        put(p, c.index, c.value);
        EXPECT_FALSE(load(p)) << c.name;
        EXPECT_STREQ(file_.why, c.reason) << c.name;
        EXPECT_EQ(g_ymSelect, 9u) << c.name << ": nothing changed";
        EXPECT_EQ(g_dmaSoundAddress, 0x1234u) << c.name;
        EXPECT_EQ(g_ym.noiseShift, 0x777u) << c.name;
    }
}

// A load reads exactly its version's layout: one cut short runs past the
// payload's end, and one with bytes after it is left with them unread, which
// the snapshot refuses; a record no write makes, found by its count, is
// refused by the load.
TEST_F(SoundChunk, APayloadIsExactlyItsVersionsLayout) {
    enum Refusal { CUT_SHORT, BYTES_LEFT, VALUE };
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        Refusal refusal;
        const char* reason = nullptr;  // of a refused value
        long layout = 0;               // the bytes the load takes when some are left
    };
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    std::vector<uint8_t> oneRecord = good;  // a count of one with no record after it
    put(oneRecord, YM_LOG_COUNT, 1);
    std::vector<uint8_t> badRecord = good;  // one YM record of register 16
    put(badRecord, YM_LOG_COUNT, 1);
    const uint8_t record[12] = {0, 0, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0};
    badRecord.insert(badRecord.begin() + YM_LOG_COUNT + 4, record, record + 12);
    std::vector<uint8_t> v1 = {1, 0, 0, 0, 1, 0, 0, 0};  // chunk 1, generator 1
    v1.resize(22, 0);
    std::vector<uint8_t> v1Longer = v1;
    v1Longer.push_back(0);
    const Case cases[] = {
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 1), CUT_SHORT},
        {"generator only", std::vector<uint8_t>(good.begin(), good.begin() + YM_SELECT_AT), CUT_SHORT},
        {"a byte more", longer, BYTES_LEFT, nullptr, PAYLOAD_BYTES},
        {"a record counted, not there", oneRecord, CUT_SHORT},
        {"a YM record of register 16", badRecord, VALUE, "the YM2149's log holds a record no write makes"},
        {"version 1 with a byte more", v1Longer, BYTES_LEFT, nullptr, 22},
        {"version 1 cut short", std::vector<uint8_t>(v1.begin(), v1.end() - 1), CUT_SHORT},
    };
    for (const Case& c : cases) {
        g_ymSelect = 9;
        g_ym.noiseShift = 0x777;
        EXPECT_FALSE(load(c.payload)) << c.name;
        EXPECT_EQ(cutShort, c.refusal == CUT_SHORT) << c.name;
        EXPECT_STREQ(file_.why, c.reason) << c.name;
        if (c.refusal == BYTES_LEFT) {
            EXPECT_EQ(read, c.layout) << c.name << ": the load stops at its layout";
        }
        EXPECT_EQ(g_ymSelect, 9u) << c.name;
        EXPECT_EQ(g_ym.noiseShift, 0x777u) << c.name;
    }
    EXPECT_TRUE(load(v1)) << (file_.why ? file_.why : "");
}

// A chunk of version 2 (no output coupling) loads with everything it holds,
// and the coupling at rest on the generator's sound: a held level is silence
// from the first sample on.
TEST_F(SoundChunk, AVersion2ChunkLoadsWithTheCouplingAtRest) {
    std::vector<uint8_t> v2 = older(2);
    v2[8 + 7] = 0x3F;  // the generator's mixer: all off
    v2[8 + 8] = 0x0C;  // channel A at level 12
    g_ym.couplingLevel = -100 * 32768;
    ASSERT_TRUE(load(v2)) << (file_.why ? file_.why : "");
    EXPECT_EQ(g_ymSelect, 3u) << "the register select it holds";
    EXPECT_EQ(g_ym.couplingLevel, (g_ymVolumeTable[12] + 2 * g_ymVolumeTable[0] - 32768) * 32768);
    ym_close_log();
    std::vector<int32_t> out(FRAME_SAMPLES);
    g_ym.Render(g_ymWriteLog, out.data(), FRAME_SAMPLES);
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), 0);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0);
}

// A chunk of version 3 knew no microwire mask in the player's registers: the
// player takes the image's, so a program that set its mask before the save
// goes on with it, and volumes no command had set (256 then) start at 0 dB.
TEST_F(SoundChunk, AVersion3ChunkTakesTheMaskFromTheImage) {
    std::vector<uint8_t> v3 = older(3);
    v3[OLD_IMAGE + 0x24] = 0x0F;
    v3[OLD_IMAGE + 0x25] = 0xFE;
    v3[OLD_PLAYER_REGS + 0x24] = 0;
    v3[OLD_PLAYER_REGS + 0x25] = 0;
    put(v3, old_offset(MICROWIRE), 256);
    put(v3, old_offset(MICROWIRE) + 4, 40);
    ASSERT_TRUE(load(v3)) << (file_.why ? file_.why : "");
    EXPECT_EQ(g_microwireVolume[0], MICROWIRE_0DB);
    EXPECT_EQ(g_microwireVolume[1], 40) << "a volume a command set stays";
    dmasnd_write_register_word(0xFF8922, 0x0514 << 1, nullptr, 100);  // right 20, a TOS's
    dmasnd_catch_up(200);
    EXPECT_EQ(g_microwireVolume[1], MICROWIRE_0DB) << "decoded through the mask $0FFE";

    // Version 4 holds the player's own mask, which a program reads back.
    std::vector<uint8_t> v4 = older(4);
    v4[OLD_IMAGE + 0x25] = 0xFF;
    ASSERT_TRUE(load(v4)) << (file_.why ? file_.why : "");
    dmasnd_write_register_word(0xFF8922, 0x0514, nullptr, 100);
    dmasnd_catch_up(200);
    EXPECT_EQ(g_microwireVolume[1], int32_t(le32(good, MICROWIRE + 4))) << "the player's mask is 0: no command";
    EXPECT_EQ(dmasnd_read_register_word(0xFF8924, nullptr, 300), 0u);
}

// The frame in progress keeps the end it took, which a program may have
// written over for the next frame; a chunk of version 4 knew none of its
// own, and its frame takes the registers' end.
TEST_F(SoundChunk, TheFrameInProgressKeepsItsEnd) {
    std::vector<uint8_t> v6 = good;
    put_frame_address(v6, DMA_IMAGE, DMA_START_HIGH, 0x20000);
    put_frame_address(v6, DMA_IMAGE, DMA_END_HIGH, 0x20400);
    put(v6, DMA_FRAME_END, 0x10100);
    ASSERT_TRUE(load(v6)) << (file_.why ? file_.why : "");
    EXPECT_EQ(dmasnd_frame_address(g_dmaSoundRegs.data(), DMA_START_HIGH), 0x20000u);
    EXPECT_EQ(dmasnd_frame_address(g_dmaSoundRegs.data(), DMA_END_HIGH), 0x20400u);
    EXPECT_EQ(g_dmaSoundFrameEnd, 0x10100u);

    std::vector<uint8_t> v4 = older(4);
    put_frame_address(v4, OLD_PLAYER_REGS, DMA_START_HIGH, 0x30000);
    put_frame_address(v4, OLD_PLAYER_REGS, DMA_END_HIGH, 0x30200);
    put(v4, OLD_START, 0x30000);
    put(v4, OLD_END, 0x30200);
    ASSERT_TRUE(load(v4)) << (file_.why ? file_.why : "");
    EXPECT_EQ(g_dmaSoundFrameEnd, 0x30200u);
}

// Before version 6 the player kept its registers, and its frame start and
// end, apart from the image, which also held writes the player had not taken
// yet: the loaded registers are the player's, with the start and end it
// played by (0 after a machine reset, whatever the registers held), and a
// copy that is none of these cannot come from a running machine.
TEST_F(SoundChunk, AnOlderChunkTakesThePlayersRegisters) {
    const struct {
        const char* name;
        uint32_t registersStart, start;  // the player's registers, and its own start
        uint32_t loaded;                 // the start the registers then hold, or 1: refused
    } cases[] = {
        {"the start its registers hold", 0x12340, 0x12340, 0x12340},
        {"a reset's start of 0", 0x12340, 0, 0},
        {"another start", 0x12340, 0x22340, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> v5 = older(5);
        put_frame_address(v5, OLD_IMAGE, DMA_START_HIGH, 0x3F000);  // a write still in the log
        v5[OLD_IMAGE + 0x21] = 0x81;
        put_frame_address(v5, OLD_PLAYER_REGS, DMA_START_HIGH, c.registersStart);
        v5[OLD_PLAYER_REGS + 0x21] = 0x02;
        put(v5, OLD_START, c.start);
        if (c.loaded == 1) {
            EXPECT_FALSE(load(v5));
            EXPECT_STREQ(file_.why, "a DMA sound frame address is not the one its registers hold");
            continue;
        }
        ASSERT_TRUE(load(v5)) << (file_.why ? file_.why : "");
        EXPECT_EQ(dmasnd_frame_address(g_dmaSoundRegs.data(), DMA_START_HIGH), c.loaded);
        EXPECT_EQ(dmasnd_read_register_word(0xFF8920, nullptr, 0) & 0xFF, 0x02u) << "the player's mode";
    }
}

// A chunk of version 1 (the generator's registers) sets the generator and
// the register file a program reads back from them; the writes and the reset
// logged by the machine before the load are dropped: the reset a new machine
// starts with no longer silences it.
TEST_F(SoundChunk, AnOlderChunkSetsTheGeneratorAndDropsTheLog) {
    std::vector<uint8_t> v1 = {1, 0, 0, 0, 1, 0, 0, 0};
    const uint8_t regs[14] = {0x1C, 0x01, 0, 0, 0, 0, 0, 0x3E, 0x0F, 0, 0, 0, 0, 0};
    v1.insert(v1.end(), regs, regs + 14);
    ASSERT_TRUE(ym_log_reset(100));
    ym_write_select(YM_SELECT, 8, nullptr, 200);
    ym_write_data(YM_DATA, 3, nullptr, 200);
    g_ym.resetRequested = true;  // a reset that found the log full
    ASSERT_TRUE(load(v1)) << (file_.why ? file_.why : "");
    EXPECT_EQ(g_ymRegs[8], 0x0F) << "the register file is the generator's";
    EXPECT_EQ(g_ymRegs[0], 0x1C);
    EXPECT_EQ(g_ymSelect, 0u);
    ym_close_log();
    std::vector<int32_t> out(FRAME_SAMPLES);
    g_ym.Render(g_ymWriteLog, out.data(), FRAME_SAMPLES);
    EXPECT_EQ(g_ym.regs[7], 0x3E);
    EXPECT_EQ(g_ym.regs[8], 0x0F);
    EXPECT_FALSE(g_ym.resetRequested);
}

}  // namespace
