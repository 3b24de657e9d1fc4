// The host frame: its two addressing modes, the one-lock rule, the display
// table's choice, the set-up failures, presenting with the vertical-blank
// waits, and the SDL renderer under the dummy video driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_internal.h"
#include "scope_restore.h"
#include "sdl_window_scope.h"
#include "ui/settings.h"
#include "video/video.h"

namespace {

// Drives the host frame's lock, draw, present and set-up calls against a backend whose video hooks
// are plain functions over one global record, g_fake. The hooks take their answers from it
// (adapter records, open result, texture support, a failing present) and note in it what they were
// asked to do. The fixture resets that record and the display settings before each test, so a test
// changes g_fake and the settings first, calls d3d_init, and then reads the counters. The last two
// tests leave the fake out and use the headless backend and the SDL renderer.
struct FakeDisplay {
    std::vector<AdapterRecord> records;
    // Any other value is returned as it stands and the table is left untouched: -1 plays a failed
    // enumeration, 0 an empty one.
    int enumerateResult = -2;  // -2: the records' count
    int openResult = 0;
    bool textures = true;
    bool presentFails = false;
    int presents = 0;
    int vblankWaits = 0;
    int clears = 0;
    int closes = 0;
    int draws = 0;
    // The pointer the draw hook was given, not a copy, so it can be read only while the frame it
    // points into exists.
    const uint16_t* drawPixels = nullptr;
    int drawWidth = 0, drawHeight = 0, drawPitch = 0;
    bool drawFiltered = false;
    // Copies of the first two rows, taken during the draw; the second starts drawPitch bytes after
    // the first.
    std::vector<uint16_t> drawnRow0, drawnRow1;
    uint32_t openRefresh = 0;
    std::vector<std::string> boxes;
} g_fake;

// The rates must fit the record's fixed refreshRates array; fields not set here stay zero.
AdapterRecord record(bool is565, bool big, std::vector<uint32_t> rates) {
    AdapterRecord r{};
    r.width = 800;
    r.height = 600;
    r.is565 = is565;
    r.bigTextures = big;
    r.refreshCount = int32_t(rates.size());
    for (size_t i = 0; i < rates.size(); ++i) r.refreshRates[i] = rates[i];
    return r;
}

// Returns the number of records written, which stops at capacity, not the number the test listed.
int fake_enumerate(AdapterRecord* table, int capacity, bool) {
    if (g_fake.enumerateResult != -2) return g_fake.enumerateResult;
    int n = 0;
    for (const AdapterRecord& r : g_fake.records)
        if (n < capacity) table[n++] = r;
    return n;
}
// Texture support is reported even when openResult is a failure code; the refresh rate is kept so
// that a test can see which one set-up settled on.
int fake_open(const AdapterRecord*, uint32_t refresh, bool, bool* textures) {
    g_fake.openRefresh = refresh;
    *textures = g_fake.textures;
    return g_fake.openResult;
}
void fake_close() { ++g_fake.closes; }
// The pitch counts bytes while pixels are 16 bits wide, hence the byte pointer for finding the
// second row. Two rows are read on each draw, so the picture must have at least two.
void fake_draw(const uint16_t* pixels, int width, int height, int pitch, bool filtered) {
    ++g_fake.draws;
    g_fake.drawPixels = pixels;
    g_fake.drawWidth = width;
    g_fake.drawHeight = height;
    g_fake.drawPitch = pitch;
    g_fake.drawFiltered = filtered;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pixels);
    g_fake.drawnRow0.assign(reinterpret_cast<const uint16_t*>(bytes), reinterpret_cast<const uint16_t*>(bytes) + width);
    g_fake.drawnRow1.assign(reinterpret_cast<const uint16_t*>(bytes + pitch),
                            reinterpret_cast<const uint16_t*>(bytes + pitch) + width);
}
// A failing present leaves the counter alone, so presents counts only those that succeeded.
bool fake_present() {
    if (g_fake.presentFails) return false;
    ++g_fake.presents;
    return true;
}
// Adds up the blanks asked for, not the calls: one wait for 3 and three waits for 1 give the same
// total.
void fake_wait(int count) { g_fake.vblankWaits += count; }
void fake_clear() { ++g_fake.clears; }
// Answers at once and joins caption and text with a bar, so a test can compare the whole box as
// one string.
int fake_box(const char* caption, const char* text, int) {
    g_fake.boxes.push_back(std::string(caption) + "|" + text);
    return IDOK;
}

