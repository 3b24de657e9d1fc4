// The sound recorder: WAV files with their header and samples, YM6 files with
// their header fields and register planes, waiting for the chip to sound,
// file naming, and the failures (no folder, no memory, a full disk, the size
// limit) that must never leave a file that looks finished.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "machine/output_file.h"
#include "media/media.h"
#include "media/wav_file.h"
#include "media_test_support.h"
#include "sound/ym2149.h"

namespace {

using media_test::be16;
using media_test::be32;
using media_test::Bytes;
using media_test::le16;
using media_test::le32;
using media_test::read_file;
using media_test::WorkingFolder;

// Drives the recorder with made-up sound and chip registers, then reads the saved files back byte
// by byte with its own checks instead of the recorder's code. Each fixture test starts with an
// empty "sound" folder and a fresh chip. A recorder built without a chip writes WAV, and one given
// a chip writes YM6. Frames go in through AddFrame, and Finish or the destructor turns them into a
// file under its final name. The failure tests swap the allocator or the open file handle
// underneath a live recorder. FRAME is the number of samples handed over per call.
constexpr int FRAME = 881;

// One ramp runs on across frames, so a lost, repeated or swapped frame shows up as a wrong value.
// Frame 0 ends at 880 * 37 - 30000 = 2560 and frame 1 starts at 881 * 37 - 30000 = 2597. The cast
// wraps to 16 bits: sample 1696 is 32752 and sample 1697 becomes -32747, so both signs are
// covered.
std::vector<int16_t> frame_samples(int frame) {
    std::vector<int16_t> s(FRAME);
    for (int i = 0; i < FRAME; ++i) s[size_t(i)] = int16_t((frame * FRAME + i) * 37 - 30000);
    return s;
}

// Recorders are locals of the test bodies, so they are destroyed before the fixture's members.
// That keeps m_chip alive for as long as a recorder holds its address.
class MediaRecorder : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so nothing is recorded without
        // a working folder.
        ASSERT_TRUE(m_folder.ok());
        m_folder.make("sound");
    }
    // The allocation hook is a global, so a test that replaces it would otherwise make later tests
    // fail. TearDown also runs after a failed ASSERT.
    void TearDown() override { g_recorderRealloc = std::realloc; }

    std::vector<std::string> sound_files() const { return m_folder.list("sound"); }

    WorkingFolder m_folder;
    CYm2149 m_chip{YM_CPU_CLOCK, YM_CLOCK_DIVIDER, YM_OUTPUT_RATE};
};

// Checks the 44-byte header of a mono 16-bit PCM file at 44100 Hz against the number of sample
// bytes. The ASSERT on the size guards the reads below it, but it returns only from this helper
// and the calling test goes on.
void expect_wav_header(const Bytes& f, uint32_t dataBytes) {
    ASSERT_GE(f.size(), 44u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
    // The RIFF size leaves out its own eight leading bytes: 44 - 8 = 36, plus the data.
    EXPECT_EQ(le32(f, 4), dataBytes + 36);
    EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(f, 16), 16u);
    EXPECT_EQ(le16(f, 20), 1u);
    EXPECT_EQ(le16(f, 22), 1u);
    EXPECT_EQ(le32(f, 24), 44100u);
    // Bytes per second: 44100 samples of 2 bytes on one channel.
    EXPECT_EQ(le32(f, 28), 88200u);
    EXPECT_EQ(le16(f, 32), 2u);
    EXPECT_EQ(le16(f, 34), 16u);
    EXPECT_EQ(std::string(f.begin() + 36, f.begin() + 40), "data");
    EXPECT_EQ(le32(f, 40), dataBytes);
    EXPECT_EQ(f.size(), 44u + dataBytes);
}

