// Snapshots saved at consecutive frame ends of a program that uses at once
// what a snapshot must carry (tests/programs/snap_all.s), each loaded into a
// freshly started machine as the window does at start: every loaded run goes
// on as the run that never stopped, in picture, sound and memory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cpu68k/core.h"  // the prefetched opcode
#include "floppy_test_support.h"
#include "headless_boot.h"
#include "host/host.h"
#include "machine/memory.h"
#include "machine/rom.h"
#include "machine/snapshot.h"
#include "machine/startup.h"
#include "media/sound_recorder.h"
#include "mfp/mfp.h"
#include "recorded_boxes.h"
#include "scope_restore.h"
#include "snapshot_scratch.h"
#include "ui/settings.h"

namespace {

constexpr int WARM_UP = 4, SAVES = 40, LAST = WARM_UP + SAVES + 12;

uint64_t picture_hash() {
    const uint16_t* frame = headless_frame();
    const int pitch = headless_frame_pitch() / 2;
    uint64_t h = 1469598103934665603ull;
    for (int line = 0; line < 600; ++line)
        for (int x = 0; x < 800; ++x) h = (h ^ frame[line * pitch + x]) * 1099511628211ull;
    return h;
}

// What the user types: in three frames of every six, about as many bytes as a
// frame has keyboard byte times (sixteen), so that bytes come near the frame
// end, often while the program has the interrupts masked, and two of them end
// with bytes still queued. The frames after the quiet ones start without
// an interrupt, so that an opcode fetched before the frame end is the next
// to run.
int bytes_typed(int frame) {
    constexpr int BYTES[6] = {0, 18, 15, 15, 0, 0};
    return BYTES[frame % 6];
}
void feed_keys(int frame) {
    const int bytes = bytes_typed(frame);
    for (int j = 0; j < bytes; ++j) ikbd_queue_push(uint8_t((frame * 16 + j) & 0x7F));
}

struct Recording {
    std::vector<uint64_t> pictures;
    std::vector<std::vector<int16_t>> sound;
    std::vector<uint8_t> ram;
    int savedWithAPrefetch = 0, savedWithAByteWaiting = 0, savedWithBytesQueued = 0;
};

// Runs the frames [from, LAST), noting each frame's picture and samples; a
// snapshot of the machine before each frame of [from, saveUntil) goes to
// `dir` under the frame's number.
Recording run_to_end(int from, int saveUntil = 0, const floppy_test::TempDir* dir = nullptr) {
    Recording run;
    headless_capture_sound(true);
    int taken = 0;
    for (int frame = from; frame < LAST; ++frame) {
        if (frame < saveUntil) {
            const std::string path = dir->file(std::to_string(frame) + ".Orvex");
            EXPECT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), false)) << g_snapshot.LastError();
            // Counted only where no interrupt comes first, which would drop it.
            const bool quietStart = !bytes_typed(frame) && !g_ikbdQueueCount && !g_aciaKbdInterrupt;
            run.savedWithAPrefetch += g_prefetchPending && quietStart;
            run.savedWithAByteWaiting += g_aciaKbdInterrupt;
            run.savedWithBytesQueued += g_ikbdQueueCount > 0;
        }
        feed_keys(frame);
        headless_run_frames(1);
        run.pictures.push_back(picture_hash());
        int count = 0;
        const int16_t* s = headless_sound(&count);
        run.sound.emplace_back(s + taken, s + count);
        taken = count;
    }
    headless_capture_sound(false);
    run.ram.assign(g_ramHost, g_ramHost + g_ramSize);
    return run;
}

TEST(SnapshotResume, EveryFrameEndOfABusyProgramGoesOnAsTheRunThatNeverStopped) {
    floppy_test::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(headless_boot("snap_all.rom", MACHINE_STE));
    for (int frame = 0; frame < WARM_UP; ++frame) {
        feed_keys(frame);
        headless_run_frames(1);
    }
    const Recording whole = run_to_end(WARM_UP, WARM_UP + SAVES, &dir);
    headless_shutdown();
    ASSERT_NE(ram_read_word(0x5FE), 0) << "keyboard bytes arrived";
    // The saves meet each of the states that a snapshot once left out.
    EXPECT_GE(whole.savedWithAPrefetch, 2);
    EXPECT_GE(whole.savedWithAByteWaiting, 2);
    EXPECT_GE(whole.savedWithBytesQueued, 2);

    int differing = 0;
    for (int saved = WARM_UP; saved < WARM_UP + SAVES; ++saved) {
        ASSERT_NO_FATAL_FAILURE(headless_boot("snap_all.rom", MACHINE_STE));
        // As the window loads at start, right after the power-on reset; or
        // with a frame of the new machine's own run before the load.
        if (saved % 2) headless_run_frames(1);
        const std::string path = dir.file(std::to_string(saved) + ".Orvex");
        ASSERT_TRUE(g_snapshot.SaveOrLoad(path.c_str(), true)) << "frame " << saved << ": " << g_snapshot.LastError();
        const Recording loaded = run_to_end(saved);
        headless_shutdown();
        const size_t offset = size_t(saved - WARM_UP);
        bool same = loaded.ram == whole.ram;
        EXPECT_TRUE(loaded.ram == whole.ram) << "frame " << saved << ": the memory at the end";
        for (size_t f = 0; f < loaded.pictures.size(); ++f) {
            const bool picture = loaded.pictures[f] == whole.pictures[offset + f];
            const bool sound = loaded.sound[f] == whole.sound[offset + f];
            EXPECT_TRUE(picture) << "frame " << saved << ": the picture " << f << " frames on";
            EXPECT_TRUE(sound) << "frame " << saved << ": the sound " << f << " frames on";
            same = same && picture && sound;
            if (!picture || !sound) break;
        }
        differing += !same;
    }
    EXPECT_EQ(differing, 0) << "of " << SAVES << " loaded runs";
}

