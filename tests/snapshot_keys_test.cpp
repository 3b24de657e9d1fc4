// A key, or the arrow keys' joystick, held across a snapshot save
// (tests/programs/keys.s stores every byte the keyboard processor sends): the
// snapshot loaded into a freshly started machine with the key still held, or
// let go, gives the program the bytes, frame by frame, that the run that never
// stopped gave it when the key was held on, or let go at the save.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "floppy_test_support.h"
#include "headless_boot.h"
#include "host/host.h"
#include "machine/memory.h"
#include "machine/snapshot.h"
#include "scripted_mouse.h"

namespace {

constexpr uint32_t COUNT = 0x5FE, BYTES = 0x600;
constexpr int DIK_A = 0x1E, DIK_UP = 0xC8;
constexpr int PRESS = 5, SAVE = 10, RELEASE = 15, END = 25;  // frames from the start

// What the program has received after each frame, and the bytes at the end.
struct Received {
    std::vector<int> countAfterFrame;
    std::vector<int> bytes;
};

void run(int frames, Received& r) {
    for (int i = 0; i < frames; ++i) {
        headless_run_frames(1);
        r.countAfterFrame.push_back(ram_read_word(COUNT));
    }
    r.bytes.clear();
    for (uint32_t i = 0; i < ram_read_word(COUNT) && i < 256; ++i) r.bytes.push_back(ram_read_byte(BYTES + i));
}

// A key or button held across a save: the run that never stops, and a fresh
// machine that loads its snapshot, in frames from the machine's start.
template <class Param>
class HeldAcrossASave : public ::testing::TestWithParam<Param> {
protected:
    HeldAcrossASave(int press, int save, int end) : press(press), save(save), end(end) {}
    // A machine booted on the program; the holds count from the frame returned.
    virtual int boot() = 0;
    // The key or button held from frame `from` for `frames` frames.
    virtual void hold(int from, int frames) = 0;
    // The run that never stops: held from `press` for `held` frames, a
    // snapshot saved at `save` when asked.
    Received never_stopped(int held, bool saveIt) {
        const int start = boot();
        hold(start + press, held);
        Received r;
        run(save, r);
        if (saveIt) {
            EXPECT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false)) << g_snapshot.LastError();
        }
        run(end - save, r);
        headless_shutdown();
        return r;
    }
    // A fresh machine that loads the snapshot, held on for `held` frames after
    // the load (0: let go before the machine started). As the window loads at
    // start, right after the power-on reset; or after a frame of the new
    // machine's own run.
    Received loaded(int held, int framesBefore) {
        const int start = boot();
        if (held) hold(start, framesBefore + held);
        headless_run_frames(framesBefore);
        EXPECT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true)) << g_snapshot.LastError();
        Received r;
        run(end - save, r);
        headless_shutdown();
        return r;
    }
    // What the program received after each frame from the save on.
    std::vector<int> after_save(const Received& r) const {
        return std::vector<int>(r.countAfterFrame.begin() + save, r.countAfterFrame.end());
    }
    // A fresh machine that loads the snapshot, at once or a frame on, gets
    // what the run that never stopped got: held on until `release`, `held`'s
    // bytes (no second press); let go, `letGo`'s (its release at once).
    void expect_loaded_as(const Received& held, const Received& letGo, int release) {
        for (int before : {0, 1}) {
            const Received heldOn = loaded(release - save, before);
            EXPECT_EQ(heldOn.bytes, held.bytes) << before << ": held on, no second press";
            EXPECT_EQ(heldOn.countAfterFrame, after_save(held)) << before;

            const Received released = loaded(0, before);
            EXPECT_EQ(released.bytes, letGo.bytes) << before << ": let go, its release at once";
            EXPECT_EQ(released.countAfterFrame, after_save(letGo)) << before;
        }
    }
    const int press, save, end;
    floppy_test::TempDir dir;
    const std::string path = dir.file("held.Orvex");
};