TEST_F(MediaRecorder, WavOfFiveHundredFrames) {
    auto rec = std::make_unique<CSoundRecorder>(nullptr, true);  // WAV starts at once, wait or not
    EXPECT_STREQ(rec->FileName(), "sound/song_000.wav");
    EXPECT_EQ(rec->state, RECORDER_RECORDING);
    for (int f = 0; f < 500; ++f) rec->AddFrame(frame_samples(f).data(), FRAME);
    // 500 * 881 samples, which is 881,000 bytes in the file.
    EXPECT_EQ(rec->samplesRecorded, 440500u);
    EXPECT_EQ(rec->lastSecond, 9);  // shown before the last frame's samples were counted
    const std::vector<std::string> during = sound_files();
    ASSERT_EQ(during.size(), 1u) << "nothing final while recording";
    EXPECT_TRUE(output_is_temporary_name(during[0].c_str(), "song_000.wav")) << during[0];
    // Destroying the recorder is what completes the file here, as Finish is not called. Only
    // afterwards may the final name exist.
    rec.reset();

    const Bytes f = read_file("sound/song_000.wav");
    // 881,036 = 0x0D718C, low byte first. The data size further on is 36 less, 0x0D7168. Spelling
    // out the bytes keeps this check independent of le32.
    const Bytes sizes = {0x8C, 0x71, 0x0D, 0x00};
    ASSERT_EQ(f.size(), 44u + 881000u);
    EXPECT_EQ(Bytes(f.begin() + 4, f.begin() + 8), sizes);
    EXPECT_EQ(Bytes(f.begin() + 40, f.begin() + 44), (Bytes{0x68, 0x71, 0x0D, 0x00}));
    expect_wav_header(f, 881000);
    for (int fr = 0; fr < 500; ++fr) {
        const std::vector<int16_t> s = frame_samples(fr);
        for (int i = 0; i < FRAME; ++i)
            ASSERT_EQ(int16_t(le16(f, 44 + 2 * size_t(fr * FRAME + i))), s[size_t(i)]) << fr << ":" << i;
    }
    EXPECT_TRUE(sound_files() == std::vector<std::string>{"song_000.wav"});
}

TEST_F(MediaRecorder, ProgressCountsWholeSecondsOfSound) {
    CSoundRecorder rec(&m_chip, false);
    const std::vector<int16_t> s(FRAME);
    // 65 seconds have passed when 2,866,500 samples were counted before a frame.
    for (int f = 0; f < 3254; ++f) rec.AddFrame(s.data(), FRAME);
    // The second is worked out before a frame is added. On call 3254 the count was 3253 * 881 =
    // 2,865,893, still short of 2,866,500.
    EXPECT_EQ(rec.lastSecond, 64);
    // This call starts from 3254 * 881 = 2,866,774 samples, so it is the first to see 65 full
    // seconds.
    rec.AddFrame(s.data(), FRAME);
    EXPECT_EQ(rec.lastSecond, 65);
}

// The decoded fields of a YM6 file. An empty error means that the whole layout was consistent;
// otherwise the planes may be missing and must not be indexed.
struct Ym6 {
    std::string error;
    uint32_t frames = 0, attributes = 0, drums = 0, clock = 0, rate = 0, loop = 0, extra = 0;
    std::string name, author, comment;
    std::vector<Bytes> planes;  // 16 planes of `frames` bytes
};

