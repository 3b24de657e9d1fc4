// Start-up and shutdown of the program, and the machine set-up shared with the
// headless runner and the tests.
#include "machine/startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cpu68k/cpu.h"
#include "debugger/debugger.h"
#include "floppy/disk_drive.h"
#include "floppy/disk_save.h"
#include "floppy/fdc.h"
#include "host/host.h"
#include "machine/default_files.h"
#include "machine/folder_walk.h"
#include "machine/machine.h"
#include "machine/machine_chunks.h"
#include "machine/memory.h"
#include "machine/output_file.h"
#include "machine/path_name.h"
#include "machine/rom.h"
#include "machine/scheduler.h"
#include "machine/snapshot.h"
#include "media/media.h"
#include "mfp/mfp.h"
#include "sound/sound.h"
#include "ui/osd.h"
#include "ui/profiler.h"
#include "ui/disk_page.h"
#include "ui/settings.h"
#include "ui/snapshot_page.h"
#include "video/video.h"

uint8_t g_debugEnabled = 0;
const char* const g_versionText = "Orvex v1.20";

int open_instance_lock_file(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

namespace {

constexpr const char* DEFAULT_SNAPSHOT = "MemoryShot/DefaultSnapshot.Orvex";

bool g_chunksRegistered = false;
// The quit saves no machine: the resumed one was refused and could not be
// moved aside (it stays in place), or its place is not the user's own.
bool g_noQuitSave = false;

// A second instance is refused by an exclusive lock held for the process's
// life: in the user's runtime folder (else the shared temporary folder) when
// the name there is the user's own, else beside the settings file.
bool acquire_instance_lock() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    int fd = open_instance_lock_file(dir && *dir ? std::string(dir) + "/orvex.lock"
                                                 : "/tmp/orvex-" + std::to_string(geteuid()) + ".lock");
    if (fd < 0) {
        const std::string folder = path_folder(cfg_path());
        // The settings' folder, made on the first run as the settings would make it.
        if (!folder.empty()) folder_walk_make(folder.c_str(), 0700, nullptr, WALK_OWN_PLACE);
        fd = open_instance_lock_file(folder + "orvex.lock");
    }
    if (fd < 0) return true;  // no lock file possible: do not refuse to run
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    return true;  // fd stays open until the process ends
}

}  // namespace

void machine_connect_chips() {
    g_cpu.resetCallback = io_reset;
    mfp_connect_lazy_input(dmasnd_catch_up, &g_dmaSoundNextEdge);
    g_ymPortAOutput = fdc_port_a_write;
}

bool machine_init() {
    if (!memory_allocate()) return false;
    memory_build_lists();
    // The lists map no TOS of an earlier set-up: none is loaded until one is.
    g_tosLoaded = 0;
    g_tosPath[0] = 0;
    g_cpu.cycleCounter = 0;
    machine_connect_chips();
    cpu_init();
    machine_set_ram_size(g_ramSizeIndex);
    if (!g_chunksRegistered) {
        machine_register_chunks();
        g_chunksRegistered = true;
    }
    sched_init();
    mfp_init();
    acia_init();
    ikbd_init();
    fdc_init();
    return true;
}

void machine_load_media() {
    // The settings may come from anywhere: their disk is taken as a snapshot's is.
    if (!g_driveA.Insert(g_driveAPath, DiskNamedBy::FILE)) {
        // A disk remembered from the last run that is gone or broken is named
        // before the default disk takes its place.
        const std::string fallback = default_file(DEFAULT_DISK_NAME);
        if (g_driveAPath[0] && fallback != g_driveAPath) {
            const std::string text = std::string("The disk image ") + g_driveAPath + " cannot be inserted in drive A: " +
                                     ui_disk_refusal(g_driveA, g_driveAPath) + ". The default disk is used instead.";
            host_message_box(g_versionText, text.c_str(), MB_OK | MB_ICONEXCLAMATION);
        }
        std::snprintf(g_driveAPath, sizeof g_driveAPath, "%s", fallback.c_str());
        g_driveA.Insert(g_driveAPath);
    }
    rom_load_tos(machine_listed_tos().c_str());
    const int32_t cart = g_romList.GetActiveId(1);
    if (cart != -1)
        rom_load_cartridge(g_romList.GetPath(cart));
    else
        rom_remove_cartridge();
}