// Starts as a copy of the headless backend, so each hook not replaced here keeps the headless
// behaviour.
HostBackend make_backend() {
    HostBackend b = g_headlessBackend;
    b.name = "fake-display";
    b.message_box = fake_box;
    b.video_enumerate = fake_enumerate;
    b.video_open = fake_open;
    b.video_close = fake_close;
    b.video_draw = fake_draw;
    b.video_present = fake_present;
    b.video_wait_vblanks = fake_wait;
    b.video_clear = fake_clear;
    b.error_detail = [] { return "SDL video: no such thing"; };
    return b;
}
const HostBackend g_fakeDisplay = make_backend();

// Each test starts with no device open, one RGB565 adapter offering 60 and 75 Hz, and CPU
// rendering in a window without vertical-blank waits. The device is not opened here, because
// d3d_init reads the settings and g_fake, which a test may want to change first.
class HostDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        d3d_shutdown();  // a device a test before left, closed by its own backend
        g_fake = FakeDisplay{};
        g_fake.records.push_back(record(true, true, {60, 75}));
        // Filled by position, so the order must match the members of Saved. Set-up writes its own
        // choices back into some of these settings, which is why they are put back after each
        // test.
        saved_ = {g_bUseTexture, g_bUseTextureFiltering, g_bFullscreen, g_forceVBLSync, g_frameSkip, g_videoAdapter,
                  g_videoRefresh};
        g_bUseTexture = 0;
        g_bUseTextureFiltering = 0;
        g_bFullscreen = 0;
        g_forceVBLSync = 0;
        g_frameSkip = 0;
        g_videoAdapter = 0;
        g_videoRefresh = 0;
        host_select_backend(&g_fakeDisplay);
    }
    void TearDown() override {
        // Comes before the backend is switched, so that the device is closed by the backend that
        // opened it.
        d3d_shutdown();
        host_select_backend(&g_headlessBackend);
        g_bUseTexture = saved_.useTexture;
        g_bUseTextureFiltering = saved_.filtering;
        g_bFullscreen = saved_.fullscreen;
        g_forceVBLSync = saved_.vbl;
        g_frameSkip = saved_.skip;
        g_videoAdapter = saved_.adapter;
        g_videoRefresh = saved_.refresh;
    }
    struct Saved {
        int32_t useTexture;
        uint8_t filtering, fullscreen;
        int32_t vbl, skip, adapter, refresh;
    } saved_{};
};

TEST_F(HostDisplay, CpuRenderingGivesTwoHostLinesPerEmulatedLine) {
    ASSERT_TRUE(d3d_init());
    int pitch = 0;
    uint16_t* p = d3d_lock_frame(&pitch);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pitch, HOST_FRAME_PITCH);
    // Emulated line 10 owns host lines 20 and 21.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(p);
    // The row offset is in bytes and the index after the cast is in pixels: 20 rows of 1600 bytes
    // plus 5 pixels is the pixel read back below as 20 * 800 + 5.
    reinterpret_cast<uint16_t*>(bytes + 20 * pitch)[5] = 0xF800;
    reinterpret_cast<uint16_t*>(bytes + 21 * pitch)[5] = 0x07E0;
    // The last pixel of the last row shows that the lock covers the whole frame.
    reinterpret_cast<uint16_t*>(bytes + 599 * pitch)[799] = 0x001F;
    d3d_end_frame();
    EXPECT_EQ(g_fake.draws, 1);
    EXPECT_EQ(g_fake.drawWidth, HOST_FRAME_WIDTH);
    EXPECT_EQ(g_fake.drawHeight, HOST_FRAME_HEIGHT);
    EXPECT_EQ(g_fake.drawPitch, HOST_FRAME_PITCH);
    EXPECT_EQ(g_fake.drawPixels[20 * 800 + 5], 0xF800);
    EXPECT_EQ(g_fake.drawPixels[21 * 800 + 5], 0x07E0);
    EXPECT_EQ(g_fake.drawPixels[599 * 800 + 799], 0x001F);
}