// Reads the big-endian fixed fields up to offset 34, then three zero-terminated strings, then the
// register planes and the end mark. It stops at the first mismatch and names it in error, so
// callers assert on error before they look at anything else.
Ym6 parse_ym6(const Bytes& f) {
    Ym6 y;
    if (f.size() < 34 || std::string(f.begin(), f.begin() + 12) != "YM6!LeOnArD!") {
        y.error = "tag";
        return y;
    }
    y.frames = be32(f, 12);
    y.attributes = be32(f, 16);
    y.drums = be16(f, 20);
    y.clock = be32(f, 22);
    y.rate = be16(f, 26);
    y.loop = be32(f, 28);
    y.extra = be16(f, 32);
    size_t p = 34;
    for (std::string* s : {&y.name, &y.author, &y.comment}) {
        while (p < f.size() && f[p]) s->push_back(char(f[p++]));
        // Running off the end means that the terminating zero is missing.
        if (p >= f.size()) {
            y.error = "string";
            return y;
        }
        ++p;
    }
    // The size must match exactly, four bytes being the end mark. This also keeps the plane
    // iterators below inside the file.
    if (f.size() != p + 16 * size_t(y.frames) + 4) {
        y.error = "size";
        return y;
    }
    // The data is stored register by register, not frame by frame: register r of frame f lies at p
    // + r * frames + f. With 40 frames, register 7 of frame 2 is 282 bytes past the start of the
    // planes.
    for (int r = 0; r < 16; ++r, p += y.frames) y.planes.emplace_back(f.begin() + long(p), f.begin() + long(p + y.frames));
    if (std::string(f.begin() + long(p), f.end()) != "End!") y.error = "end";
    return y;
}

TEST_F(MediaRecorder, Ym6HeaderAndRegisterPlanes) {
    auto rec = std::make_unique<CSoundRecorder>(&m_chip, false);
    EXPECT_STREQ(rec->FileName(), "sound/song_000.ym");
    EXPECT_EQ(rec->state, RECORDER_RECORDING);
    const int n = 40;
    // The chip keeps what fits in each register; the values are chosen to fit.
    const uint8_t masks[13] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF, 0x1F, 0x1F, 0x1F, 0xFF, 0xFF};
    // Keeps the masked values as the reference for the planes. In frame 3, register 0 gets 48 and
    // register 1 gets 49 & 0x0F = 1.
    std::vector<Bytes> written(n, Bytes(13));
    for (int f = 0; f < n; ++f) {
        for (int r = 0; r < 13; ++r) {
            written[size_t(f)][size_t(r)] = uint8_t((f * 16 + r) & masks[r]);
            m_chip.WriteRegister(r, written[size_t(f)][size_t(r)]);
        }
        // Only every third frame writes register 13. The values stay within 0 to 15 (frame 18
        // writes 2), so none can be confused with the 0xFF that marks a frame without a write.
        if (f % 3 == 0) m_chip.WriteRegister(13, uint32_t(f & 0x0F));
        rec->AddFrame(frame_samples(f).data(), FRAME);
    }
    EXPECT_EQ(rec->frames, n);
    rec.reset();

    const Ym6 y = parse_ym6(read_file("sound/song_000.ym"));
    ASSERT_EQ(y.error, "");
    EXPECT_EQ(y.frames, uint32_t(n));
    EXPECT_EQ(y.attributes, 1u);
    EXPECT_EQ(y.drums, 0u);
    EXPECT_EQ(y.clock, 2000000u);
    EXPECT_EQ(y.rate, 50u);
    EXPECT_EQ(y.loop, 0u);
    EXPECT_EQ(y.extra, 0u);
    EXPECT_EQ(y.name, "song_000.ym") << "the file's name, not the folders it lies in";
    EXPECT_EQ(y.author, "Unknown.");
    EXPECT_EQ(y.comment, "Generated with Orvex v1.20");
    for (int f = 0; f < n; ++f) {
        for (int r = 0; r < 13; ++r) EXPECT_EQ(y.planes[size_t(r)][size_t(f)], written[size_t(f)][size_t(r)]) << f << ":" << r;
        // Register 13 only in the frames that wrote it; 0xFF elsewhere, though the chip keeps its value.
        EXPECT_EQ(y.planes[13][size_t(f)], f % 3 == 0 ? uint8_t(f & 0x0F) : 0xFF) << f;
        EXPECT_EQ(y.planes[14][size_t(f)], 0);
        EXPECT_EQ(y.planes[15][size_t(f)], 0);
    }
    const Bytes f = read_file("sound/song_000.ym");
    // The same fields as raw big-endian bytes: 40 frames, attributes 1, no drums, clock 0x001E8480
    // = 2,000,000, rate 0x32 = 50, then loop and extra at zero.
    const Bytes head = {0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 0x1E, 0x84, 0x80, 0, 0x32, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(f.begin() + 12, f.begin() + 34), head);
}