constexpr const char* RESUMED = "MemoryShot/DefaultSnapshot.Orvex";
constexpr const char* KEPT = "MemoryShot/DefaultSnapshot-1.Orvex";

// The machine saved at the last quit, of a run on `saved`'s TOS image; the
// machine start-up made runs on `inPlace`. Then `saved` is deleted, or holds
// the bytes of `replacement` (the user's update) before start-up loads it.
void quit_on(const std::string& saved, const std::string& inPlace, const std::string& replacement = "") {
    floppy_test::write_file(saved, floppy_test::read_file(test_program("snap_all.rom")));
    ASSERT_NO_FATAL_FAILURE(
        headless_start({.rom = saved, .machineType = MACHINE_STE, .backend = box_recording_backend()}));
    headless_run_frames(3);
    machine_make_folders();
    ASSERT_TRUE(g_snapshot.SaveOrLoad(RESUMED, false)) << g_snapshot.LastError();
    headless_shutdown();
    if (!replacement.empty()) floppy_test::write_file(saved, floppy_test::read_file(replacement));
    ASSERT_NO_FATAL_FAILURE(
        headless_start({.rom = inPlace, .machineType = MACHINE_STE, .backend = box_recording_backend()}));
    machine_set_state(STATE_UI);
    if (replacement.empty()) std::remove(saved.c_str());
}

// Start-up's resumed machine whose TOS file is gone while start-up put
// another TOS in place, or whose file start-up loaded holds another image now
// (the user updated it), is not loaded: the machine stays as start-up made it
// (its own snapshot is the witness), the pages open where they would without
// a snapshot, and a box says why, naming the file. With the image in place the
// machine is resumed, running, and the box says the file is gone; with no
// snapshot nothing is said.
TEST(SnapshotResume, AResumedMachineWhoseTosIsGoneIsNotLoadedAndStartUpSaysWhy) {
    const std::string saved = scratch::test_file("saved.rom"), other = scratch::test_file("other.rom");
    const std::string update = test_program("raster.rom");
    floppy_test::write_file(other, floppy_test::read_file(update));
    auto refused = [&](const char* why) {
        return "Orvex v1.20|The machine saved at the last quit cannot be resumed.\nThe snapshot " +
               std::string(RESUMED) + " cannot be loaded: its TOS image " + saved + " cannot be used: " + why +
               ".\nIt is kept as MemoryShot/DefaultSnapshot-1.Orvex;\nOrvex starts as a new machine.";
    };
    const struct {
        const char* name;
        bool snapshot;
        bool imageInPlace;
        bool updated;  // the file holds another image, which start-up loaded from it
        bool resumes;
        std::string box;  // "" none
    } cases[] = {
        {"no snapshot", false, false, false, false, ""},
        {"another TOS in place", true, false, false, false, refused("no such file")},
        {"its file holds another image", true, false, true, false,
         refused("it is not the image the snapshot was saved with")},
        {"its image in place", true, true, false, true,
         "Orvex v1.20|The snapshot's TOS image " + saved +
             " cannot be loaded: no such file. The ROM in place is that image and stays."},
    };
    const auto run = restore_after(g_bDefautMemRun, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AtScopeEnd shutdown(headless_shutdown);
        std::remove(RESUMED);
        std::remove(KEPT);
        ASSERT_NO_FATAL_FAILURE(quit_on(saved, c.imageInPlace || c.updated ? saved : other, c.updated ? update : ""));
        if (!c.snapshot) std::remove(RESUMED);
        const std::vector<uint8_t> resumedBytes = c.snapshot ? read_all(RESUMED) : std::vector<uint8_t>{};
        const std::string witness = scratch::test_file("witness.Orvex");
        const std::vector<uint8_t> before = machine_as_snapshot(witness);
        ASSERT_FALSE(before.empty());
        g_lastPage = 1;
        recorded_boxes().clear();
        EXPECT_EQ(machine_resume(RESUMED), c.resumes);
        EXPECT_EQ(recorded_boxes(), c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
        EXPECT_EQ(g_emulationState, c.resumes ? STATE_RUNNING : STATE_UI);
        EXPECT_EQ(g_lastPage, c.resumes ? 3 : 1);
        EXPECT_TRUE(g_tosLoaded);
        const std::vector<uint8_t> after = machine_as_snapshot(witness);
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after == before, !c.resumes) << "the machine start-up made";
        // A refused file is moved aside whole, out of the quit's way.
        const bool kept = c.snapshot && !c.resumes;
        EXPECT_EQ(::access(KEPT, F_OK) == 0, kept);
        if (kept) {
            EXPECT_EQ(read_all(KEPT), resumedBytes);
        }
        EXPECT_EQ(::access(RESUMED, F_OK) == 0, c.snapshot && c.resumes);
    }
}