TEST_F(HostDisplay, TextureRenderingPutsEachEvenHostLineOnOneTextureRow) {
    g_bUseTexture = 1;
    g_bUseTextureFiltering = 1;
    ASSERT_TRUE(d3d_init());
    int pitch = 0;
    uint16_t* p = d3d_lock_frame(&pitch);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pitch, HOST_FRAME_PITCH / 2) << "half the texture's pitch";
    uint8_t* bytes = reinterpret_cast<uint8_t*>(p);
    // Host lines 0 and 2 (emulated lines 0 and 1), whole lines of 800 pixels.
    for (int x = 0; x < 800; ++x) {
        reinterpret_cast<uint16_t*>(bytes + 0 * pitch)[x] = uint16_t(x);
        // The top bit tells this row from the first, so swapped or overlapping rows fail the
        // comparison.
        reinterpret_cast<uint16_t*>(bytes + 2 * pitch)[x] = uint16_t(0x8000 | x);
    }
    // The last emulated line, 299, is host line 598: it ends inside the frame.
    reinterpret_cast<uint16_t*>(bytes + 598 * pitch)[799] = 0x1234;
    d3d_end_frame();
    EXPECT_EQ(g_fake.drawHeight, HOST_TEXTURE_HEIGHT);
    EXPECT_EQ(g_fake.drawPitch, HOST_FRAME_PITCH);
    EXPECT_TRUE(g_fake.drawFiltered);
    ASSERT_EQ(g_fake.drawnRow0.size(), 800u);
    for (int x = 0; x < 800; ++x) {
        ASSERT_EQ(g_fake.drawnRow0[size_t(x)], uint16_t(x));
        ASSERT_EQ(g_fake.drawnRow1[size_t(x)], uint16_t(0x8000 | x));
    }
    // 598 lines of 800 bytes are 478400 bytes, which is exactly 299 rows of 1600.
    EXPECT_EQ(g_fake.drawPixels[299 * 800 + 799], 0x1234);
}

// A held write lock refuses both kinds of lock, and a held read lock refuses a write lock.
// d3d_end_frame draws and releases a write lock but leaves a read lock in place, so a reader has
// to finish with d3d_unlock_frame.
TEST_F(HostDisplay, OneLockAtATimeAndNoneWithoutADevice) {
    int pitch = 0;
    EXPECT_EQ(d3d_lock_frame(&pitch), nullptr) << "before d3d_init";
    ASSERT_TRUE(d3d_init());
    ASSERT_NE(d3d_lock_frame(&pitch), nullptr);
    EXPECT_EQ(d3d_lock_frame(&pitch), nullptr);
    EXPECT_EQ(d3d_lock_frame_readonly(&pitch), nullptr);
    d3d_end_frame();
    // The read lock sees the frame drawn last and draws nothing.
    const uint16_t* read = d3d_lock_frame_readonly(&pitch);
    ASSERT_NE(read, nullptr);
    d3d_end_frame();
    EXPECT_EQ(g_fake.draws, 1) << "ending a read lock draws nothing";
    EXPECT_EQ(d3d_lock_frame(&pitch), nullptr) << "still read-locked";
    d3d_unlock_frame();
    EXPECT_NE(d3d_lock_frame(&pitch), nullptr);
    d3d_unlock_frame();
    d3d_shutdown();
    EXPECT_EQ(d3d_lock_frame(&pitch), nullptr) << "after d3d_shutdown";
}