// A YM6 file is made to be shared: its song name is the file's own name,
// wherever the file lies, never the user's folders.
TEST_F(MediaRecorder, Ym6SongNameIsTheFileNameAlone) {
    m_folder.make("music");
    m_folder.make("music/of mine");
    const std::string folder = m_folder.file("music/of mine");
    // The registers not listed are zero. With a single frame each plane is one byte long, so
    // planes[2][0] is the third register.
    const uint8_t frame[YM_FRAME_REGISTERS] = {1, 2, 3};
    const struct {
        std::string path;
        const char* name;
    } files[] = {{folder + "/tune.ym", "tune.ym"}, {"here.ym", "here.ym"}};
    for (const auto& f : files) {
        ASSERT_TRUE(rec_write_ym6(f.path.c_str(), frame, 1)) << f.path;
        const Ym6 y = parse_ym6(read_file(f.path));
        ASSERT_EQ(y.error, "") << f.path;
        EXPECT_EQ(y.name, f.name) << f.path;
        EXPECT_EQ(y.planes[2][0], 3) << f.path;
    }
}

TEST_F(MediaRecorder, YmRecordingWaitsForTheChipToSound) {
    // One row per frame, fed in order to the same recorder. The field sounds says whether the
    // frame is expected to be recorded, not whether it is audible: the last row is silent but
    // comes after recording has begun.
    struct Frame {
        const char* name;
        uint8_t mixer, volA, volB, volC;
        bool sounds;
    };
    // Mixer bits 0 to 5 switch a tone or noise off when set, and bits 6 and 7 belong to the ports.
    // So 0x3B leaves only tone C on, and 0x37 only noise A. A channel must be both switched on and
    // have a non-zero volume: 0x20 lies outside the five volume bits and does not count, while
    // 0x10 selects the envelope and does.
    const Frame frames[] = {
        {"power-on: everything enabled, volumes 0", 0x00, 0, 0, 0, false},
        {"all outputs off, loud", 0x3F, 15, 15, 15, false},
        {"ports only changed", 0xFF, 15, 0, 0, false},
        {"tone C on, volume in its high bits only", 0x3B, 0, 0, 0x20, false},
        {"noise A on, envelope mode", 0x37, 0x10, 0, 0, true},
        {"silent again", 0x3F, 0, 0, 0, true},  // recorded: waiting is over
    };
    auto rec = std::make_unique<CSoundRecorder>(&m_chip, true);
    EXPECT_EQ(rec->state, RECORDER_WAITING);
    int recorded = 0;
    for (const Frame& fr : frames) {
        m_chip.WriteRegister(7, fr.mixer);
        m_chip.WriteRegister(8, fr.volA);
        m_chip.WriteRegister(9, fr.volB);
        m_chip.WriteRegister(10, fr.volC);
        rec->AddFrame(frame_samples(0).data(), FRAME);
        if (fr.sounds) ++recorded;
        EXPECT_EQ(rec->frames, recorded) << fr.name;
        EXPECT_EQ(rec->state, fr.sounds ? RECORDER_RECORDING : RECORDER_WAITING) << fr.name;
    }
    EXPECT_EQ(rec->samplesRecorded, 2u * FRAME) << "waiting frames are not counted";
    EXPECT_TRUE(sound_files().empty()) << "a YM6 file appears only at the end";
    rec.reset();
    const Ym6 y = parse_ym6(read_file("sound/song_000.ym"));
    ASSERT_EQ(y.error, "");
    ASSERT_EQ(y.frames, 2u);
    EXPECT_EQ(y.planes[7][0], 0x37);
    EXPECT_EQ(y.planes[8][0], 0x10);
    EXPECT_EQ(y.planes[7][1], 0x3F);
}