// The whole start-up: Orvex started where the machine saved at the last quit
// ran a TOS file that is gone starts on the TOS its ROM list marks, shows the
// pages and says why it did not resume.
int say_box(const char* caption, const char* text, int) {
    std::fprintf(stderr, "box %s|%s\n", caption, text);
    return IDYES;
}
bool quit_at_once() {
    std::fprintf(stderr, "started: state %d page %d tos %s\n", int(g_emulationState), int(g_lastPage), g_tosPath);
    return true;
}
// The headless backend saying its boxes, whose one pass of the window's
// messages is `pump`.
HostBackend saying_backend(bool (*pump)()) {
    HostBackend b = g_headlessBackend;
    b.message_box = say_box;
    b.pump_messages = pump;
    return b;
}
const HostBackend g_started = saying_backend(quit_at_once);

TEST(SnapshotResume, StartUpWhereTheResumedMachinesTosIsGoneStartsAsWithNoSnapshot) {
    const std::string saved = scratch::test_file("saved.rom"), other = scratch::test_file("other.rom");
    floppy_test::write_file(other, floppy_test::read_file(test_program("raster.rom")));
    std::remove(RESUMED);
    {
        AtScopeEnd shutdown(headless_shutdown);
        ASSERT_NO_FATAL_FAILURE(quit_on(saved, other));
    }
    const std::vector<uint8_t> refused = read_all(RESUMED);
    // A name taken beside it is not the one it is kept under.
    floppy_test::write_file(KEPT, {'t', 'a', 'k', 'e', 'n'});
    const char* const keptAfterTaken = "MemoryShot/DefaultSnapshot-2.Orvex";
    std::remove(keptAfterTaken);
    // The settings of that run: its ROM list marks the other image.
    g_romList.Clear();
    g_romList.SetActive(g_romList.Add(other.c_str()));
    const auto askFullscreen = restore_after(g_bAskFullscreen, 0);
    cfg_save();
    g_romList.Clear();
    g_lastPage = 1;  // as a new process has it
    char name[] = "orvex";
    char* argv[] = {name, nullptr};
    EXPECT_EXIT(
        {
            ::alarm(60);
            std::exit(orvex_main(1, argv, &g_started));
        },
        ::testing::ExitedWithCode(0),
        "box Orvex v1.20\\|The machine saved at the last quit cannot be resumed.\nThe snapshot "
        "MemoryShot/DefaultSnapshot.Orvex cannot be loaded: its TOS image [^ ]*saved.rom cannot be used: no such "
        "file.\nIt is kept as MemoryShot/DefaultSnapshot-2.Orvex;.*started: state 0 page 1 tos [^ ]*other.rom");
    // The quit saved the new machine in its place, and the refused one is whole.
    EXPECT_EQ(read_all(keptAfterTaken), refused);
    EXPECT_EQ(read_all(KEPT), (std::vector<uint8_t>{'t', 'a', 'k', 'e', 'n'}));
    const std::vector<uint8_t> quitSave = read_all(RESUMED);
    EXPECT_FALSE(quitSave.empty());
    EXPECT_NE(quitSave, refused);
    std::remove(KEPT);
    std::remove(keptAfterTaken);
}