// The pixels were laid out for the pitch handed out at the lock, so the draw must use that same
// mode; a changed setting counts from the next lock.
TEST_F(HostDisplay, TheModeIsTakenAtLockTime) {
    ASSERT_TRUE(d3d_init());
    int pitch = 0;
    ASSERT_NE(d3d_lock_frame(&pitch), nullptr);
    g_bUseTexture = 1;  // the options page switches between lock and end
    d3d_end_frame();
    EXPECT_EQ(g_fake.drawHeight, HOST_FRAME_HEIGHT);
    ASSERT_NE(d3d_lock_frame(&pitch), nullptr);
    EXPECT_EQ(pitch, HOST_FRAME_PITCH / 2);
    d3d_end_frame();
    EXPECT_EQ(g_fake.drawHeight, HOST_TEXTURE_HEIGHT);
}

// An adapter is usable if it is RGB565 or has big textures, so record 0 is not. An unusable or
// out-of-range index ends on the first usable record: 0, 7 and -3 all become 1, and the result is
// written back to the setting.
TEST_F(HostDisplay, TheAdapterChoiceFallsBackAndRecordsWhatItTook) {
    g_fake.records = {record(false, false, {60}), record(true, false, {70, 85}), record(false, true, {50})};
    struct Case {
        int32_t index;
        int32_t expected;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {7, 1}, {-3, 1}};
    for (const Case& c : cases) {
        g_videoAdapter = c.index;
        d3d_shutdown();
        ASSERT_TRUE(d3d_init());
        EXPECT_EQ(g_videoAdapter, c.expected) << "configured " << c.index;
        EXPECT_EQ(g_currentAdapter, &g_adapters[c.expected]);
    }
    // The unusable record is passed over but stays in the table and the count, so indices keep
    // their meaning.
    EXPECT_EQ(g_adapterCount, 3);
}

// A configured rate is kept only if the adapter lists it: 75 stays, while 100 becomes 60 and is
// stored back in the setting.
TEST_F(HostDisplay, TheRefreshFallsBackToTheFirstListedRate) {
    g_fake.records = {record(true, true, {60, 75, 85})};
    g_videoRefresh = 75;
    ASSERT_TRUE(d3d_init());
    EXPECT_EQ(g_videoRefresh, 75);
    EXPECT_EQ(g_fake.openRefresh, 75u);
    d3d_shutdown();
    g_videoRefresh = 100;
    ASSERT_TRUE(d3d_init());
    EXPECT_EQ(g_videoRefresh, 60);
    const AdapterRecord* r = &g_adapters[0];
    EXPECT_EQ(d3d_adapter_refresh_at(r, 2), 85u);
    // Positions before or after the list both give the first rate.
    EXPECT_EQ(d3d_adapter_refresh_at(r, -1), 60u);
    EXPECT_EQ(d3d_adapter_refresh_at(r, 3), 60u);
}

// The setting is only a request: d3d_init corrects it in either direction and stores the outcome
// in g_textureMode and g_bUseTexture. Neither correction counts as an error, so no box appears.
TEST_F(HostDisplay, TextureRenderingFollowsWhatTheDeviceCanDo) {
    // Asked for, but no textures: CPU rendering.
    g_fake.textures = false;
    g_bUseTexture = 1;
    ASSERT_TRUE(d3d_init());
    EXPECT_FALSE(g_textureMode);
    EXPECT_EQ(g_bUseTexture, 0);
    d3d_shutdown();
    // A display that is not RGB565 can only use textures.
    g_fake.records = {record(false, true, {60})};
    g_fake.textures = true;
    g_bUseTexture = 0;
    ASSERT_TRUE(d3d_init());
    EXPECT_TRUE(g_textureMode);
    EXPECT_EQ(g_bUseTexture, 1);
    EXPECT_TRUE(g_fake.boxes.empty());
}