TEST_F(MediaRecorder, StoppingWhileWaitingWritesNothing) {
    auto rec = std::make_unique<CSoundRecorder>(&m_chip, true);
    for (int f = 0; f < 10; ++f) rec->AddFrame(frame_samples(f).data(), FRAME);
    // The chip is never written to, so the wait never ends. Finish reports false because there is
    // nothing to save.
    EXPECT_FALSE(rec->Finish());
    rec.reset();
    EXPECT_TRUE(sound_files().empty());
}

TEST_F(MediaRecorder, YmBufferGrowsInSteps) {
    CSoundRecorder rec(&m_chip, false);
    const std::vector<int16_t> s(FRAME);
    rec.AddFrame(s.data(), FRAME);
    EXPECT_EQ(rec.capacity, 262144u);
    // 18,724 frames of 14 bytes take 262,136 bytes, which leaves 8 of the first 262,144 free. The
    // next frame needs 262,150 and forces the second step.
    for (int f = 1; f < 18724; ++f) rec.AddFrame(s.data(), FRAME);
    EXPECT_EQ(rec.capacity, 262144u);
    rec.AddFrame(s.data(), FRAME);  // frame 18,725
    EXPECT_EQ(rec.frames, 18725);
    EXPECT_EQ(rec.capacity, 524288u);
    EXPECT_EQ(rec.used, 18725u * 14);
}

TEST_F(MediaRecorder, NamesCountOnlyTheirOwnExtension) {
    ASSERT_TRUE(media_test::touch("sound/song_000.ym"));
    ASSERT_TRUE(media_test::touch("sound/song_000.wav"));
    ASSERT_TRUE(media_test::touch("sound/song_001.wav"));
    // Each extension is numbered separately: one .ym file leads to 001, and two .wav files lead to
    // 002. The name is already settled in the constructor, even while the recorder waits.
    CSoundRecorder ym(&m_chip, true);
    EXPECT_STREQ(ym.FileName(), "sound/song_001.ym");
    CSoundRecorder wav(nullptr, true);
    EXPECT_STREQ(wav.FileName(), "sound/song_002.wav");
}

TEST_F(MediaRecorder, MissingFolderRecordsNothingAndSavesNothing) {
    std::filesystem::remove("sound");
    // The null chip takes the WAV path and m_chip the YM6 path. Both must go on counting samples
    // as usual, report the failure from Finish, and not create the folder themselves.
    for (CYm2149* chip : {static_cast<CYm2149*>(nullptr), &m_chip}) {
        CSoundRecorder rec(chip, false);
        EXPECT_EQ(rec.state, RECORDER_RECORDING);
        for (int f = 0; f < 5; ++f) rec.AddFrame(frame_samples(f).data(), FRAME);
        EXPECT_EQ(rec.samplesRecorded, 5u * FRAME);
        EXPECT_FALSE(rec.Finish());
        EXPECT_FALSE(rec.saved);
    }
    EXPECT_FALSE(std::filesystem::exists("sound"));
}

int g_allocationsLeft = 0;
// Allows g_allocationsLeft calls and then refuses the rest. Like realloc, a refusal leaves the old
// block valid, which the recorder relies on to keep its frames.
void* failing_realloc(void* block, std::size_t bytes) {
    if (g_allocationsLeft-- <= 0) return nullptr;
    return std::realloc(block, bytes);
}