std::string machine_listed_tos() {
    const int32_t tos = g_romList.GetActiveId(0);
    const char* path = tos == -1 ? nullptr : g_romList.GetPath(tos);
    return path ? path : default_file(DEFAULT_ROM_NAME);
}

void machine_user_reset(bool cold) {
    // A snapshot may have brought a TOS that the list could not take: the
    // machine starts anew on the one the list shows.
    const std::string tos = cold && g_romListBoots ? machine_listed_tos() : std::string();
    if (!tos.empty() && !(g_tosLoaded && tos == g_tosPath)) {
        const uint8_t before = g_tosLoaded;
        rom_load_tos(tos.c_str());
        if (!g_tosLoaded) {
            g_tosLoaded = before;
            const std::string text =
                "The TOS image " + tos + " cannot be loaded: " + rom_last_error() + ". The ROM in use is kept.";
            host_message_box("TOS Warning !", text.c_str(), MB_OK | MB_ICONEXCLAMATION);
        }
    }
    machine_reset(cold);
}

void machine_power_on() {
    g_frameVideoBase = g_videoBase;
    video_clear_log();
    ym_clear_log();
    dmasnd_begin_frame();
    machine_reset(true);
    std::memcpy(g_screenCopy, g_ramHost + (g_frameVideoBase & RAM_ADDRESS_MASK), sizeof g_screenCopy);
    memory_aim_screen_window(g_frameVideoBase);
}

void machine_shutdown() {
    machine_set_state(STATE_OFF);
    dsound_shutdown();
    dinput_shutdown();
    d3d_shutdown();
    win_destroy_menu();
    memory_free();
}

// A resumed machine that was refused is moved aside to the first free
// "NAME-N.EXT" beside it, never over another file, so that the quit's save
// of the new machine does not take its place: its TOS may come back. The
// rename happens in the folder the walk reached. The name it now has, or ""
// when it could not be moved, with the reason in `why`.
static std::string keep_refused_resume(const char* path, std::string& why) {
    constexpr int NAMES = 1000;
    const char* walk = nullptr;
    const int folder = folder_walk_folder_of(path, &walk, WALK_OWN_PLACE);
    if (folder < 0) {
        why = walk ? walk : output_problem(errno);
        return "";
    }
    const std::string name = path_file_name(path), stem = path_stem(name), extension = path_extension(name);
    std::string kept;
    why = "no free name beside it";
    for (int n = 1; n < NAMES && kept.empty(); ++n) {
        const std::string aside = stem + "-" + std::to_string(n) + extension;
        if (::renameat2(folder, name.c_str(), folder, aside.c_str(), RENAME_NOREPLACE) == 0) {
            kept = path_folder(path) + aside;
        } else if (errno != EEXIST) {
            why = output_problem(errno);
            break;
        }
    }
    ::close(folder);
    return kept;
}

// The working folder as start-up found it: once removed it has no path to
// ask for, and what quit says still names it.
static std::string g_startFolder;

void machine_note_working_folder() {
    char* here = ::getcwd(nullptr, 0);
    if (here) g_startFolder = here;
    std::free(here);
}

std::string machine_working_folder() {
    char* here = ::getcwd(nullptr, 0);
    const std::string text = here ? std::string(here) : !g_startFolder.empty() ? g_startFolder : ".";
    std::free(here);
    return text;
}

// Why the working folder's `path` may hold no machine of ours: the walk's
// reason (a folder or link of another user on the way, one that others may
// write, ...), or nullptr when it may. Nothing is read.
static const char* resume_place_problem(const char* path) {
    const char* why = nullptr;
    const int fd = folder_walk_open(path, O_PATH, &why, WALK_OWN_PLACE);
    if (fd >= 0) ::close(fd);
    return why;
}

