// orvex-run: the emulator without a window, for tests, benchmarks and scripts.
//
//   orvex-run --rom FILE [--cart FILE] [--disk FILE] [--machine stfm|ste]
//             [--ram 512|1024|2048] [--frames N] [--screenshot FILE.ppm]
//             [--wav FILE] [--key FRAME:DIKCODE[:FRAMES]]...
//             [--snapshot-save FILE] [--snapshot-load FILE] [--save-disk]
//
// Resets the machine, runs N frames as fast as it can with the real frame end,
// writes the last host frame and the mixed sound, and ends with the speed line.
// The TOS, cartridge and disk given by relative paths are taken from the
// working folder and named by whole paths, in a snapshot saved too, so that
// the snapshot loads from any folder.
// A bad argument, an input that is not a usable file or an output that cannot
// be written (an empty name, a folder that is not there, a folder or a name
// ending in '/', a FIFO for the sound or the snapshot, which are written with
// seeks, a file that the run reads or has read: the disk, the TOS or
// cartridge image, the snapshot loaded, and the disk and TOS that a snapshot
// load replaced, a path through another user's link or onto their FIFO or
// device where they may change the folder, onto another user's file in a
// shared folder) gives a message saying why and exit code
// 2, such an output before anything runs; a sound file
// whose write fails on the way (a full disk) ends the run at that write, as
// the frames after it would be emulated for nothing, and gives exit code 2;
// a machine that stops before its frames are done (the processor halted) says
// why and gives exit code 3. --disk also takes an archive member, ARCHIVE.zip/MEMBER, or an
// archive alone, which stands for its first disk image. What the
// program wrote to the disk is saved to its file at the end only with
// --save-disk, and then goes to a file beside an archive, never into it (a
// snapshot saved without it says that the disk's changes are not kept).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "floppy/disk_drive.h"
#include "floppy/disk_save.h"
#include "host/host.h"
#include "machine/input_file.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/output_file.h"
#include "machine/path_name.h"
#include "machine/rom.h"
#include "machine/scheduler.h"
#include "machine/snapshot.h"
#include "machine/startup.h"
#include "media/wav_file.h"
#include "mfp/mfp.h"
#include "ui/settings.h"

namespace {

struct Options {
    std::string rom, cart, disk, screenshot, wav, snapshotSave, snapshotLoad;
    uint32_t machine = MACHINE_STFM;
    uint32_t ramIndex = 2;
    long frames = 50;
    struct Key {
        int frame, code, frames;
    };
    std::vector<Key> keys;
};

constexpr const char* USAGE =
    "usage: orvex-run --rom FILE [--cart FILE] [--disk FILE|ARCHIVE.zip[/MEMBER]]\n"
    "                 [--machine stfm|ste] [--ram 512|1024|2048] [--frames N]\n"
    "                 [--screenshot FILE.ppm] [--wav FILE] [--key FRAME:DIKCODE[:FRAMES]]...\n"
    "                 [--snapshot-save FILE] [--snapshot-load FILE] [--save-disk]\n";

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "orvex-run: %s\n", message.c_str());
    std::exit(2);
}

bool parse_long(const char* s, long& out) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 0);
    if (!*s || *end) return false;
    out = v;
    return true;
}