TEST_F(MediaRecorder, FailedEnlargementKeepsTheFramesRecordedSoFar) {
    g_recorderRealloc = failing_realloc;
    // One allocation covers the first 262,144 bytes, so the enlargement for frame 18,725 is the
    // one that fails.
    g_allocationsLeft = 1;
    auto rec = std::make_unique<CSoundRecorder>(&m_chip, false);
    const std::vector<int16_t> s(FRAME);
    for (int f = 0; f < 18724; ++f) {
        m_chip.WriteRegister(0, uint32_t(f));
        rec->AddFrame(s.data(), FRAME);
    }
    EXPECT_EQ(rec->state, RECORDER_RECORDING);
    rec->AddFrame(s.data(), FRAME);
    EXPECT_EQ(rec->state, RECORDER_FAILED);
    EXPECT_EQ(rec->frames, 18724);
    rec->AddFrame(s.data(), FRAME);
    EXPECT_EQ(rec->frames, 18724);
    // The failed state still saves what was recorded before it, and Finish reports success for
    // that file.
    EXPECT_TRUE(rec->Finish());
    rec.reset();
    const Ym6 y = parse_ym6(read_file("sound/song_000.ym"));
    ASSERT_EQ(y.error, "");
    EXPECT_EQ(y.frames, 18724u);
    // The last frame that fitted: 18723 cut to a byte is 35.
    EXPECT_EQ(y.planes[0][18723], uint8_t(18723));
}

TEST_F(MediaRecorder, FirstAllocationFailingSavesAnEmptySongOnlyIfStarted) {
    g_recorderRealloc = failing_realloc;
    g_allocationsLeft = 0;
    CSoundRecorder rec(&m_chip, false);
    rec.AddFrame(frame_samples(0).data(), FRAME);
    EXPECT_EQ(rec.state, RECORDER_FAILED);
    EXPECT_EQ(rec.buffer, nullptr);
    // With no frame held there is nothing to save, so here the failed state ends without a file.
    EXPECT_FALSE(rec.Finish());
    EXPECT_TRUE(sound_files().empty());
}

TEST_F(MediaRecorder, WavWriteFailureLeavesNoFile) {
    CSoundRecorder rec(nullptr, true);
    ASSERT_TRUE(wav_stream_is_open(rec.wavFile));
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full";
    // Swaps the handle inside the open stream. The real file is closed first so that its handle
    // does not leak, and only after /dev/full has opened, so the skip above leaves the recorder
    // intact. The recorder now owns the replacement. Writes to /dev/full fail with "no space".
    std::fclose(rec.wavFile.file.file);
    rec.wavFile.file.file = full;  // the disk fills up under the recording
    // 100 frames are 176,200 bytes, enough for the failure to show while recording, before Finish.
    for (int f = 0; f < 100; ++f) rec.AddFrame(frame_samples(f).data(), FRAME);
    EXPECT_TRUE(rec.wavFile.failed);
    EXPECT_FALSE(rec.Finish());
    EXPECT_TRUE(sound_files().empty());
}

TEST_F(MediaRecorder, WavStopsAtItsSizeLimitWithAConsistentHeader) {
    CSoundRecorder rec(nullptr, true);
    // 3000 bytes hold 1500 samples: all 881 of frame 0 and the first 619 of frame 1. The rest is
    // dropped, and reaching the limit counts as a normal end, so Finish succeeds.
    rec.wavFile.maxDataBytes = 3000;
    for (int f = 0; f < 4; ++f) rec.AddFrame(frame_samples(f).data(), FRAME);
    EXPECT_TRUE(rec.wavFile.full);
    EXPECT_TRUE(rec.Finish());
    const Bytes f = read_file("sound/song_000.wav");
    expect_wav_header(f, 3000);
    // The last sample kept is number 1499, which is index 1499 - 881 = 618 of frame 1.
    EXPECT_EQ(int16_t(le16(f, 44 + 2998)), frame_samples(1)[1499 - FRAME]);
}

TEST_F(MediaRecorder, SoundShutdownFinishesARunningRecorder) {
    // The test does not delete this recorder: the shutdown has to finish the file and clear the
    // global pointer.
    g_recorder = new CSoundRecorder(nullptr, true);
    for (int f = 0; f < 3; ++f) g_recorder->AddFrame(frame_samples(f).data(), FRAME);
    dsound_shutdown();
    EXPECT_EQ(g_recorder, nullptr);
    expect_wav_header(read_file("sound/song_000.wav"), 3 * FRAME * 2);
}