bool machine_resume(const char* path) {
    g_noQuitSave = false;
    if (const char* problem = resume_place_problem(path)) {
        // Not loaded, and nothing of ours is saved, moved or renamed there.
        g_noQuitSave = true;
        const std::string text = std::string("Orvex neither resumes nor saves its machine in ") + path +
                                 " of the working folder " + machine_working_folder() + ":\n" + problem +
                                 ".\nAnother user could have put a machine there, or read the one saved."
                                 "\nOrvex starts as a new machine, and quitting saves it nowhere.";
        host_message_box(g_versionText, text.c_str(), MB_OK | MB_ICONEXCLAMATION);
        machine_set_state(STATE_UI);
        return false;
    }
    struct stat st {};
    const bool there = ::lstat(path, &st) == 0;
    // Only a file of the user's own is resumed: root's there is not the
    // machine this user left (it would bring root's disk and settings).
    if (!g_snapshot.SaveOrLoad(path, true, WALK_OWN_FILE)) {
        // No snapshot is the first start's way; one that is there and refused is said.
        if (there) {
            std::string notMoved;
            const std::string kept = keep_refused_resume(path, notMoved);
            g_noQuitSave = kept.empty();
            const std::string text = "The machine saved at the last quit cannot be resumed.\n" +
                                     snap_sentence(g_snapshot.LastError()) +
                                     (kept.empty() ? "\nIt cannot be moved aside (" + notMoved +
                                                         "):\nOrvex starts as a new machine and does not save it at "
                                                         "quit,\nso that the file stays as it is."
                                                   : "\nIt is kept as " + kept + ";\nOrvex starts as a new machine.");
            host_message_box(g_versionText, text.c_str(), MB_OK | MB_ICONEXCLAMATION);
        }
        machine_set_state(STATE_UI);
        return false;
    }
    // What it could not restore (a disk file that is gone, a TOS file gone
    // while the ROM in place is that image).
    if (*g_snapshot.LastNotice()) host_message_box(g_versionText, g_snapshot.LastNotice(), MB_OK | MB_ICONEXCLAMATION);
    std::memcpy(g_shotCapture, g_shotPreview, sizeof g_shotCapture);
    shot_reduce();
    g_lastPage = 3;
    // Running needs a TOS: without one the pages are shown.
    machine_set_state(g_bDefautMemRun && g_tosLoaded ? STATE_RUNNING : STATE_UI);
    return true;
}

bool machine_save_at_quit(const char* path) {
    if (g_noQuitSave) return false;  // start-up said so
    if (g_snapshot.SaveOrLoad(path, false, WALK_OWN_PLACE)) return true;
    // Said before the program ends: the next start would resume an older
    // machine, or none, as if it were the last.
    const std::string text = "The machine could not be saved at quit.\n" + snap_sentence(g_snapshot.LastError()) +
                             "\nThe working folder is " + machine_working_folder() +
                             ";\nthe next start there does not resume this machine.";
    host_message_box("Save Error...", text.c_str(), MB_OK | MB_ICONERROR);
    return false;
}

void machine_make_folders() {
    for (const char* dir : {"shot", "sound", "MemoryShot"}) folder_walk_make(dir, 0755, nullptr, WALK_OWN_PLACE);
}

int orvex_main(int argc, char** argv, const HostBackend* backend) {
    output_ignore_write_signals();
    machine_note_working_folder();
    host_select_backend(backend);
    if (!acquire_instance_lock()) {
        host_message_box("Already Running...", "Orvex is already running!", MB_OK | MB_ICONEXCLAMATION);
        return 1;  // a script that started it must not take the refusal for a run
    }
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-debug") == 0) g_debugEnabled = 1;
    cfg_load();
    g_romListBoots = true;
    if (g_bAskFullscreen)
        g_bFullscreen = host_message_box(g_versionText, "Do you want to run Orvex in fullscreen ?", MB_YESNO) != IDNO;
    if (!machine_init()) {
        host_message_box("Memory Error...", "Insufficient RAM to run Orvex!", MB_OK | MB_ICONEXCLAMATION);
        return 1;
    }
    machine_make_folders();
    machine_load_media();
    ui_register_pages_disk_options();
    ui_register_pages_snapshot();
    if (g_debugEnabled) dbg_register_page();
    win_create_main_window();
    if (!d3d_init() || !dinput_init()) {
        machine_shutdown();
        return -1;
    }
    dsound_init();
    machine_power_on();
    prof_calibrate();
    machine_resume(DEFAULT_SNAPSHOT);
    osd_add("", -1, 0);
    osd_add("", -1, 0);
    while (!machine_loop_pass()) {
    }
    machine_save_at_quit(DEFAULT_SNAPSHOT);
    machine_shutdown();
    cfg_save();
    return 0;
}