// A refused resumed machine that cannot be moved aside (every name beside it
// taken) is said to stay where it is, and the quit saves nothing over it: the
// file stays whole for its TOS to come back.
TEST(SnapshotResume, ARefusedMachineThatCannotBeMovedAsideIsNotSavedOver) {
    const std::string saved = scratch::test_file("saved.rom"), other = scratch::test_file("other.rom");
    floppy_test::write_file(other, floppy_test::read_file(test_program("raster.rom")));
    std::remove(RESUMED);
    AtScopeEnd shutdown(headless_shutdown);
    ASSERT_NO_FATAL_FAILURE(quit_on(saved, other));
    const std::vector<uint8_t> refused = read_all(RESUMED);
    // Each name it could be kept under is taken (by links to one file of the user's).
    const std::string taken = scratch::test_file("taken");
    floppy_test::write_file(taken, {'t'});
    for (int n = 1; n < 1000; ++n)
        ASSERT_EQ(::link(taken.c_str(), ("MemoryShot/DefaultSnapshot-" + std::to_string(n) + ".Orvex").c_str()), 0);
    recorded_boxes().clear();
    EXPECT_FALSE(machine_resume(RESUMED));
    ASSERT_EQ(recorded_boxes().size(), 1u);
    EXPECT_NE(recorded_boxes()[0].find("\nIt cannot be moved aside (no free name beside it):\nOrvex starts as a new "
                                       "machine and does not save it at quit,\nso that the file stays as it is."),
              std::string::npos)
        << recorded_boxes()[0];
    recorded_boxes().clear();
    EXPECT_FALSE(machine_save_at_quit(RESUMED));
    EXPECT_EQ(recorded_boxes(), std::vector<std::string>{}) << "start-up said it";
    EXPECT_EQ(read_all(RESUMED), refused);
    for (int n = 1; n < 1000; ++n) std::remove(("MemoryShot/DefaultSnapshot-" + std::to_string(n) + ".Orvex").c_str());
    std::remove(RESUMED);
}

// The window program's quit: a save of its machine that fails (here
// MemoryShot/DefaultSnapshot.Orvex turned into a FIFO while it ran, which
// cannot take a snapshot) is said before the program ends, naming the file,
// the reason and the working folder; the program still ends as a quit does.
bool quit_with_a_fifo_in_the_way() {
    std::remove(RESUMED);
    if (::mkfifo(RESUMED, 0600) != 0) std::fprintf(stderr, "no FIFO\n");
    return true;
}
// The window program run whole on `backend`, asking nothing at start or quit:
// it ends as a quit does, having said `said` (a pattern) on its error output.
void expect_whole_run(const HostBackend& backend, const std::string& said) {
    std::remove(RESUMED);
    const auto askFullscreen = restore_after(g_bAskFullscreen, 0);
    const auto confirm = restore_after(g_bConfirmQuit, 0);
    cfg_save();
    char name[] = "orvex";
    char* argv[] = {name, nullptr};
    EXPECT_EXIT(
        {
            ::alarm(60);
            const int status = orvex_main(1, argv, &backend);
            std::fprintf(stderr, "ended\n");
            std::exit(status);
        },
        ::testing::ExitedWithCode(0), said + "\nended");
    std::remove(RESUMED);
}

const HostBackend g_quitSaveFails = saying_backend(quit_with_a_fifo_in_the_way);

TEST(SnapshotResume, AFailedSaveAtQuitIsSaidBeforeTheProgramEnds) {
    expect_whole_run(g_quitSaveFails,
        "box Save Error...\\|The machine could not be saved at quit.\nCannot write the snapshot "
        "MemoryShot/DefaultSnapshot.Orvex: is a FIFO, which cannot take this file: it is written with seeks.\n"
        "The working folder is /[^\n]*;\nthe next start there does not resume this machine.");
}

// The window program outlives a reader that goes while a recording is being
// written into its FIFO: the write fails as any failed output, the recording
// is not saved, and the program goes on to its quit.
bool record_into_a_fifo_whose_reader_goes() {
    const std::string fifo = scratch::test_file("song.ym");
    if (::mkfifo(fifo.c_str(), 0600) != 0) return true;
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    // It takes the file's first bytes, and goes.
    std::thread goes([reader] {
        char buffer[100];
        size_t got = 0;
        for (int idle = 0; got < sizeof buffer && idle < 60000;) {
            const ssize_t n = ::read(reader, buffer, sizeof buffer - got);
            if (n > 0) {
                got += size_t(n);
            } else {
                ++idle;
                ::usleep(1000);
            }
        }
        ::close(reader);
    });
    // More than the FIFO holds: the writer is still writing when the reader goes.
    const std::vector<uint8_t> frames(20000 * YM_FRAME_REGISTERS, 0x11);
    const bool saved = rec_write_ym6(fifo.c_str(), frames.data(), 20000);
    goes.join();
    std::fprintf(stderr, "recording saved %d\n", int(saved));
    return true;
}
const HostBackend g_recording = saying_backend(record_into_a_fifo_whose_reader_goes);

TEST(SnapshotResume, TheWindowProgramOutlivesARecordingsReaderThatGoes) {
    expect_whole_run(g_recording, "recording saved 0");
}

}  // namespace