// However long the recording, no more of it than the stream's buffer is held
// in memory: the rest is in the file (under its temporary name) as it goes,
// and at the end the header counts exactly what the file holds.
TEST_F(MediaRecorder, ALongWavGoesToItsFileThroughABoundedBuffer) {
    constexpr int FRAMES = 3000;
    WavStream s;
    ASSERT_TRUE(wav_stream_open(s, "sound/run.wav", 22050));
    uint64_t taken = 0;
    for (int f = 0; f < FRAMES; ++f) {
        ASSERT_TRUE(wav_stream_add(s, frame_samples(f % 64).data(), FRAME));
        taken += 2 * FRAME;
        ASSERT_LE(s.buffered, WAV_STREAM_BUFFER_BYTES) << f;
        struct stat st {};
        ASSERT_EQ(::fstat(::fileno(s.file.file), &st), 0);
        // fstat sees only what has reached the system, so bytes held back anywhere but in
        // s.buffered would make the file too short. The header counts from the start because it is
        // already in place.
        ASSERT_EQ(uint64_t(st.st_size), WAV_HEADER_BYTES + taken - s.buffered) << f;
    }
    const std::vector<std::string> during = sound_files();
    EXPECT_EQ(std::find(during.begin(), during.end(), "run.wav"), during.end()) << "the name is taken only at the end";
    ASSERT_TRUE(wav_stream_close(s));
    const Bytes f = read_file("sound/run.wav");
    ASSERT_EQ(f.size(), WAV_HEADER_BYTES + taken);
    EXPECT_EQ(le32(f, 4), 36 + taken);
    EXPECT_EQ(le32(f, 24), 22050u);
    EXPECT_EQ(le32(f, 28), 44100u);
    EXPECT_EQ(le32(f, 40), taken);
    // Spot checks at the start, middle and end of frames. Frame 2999 was made from pattern 2999 %
    // 64 = 55.
    for (int frame : {0, 17, FRAMES - 1})
        for (int i : {0, 440, FRAME - 1})
            EXPECT_EQ(int16_t(le16(f, WAV_HEADER_BYTES + 2 * size_t(frame * FRAME + i))), frame_samples(frame % 64)[size_t(i)])
                << frame << ":" << i;
    EXPECT_TRUE(sound_files() == std::vector<std::string>{"run.wav"});
}

// A write that fails in the middle of a recording fails its close, with the
// system's reason, held by the stream; nothing stands under the name.
TEST_F(MediaRecorder, AWavWriteFailingMidwayGivesTheReason) {
    WavStream s;
    const char* why = nullptr;
    // The folder does not exist, so opening fails and must give a reason. The same stream object
    // is then opened again, so a failed open must leave it usable.
    EXPECT_FALSE(wav_stream_open(s, "nowhere/run.wav", 44100, &why));
    ASSERT_NE(why, nullptr);
    EXPECT_STRNE(why, "");
    ASSERT_TRUE(wav_stream_open(s, "sound/run.wav", 44100));
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full";
    ASSERT_TRUE(wav_stream_add(s, frame_samples(0).data(), FRAME));
    std::fclose(s.file.file);
    s.file.file = full;  // the disk fills up under the recording
    bool refused = false;
    // Stops at the first refusal, since a write may be buffered and fail only some frames later.
    for (int f = 0; f < 100 && !refused; ++f) refused = !wav_stream_add(s, frame_samples(f).data(), FRAME);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(s.failed);
    // Cleared so that the text from the failed open cannot satisfy the checks on the close.
    why = nullptr;
    EXPECT_FALSE(wav_stream_close(s, &why));
    ASSERT_NE(why, nullptr);
    EXPECT_STREQ(why, "no space left");
    EXPECT_TRUE(sound_files().empty());
}

}  // namespace