// The fake's answers for one failing set-up, and the first paragraph of the box it must produce.
struct GraphicsErrorCase {
    const char* what;
    int enumerateResult;
    bool is565, big, textures;
    int openResult;
    const char* text;
};

// The third and fourth cases differ in where they fail. With big textures the adapter passes the
// choice, and the device then reports no textures; without them, and without RGB565, no adapter is
// chosen, whatever the device could do.
TEST_F(HostDisplay, SetUpFailuresSayWhyAndReleaseTheDevice) {
    const GraphicsErrorCase cases[] = {
        {"no video system", -1, true, true, true, 0, "Unable to start SDL's video: no display can be opened."},
        {"no device", -2, true, true, true, 101, "Unable to create the window and its SDL renderer."},
        {"no RGB565 and no textures", -2, false, true, false, 0,
         "The SDL renderer cannot show the picture's RGB565 textures."},
        {"no usable display", -2, false, false, true, 0, "No display was found that Orvex can use."},
        {"no display at all", 0, true, true, true, 0, "No display was found that Orvex can use."},
    };
    for (const GraphicsErrorCase& c : cases) {
        // A fresh record for each case, so the single box and the closes counted below belong to
        // this failure alone.
        g_fake = FakeDisplay{};
        g_fake.records = {record(c.is565, c.big, {60})};
        g_fake.enumerateResult = c.enumerateResult;
        g_fake.textures = c.textures;
        g_fake.openResult = c.openResult;
        EXPECT_FALSE(d3d_init()) << c.what;
        ASSERT_EQ(g_fake.boxes.size(), 1u) << c.what;
        // Each names what this program uses, then what SDL said.
        EXPECT_EQ(g_fake.boxes[0], std::string("Graphics Error|") + c.text + "\n\nSDL video: no such thing") << c.what;
        // Asked of the cases without a usable adapter too, so a backend's close hook can run
        // without a successful open before it.
        EXPECT_GE(g_fake.closes, 1) << c.what;
        int pitch = 0;
        EXPECT_EQ(d3d_lock_frame(&pitch), nullptr) << c.what;
    }
}

// Waiting needs both full screen and the sync setting; the count is then g_frameSkip held to 0 to
// 9, so 50 waits for 9 and -4 for none. The parity flips on each successful present, waiting or
// not.
TEST_F(HostDisplay, PresentWaitsForVerticalBlanksOnlyWhenTheDisplayPaces) {
    struct Case {
        uint8_t fullscreen;
        int32_t vbl, skip;
        int waits;
    } cases[] = {
        {1, 1, 3, 3}, {1, 1, 0, 0}, {1, 0, 3, 0}, {0, 1, 3, 0}, {1, 1, 50, 9}, {1, 1, -4, 0},
    };
    for (const Case& c : cases) {
        g_bFullscreen = c.fullscreen;
        d3d_shutdown();
        ASSERT_TRUE(d3d_init());
        // Set after d3d_init and still obeyed, so d3d_present must read both at the time of the
        // call.
        g_forceVBLSync = c.vbl;
        g_frameSkip = c.skip;
        g_fake.vblankWaits = 0;
        const int32_t parity = g_flipParity;
        d3d_present();
        EXPECT_EQ(g_flipParity, parity ^ 1);
        EXPECT_EQ(g_fake.vblankWaits, c.waits) << int(c.fullscreen) << " " << c.vbl << " " << c.skip;
    }
    // A failed present changes nothing and waits for nothing.
    g_fake.presentFails = true;
    g_fake.vblankWaits = 0;
    g_forceVBLSync = 1;
    g_frameSkip = 2;
    const int32_t parity = g_flipParity;
    d3d_present();
    EXPECT_EQ(g_flipParity, parity);
    EXPECT_EQ(g_fake.vblankWaits, 0);
    d3d_flush_flips();  // must not spin on a failing present
}