Options parse(int argc, char** argv) {
    Options o;
    auto value = [&](int& i) -> const char* {
        if (i + 1 >= argc) fail(std::string("missing value after ") + argv[i]);
        return argv[++i];
    };
    // An output needs a name: an empty one would write nothing and say nothing.
    auto output = [&](int& i) -> const char* {
        const char* name = value(i);
        if (!*name) fail(std::string(argv[i - 1]) + " takes a file name, not an empty one");
        return name;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rom") o.rom = value(i);
        else if (a == "--cart") o.cart = value(i);
        else if (a == "--disk") o.disk = value(i);
        else if (a == "--screenshot") o.screenshot = output(i);
        else if (a == "--wav") o.wav = output(i);
        else if (a == "--snapshot-save") o.snapshotSave = output(i);
        else if (a == "--snapshot-load") o.snapshotLoad = value(i);
        else if (a == "--save-disk") g_diskSaveAlways = true;
        else if (a == "--help" || a == "-h") {
            std::fputs(USAGE, stdout);
            std::exit(0);
        }
        else if (a == "--machine") {
            const std::string m = value(i);
            if (m == "stfm") o.machine = MACHINE_STFM;
            else if (m == "ste") o.machine = MACHINE_STE;
            else fail("--machine takes stfm or ste, not " + m);
        } else if (a == "--ram") {
            const std::string r = value(i);
            if (r == "512") o.ramIndex = 0;
            else if (r == "1024") o.ramIndex = 1;
            else if (r == "2048") o.ramIndex = 2;
            else fail("--ram takes 512, 1024 or 2048, not " + r);
        } else if (a == "--frames") {
            if (!parse_long(value(i), o.frames) || o.frames < 0 || o.frames > 100000000)
                fail("--frames takes a count of frames");
        } else if (a == "--key") {
            const std::string k = value(i);
            long frame = 0, code = 0, frames = 1;
            char rest[64] = "";
            const int n = std::sscanf(k.c_str(), "%ld:%li:%ld%63s", &frame, &code, &frames, rest);
            if (n < 2 || n > 3 || frame < 0 || code < 1 || code > 255 || frames < 1)
                fail("--key takes FRAME:DIKCODE[:FRAMES], not " + k);
            o.keys.push_back({int(frame), int(code), int(frames)});
        } else {
            std::fputs(USAGE, stderr);
            fail("unknown argument " + a);
        }
    }
    if (o.rom.empty()) {
        std::fputs(USAGE, stderr);
        fail("--rom FILE is required");
    }
    return o;
}

// Inputs are checked before anything opens them: a FIFO would block the open
// and a device may never end. A disk may also be a member of an archive.
void require_input(const std::string& path, const char* what) {
    if (path.empty()) return;
    const char* why = input_file_problem(path.c_str());
    if (why && std::string(what) == "disk image" && disk_split_archive_path(path.c_str(), nullptr, nullptr)) return;
    if (why) fail(std::string("cannot read the ") + what + " " + path + ": " + why);
}

// A file as the run names it, to itself and in a snapshot it saves: whole,
// so that a load from another folder finds it. A relative path goes after the
// working folder; "." parts go, and ".." folds only into the working folder
// (which has no links), never into a folder of the path that may be a link.
std::string absolute_path(const std::string& path) {
    namespace fs = std::filesystem;
    if (path.empty() || path[0] == '/') return path;
    std::error_code ec;
    fs::path whole = fs::current_path(ec);
    if (ec) fail("cannot tell the working folder: " + ec.message());
    bool named = false;
    for (const fs::path& part : fs::path(path)) {
        if (part.empty() || part == ".") continue;
        if (part == ".." && !named) {
            whole = whole.parent_path();
            continue;
        }
        named = true;
        whole /= part;
    }
    std::string text = whole.string();
    if (path.back() == '/' && text.back() != '/') text.push_back('/');
    return text;
}

// The reason of a failed write: the target's own, else the system's.
std::string write_problem(const char* why, int error) {
    return why ? why : error ? output_problem(error) : "the write failed";
}

// The screenshot's flags; the sound's and the snapshot's are their writers'
// own, so that the look before the run sees what the write will.
constexpr unsigned SCREENSHOT_OUTPUT = 0;

// Whatever would refuse an output once every frame has run (its folder is
// not there, it is a folder, a FIFO for a file written with seeks, a file the
// run reads, another user's link on the way or FIFO or device there where
// they may change the folder, their file there in a shared folder) refuses it
// before anything runs.
void refuse_output(const std::string& path, const char* what, unsigned flags) {
    if (path.empty()) return;
    if (const char* why = output_look(path.c_str(), flags).refusal)
        fail(std::string("cannot write the ") + what + " " + path + ": " + why);
}

// The run's sound goes to its file as it is mixed: however long the run, only
// the stream's buffer of it is held in memory.
WavStream* g_soundFile = nullptr;
void record_sound(const int16_t* samples, int count) { wav_stream_add(*g_soundFile, samples, count); }