class SnapshotKeys : public HeldAcrossASave<int> {
protected:
    SnapshotKeys() : HeldAcrossASave(PRESS, SAVE, END) {}
    void SetUp() override {
        savedArrow = g_bArrowForJoystick;
        g_bArrowForJoystick = GetParam() == DIK_UP;
    }
    void TearDown() override {
        headless_clear_script();
        g_bArrowForJoystick = savedArrow;
    }
    int boot() override {
        headless_clear_script();
        EXPECT_NO_FATAL_FAILURE(headless_boot("keys.rom", MACHINE_STFM));
        dinput_apply_arrow_keys();
        return headless_presented_frames();
    }
    void hold(int from, int frames) override { headless_script_key(from, GetParam(), frames); }
    int32_t savedArrow = 0;
};

TEST_P(SnapshotKeys, AKeyHeldAcrossTheSaveIsSentAsTheRunThatNeverStoppedSentIt) {
    const Received held = never_stopped(RELEASE - PRESS, true);
    const Received letGo = never_stopped(SAVE - PRESS, false);
    ASSERT_EQ(held.bytes, letGo.bytes) << "the same bytes, at other times";
    ASSERT_EQ(held.bytes.size(), GetParam() == DIK_A ? 2u : 4u) << "a make and a break, or two joystick packets";
    ASSERT_NE(after_save(held), after_save(letGo)) << "the release comes at another frame";
    expect_loaded_as(held, letGo, RELEASE);
}

INSTANTIATE_TEST_SUITE_P(KeyAndJoystick, SnapshotKeys, ::testing::Values(DIK_A, DIK_UP),
                         [](const ::testing::TestParamInfo<int>& p) { return p.param == DIK_A ? "Key" : "Joystick"; });

// A mouse button held across a save, in relative mode (tests/programs/keys.s:
// a packet for each press and release) and in absolute mode
// (tests/programs/mouse_ask.s: the changes in the reply to the interrogation
// it sends every frame): the snapshot loaded into a freshly started machine
// with the button still held, or let go, gives the program the bytes, frame by
// frame, of the run that never stopped with the button held on, or let go at
// the save: its release once, and no second press.
class SnapshotMouse : public HeldAcrossASave<const char*> {
protected:
    static constexpr int MOUSE_PRESS = 12, MOUSE_SAVE = 16, MOUSE_RELEASE = 20, MOUSE_END = 28;
    SnapshotMouse() : HeldAcrossASave(MOUSE_PRESS, MOUSE_SAVE, MOUSE_END) {}
    void TearDown() override { scripted_buttons().clear(); }
    int boot() override {
        scripted_buttons().clear();
        EXPECT_NO_FATAL_FAILURE(headless_boot(GetParam(), MACHINE_STFM, scripted_mouse_backend()));
        return headless_presented_frames();
    }
    void hold(int from, int frames) override { script_button(0, from, frames); }
};

TEST_P(SnapshotMouse, AButtonHeldAcrossTheSaveIsSentAsTheRunThatNeverStoppedSentIt) {
    const Received held = never_stopped(MOUSE_RELEASE - MOUSE_PRESS, true);
    const Received letGo = never_stopped(MOUSE_SAVE - MOUSE_PRESS, false);
    if (std::string(GetParam()) == "keys.rom") {
        ASSERT_EQ(held.bytes, (std::vector<int>{0xFA, 0, 0, 0xF8, 0, 0})) << "a press and a release";
        ASSERT_EQ(letGo.bytes, held.bytes);
        ASSERT_NE(after_save(held), after_save(letGo)) << "the release comes at another frame";
    } else {
        ASSERT_EQ(held.bytes.size(), 9u * (MOUSE_END - 8)) << "a reply to each frame's two questions";
        ASSERT_NE(held.bytes, letGo.bytes) << "the release is reported at another frame";
    }
    expect_loaded_as(held, letGo, MOUSE_RELEASE);
}

INSTANTIATE_TEST_SUITE_P(RelativeAndAbsolute, SnapshotMouse, ::testing::Values("keys.rom", "mouse_ask.rom"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             return std::string(p.param) == "keys.rom" ? "Relative" : "Absolute";
                         });

}  // namespace