// Clearing has to zero the frame memory as well as the backend's screen, or the next draw would
// bring the old picture back. It clears and presents twice, which takes the flip parity through
// both values.
TEST_F(HostDisplay, ClearingBlanksTheFrameAndPresents) {
    ASSERT_TRUE(d3d_init());
    int pitch = 0;
    uint16_t* p = d3d_lock_frame(&pitch);
    ASSERT_NE(p, nullptr);
    // One flat index covers the frame because in CPU mode a row is exactly 800 pixels, with no
    // padding.
    for (int i = 0; i < HOST_FRAME_WIDTH * HOST_FRAME_HEIGHT; ++i) p[i] = 0xFFFF;
    d3d_end_frame();
    const int presents = g_fake.presents;
    const int clears = g_fake.clears;
    d3d_clear_screen(true);
    EXPECT_EQ(g_fake.presents, presents + 2);
    EXPECT_EQ(g_fake.clears, clears + 2);
    const uint16_t* read = d3d_lock_frame_readonly(&pitch);
    ASSERT_NE(read, nullptr);
    for (int i = 0; i < HOST_FRAME_WIDTH * HOST_FRAME_HEIGHT; ++i) ASSERT_EQ(read[i], 0) << i;
    d3d_unlock_frame();
    d3d_flush_flips();
    EXPECT_EQ(g_flipParity, 0);
}

// Runs outside the fixture, so it selects its own backend and takes the rendering mode as it finds
// it. Pixel 123 lies on row 0, where its place is the same at either pitch.
TEST(HostDisplayHeadless, TheHeadlessFrameIsTheLockedFrame) {
    host_select_backend(&g_headlessBackend);
    ASSERT_TRUE(d3d_init());
    // A base to compare with, since the counter may already hold presents from earlier tests.
    const int presented = headless_presented_frames();
    int pitch = 0;
    uint16_t* p = d3d_lock_frame(&pitch);
    ASSERT_NE(p, nullptr);
    p[123] = 0xBEEF;
    d3d_end_frame();
    d3d_present();
    EXPECT_EQ(headless_frame()[123], 0xBEEF);
    EXPECT_EQ(headless_frame_pitch(), pitch);
    EXPECT_EQ(headless_presented_frames(), presented + 1);
    d3d_shutdown();
}

// The SDL renderer under the dummy video driver: both addressing modes reach
// the screen, the menu's picture is drawn, and window positions map onto the picture.
TEST(HostDisplaySdl, TheRendererTakesBothModes) {
    // The final 0 keeps a driver already set in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (!host_sdl_available()) GTEST_SKIP() << "no SDL video";
    // Declared before the window, so it is destroyed after it and the setting returns only once
    // the window scope has ended.
    const auto texture = restore_after(g_bUseTexture);
    const SdlWindowScope window;
    ASSERT_TRUE(window.ready());
    EXPECT_GE(g_adapterCount, 1);
    ASSERT_NE(g_currentAdapter, nullptr);
    EXPECT_TRUE(g_textureMode);
    for (int mode = 0; mode < 2; ++mode) {
        g_bUseTexture = mode;
        int pitch = 0;
        uint16_t* p = d3d_lock_frame(&pitch);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(pitch, mode ? HOST_FRAME_PITCH / 2 : HOST_FRAME_PITCH);
        // In texture mode 599 lines of 800 bytes are 479200 bytes, within the 480000 that 300
        // texture rows of 1600 bytes hold.
        std::memset(p, 0x5A, size_t(pitch) * (mode ? 599 : 600));
        d3d_end_frame();
        d3d_present();
    }
    int x = -1, y = -1;
    // Positions map one to one here; 900 is refused below because the picture is 800 pixels wide.
    EXPECT_TRUE(host_window_to_frame(400, 30, &x, &y));
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 30);
    EXPECT_FALSE(host_window_to_frame(900, 30, &x, &y));
    win_show_page(1);
    EXPECT_FALSE(win_pump_messages());  // draws the menu
}

}  // namespace