// What a replaced file did not take along: its other names (hard links),
// which keep the old content, and another user's ownership (the folder let us
// replace it, so it is ours now), as the write found them.
void say_what_stayed_behind(const std::string& path, const OutputFile& committed) {
    if (committed.otherNames)
        std::fprintf(stderr, "orvex-run: the other names (hard links) of %s keep the earlier content\n", path.c_str());
    const std::string note = output_owner_note(committed);
    if (!note.empty())
        std::fprintf(stderr, "orvex-run: %s was replaced by a new file: %s\n", path.c_str(), note.c_str());
}

// The last host frame as a binary PPM, through `out`. Empty on success, else why not.
std::string write_ppm(const std::string& path, OutputFile& out) {
    const char* why = nullptr;
    if (!output_file_open(out, path.c_str(), SCREENSHOT_OUTPUT, &why)) return why;
    errno = 0;
    bool ok = std::fprintf(out.file, "P6\n%d %d\n255\n", HOST_FRAME_WIDTH, HOST_FRAME_HEIGHT) > 0;
    const uint16_t* frame = headless_frame();
    const int pitch = headless_frame_pitch() / 2;
    std::vector<uint8_t> line(HOST_FRAME_WIDTH * 3);
    for (int y = 0; y < HOST_FRAME_HEIGHT && ok; ++y) {
        for (int x = 0; x < HOST_FRAME_WIDTH; ++x) {
            const uint16_t p = frame[y * pitch + x];
            line[x * 3 + 0] = uint8_t(((p >> 11) & 0x1F) * 255 / 31);
            line[x * 3 + 1] = uint8_t(((p >> 5) & 0x3F) * 255 / 63);
            line[x * 3 + 2] = uint8_t((p & 0x1F) * 255 / 31);
        }
        ok = std::fwrite(line.data(), 1, line.size(), out.file) == line.size();
    }
    return output_file_commit(out, ok, &why) ? std::string() : why;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    output_ignore_write_signals();
    require_input(o.rom, "ROM image");
    require_input(o.cart, "cartridge image");
    require_input(o.disk, "disk image");
    require_input(o.snapshotLoad, "snapshot");

    host_select_backend(&g_headlessBackend);
    for (const Options::Key& k : o.keys) headless_script_key(k.frame, k.code, k.frames);
    g_machineType = o.machine;
    g_ramSizeIndex = o.ramIndex;
    g_bAskFullscreen = 0;
    if (!machine_init()) fail("cannot allocate the emulated memory");

    // What the run loads is named by whole paths; its messages name the files as given.
    rom_load_tos(absolute_path(o.rom).c_str());
    if (!g_tosLoaded) fail("not a usable TOS image " + o.rom + ": " + rom_last_error());
    const std::string cut = rom_cut_note(o.rom.c_str(), g_tosFileSize);
    if (!cut.empty()) std::fprintf(stderr, "orvex-run: %s\n", cut.c_str());
    if (o.cart.empty())
        rom_remove_cartridge();
    else if (rom_load_cartridge(absolute_path(o.cart).c_str()) < 0)
        fail("not a usable cartridge image " + o.cart + ": " + rom_last_error());
    if (!o.disk.empty()) {
        const std::string disk = absolute_path(o.disk);
        if (disk.size() >= sizeof g_driveAPath) fail("the disk image path is too long: " + o.disk);
        std::snprintf(g_driveAPath, sizeof g_driveAPath, "%s", disk.c_str());
        if (!g_driveA.Insert(g_driveAPath)) fail("not a usable disk image " + o.disk + ": " + g_driveA.LastError());
    }
    win_create_main_window();
    d3d_init();
    dinput_init();
    dsound_init();
    machine_power_on();
    if (!o.snapshotLoad.empty()) {
        output_keep_input(RUN_INPUT_SNAPSHOT, ::open(o.snapshotLoad.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        // The snapshot's message names the file.
        if (!g_snapshot.SaveOrLoad(o.snapshotLoad.c_str(), true)) fail(g_snapshot.LastError());
        if (*g_snapshot.LastNotice()) std::fprintf(stderr, "orvex-run: %s\n", g_snapshot.LastNotice());
    }
    // The inputs are known now, the snapshot's disk too.
    refuse_output(o.screenshot, "screenshot", SCREENSHOT_OUTPUT);
    refuse_output(o.wav, "sound", WAV_OUTPUT_FLAGS);
    refuse_output(o.snapshotSave, "snapshot", SNAPSHOT_OUTPUT_FLAGS);
    // A reason the stream gives lives in it: it stays to the end of the run.
    static WavStream sound;
    if (!o.wav.empty()) {
        const char* why = nullptr;
        errno = 0;
        if (!wav_stream_open(sound, o.wav.c_str(), 44100, &why))
            fail("cannot write the sound " + o.wav + ": " + write_problem(why, errno));
        g_soundFile = &sound;
        headless_sound_sink(record_sound);
    }
    machine_set_state(STATE_RUNNING);

    const auto start = std::chrono::steady_clock::now();
    const uint64_t first = g_frameNumber;
    // A sound that can no longer be written ends the run: the frames after it would be emulated for nothing.
    while (g_frameNumber - first < uint64_t(o.frames) && g_emulationState == STATE_RUNNING && !sound.failed)
        machine_step();
    const long frames = long(g_frameNumber - first);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    int status = 0;
    if (const char* why = machine_stop_reason()) {
        std::fprintf(stderr, "orvex-run: the machine stopped after %ld frames: %s\n", frames, why);
        status = 3;
    }
    if (!o.screenshot.empty()) {
        OutputFile shot;
        const std::string why = write_ppm(o.screenshot, shot);
        if (!why.empty()) {
            std::fprintf(stderr, "orvex-run: cannot write the screenshot %s: %s\n", o.screenshot.c_str(), why.c_str());
            status = 2;
        } else {
            say_what_stayed_behind(o.screenshot, shot);
        }
    }
    if (!o.wav.empty()) {
        headless_sound_sink(nullptr);
        const bool cut = sound.full;
        const char* why = nullptr;
        if (!wav_stream_close(sound, &why)) {
            std::fprintf(stderr, "orvex-run: cannot write the sound %s: %s\n", o.wav.c_str(),
                         write_problem(why, 0).c_str());
            if (frames < o.frames && !machine_stop_reason())
                std::fprintf(stderr, "orvex-run: the run stopped at that write, after %ld of its %ld frames\n", frames,
                             o.frames);
            status = 2;
        } else {
            if (cut) {
                std::fprintf(stderr, "orvex-run: the sound %s holds only the first %.0f seconds of the run: "
                             "a WAV file holds no more\n", o.wav.c_str(), double(sound.dataBytes) / 2 / 44100);
                status = 2;
            }
            say_what_stayed_behind(o.wav, sound.file);
        }
    }
    if (!disk_confirm_drop(false)) status = 2;  // a changed disk: saved with --save-disk, else let go
    if (!o.snapshotSave.empty()) {
        // A snapshot names the disk's file; what was written to the disk and
        // not saved is in none.
        if (g_driveA.IsModified())
            std::fprintf(stderr,
                         "orvex-run: the changes to the disk in drive A are not in the snapshot %s and not in %s "
                         "(--save-disk saves them)\n",
                         o.snapshotSave.c_str(), g_driveA.Path().c_str());
        if (!g_snapshot.SaveOrLoad(o.snapshotSave.c_str(), false)) {
            std::fprintf(stderr, "orvex-run: %s\n", g_snapshot.LastError());
            status = 2;
        } else {
            say_what_stayed_behind(o.snapshotSave, g_snapshot.LastSave());
        }
    }
    const double emulated = double(frames) * CYCLES_PER_FRAME / double(g_cpuClockHz);
    std::printf("frames %ld, emulated %.2f s, wall %.2f s, speed %.2f x real time\n", frames, emulated, wall,
                wall > 0 ? emulated / wall : 0.0);
    machine_shutdown();
    return status;
}
