// Boots the whole machine headless, on one of the test programs (ROM images
// assembled from tests/programs at build time) or any ROM and disk, and runs
// it frame by frame.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "break_data.h"
#include "floppy/disk_drive.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/rom.h"
#include "machine/startup.h"
#include "power_on_state.h"
#include "scope_restore.h"  // a machine stopped however the test ends
#include "ui/settings.h"

inline std::string test_program(const char* name) { return std::string(ORVEX_PROGRAMS_DIR) + "/" + name; }
// A file the build makes (the default ROM and disk).
inline std::string build_file(const char* name) { return std::string(ORVEX_BUILD_DIR) + "/" + name; }

struct HeadlessMachine {
    std::string rom{};   // none: the machine is set up without a ROM and not powered on
    std::string disk{};  // in drive A; none: the drive is empty
    uint32_t machineType = MACHINE_STFM;
    uint32_t ramSizeIndex = 2;
    const HostBackend* backend = &g_headlessBackend;
};

// No drive noise, both host lines of each emulated line, the cartridge port
// empty, no debugger break set, the picture and the sound chips as switched
// on; running once powered on. Use with ASSERT_NO_FATAL_FAILURE.
inline void headless_start(const HeadlessMachine& m) {
    host_select_backend(m.backend);
    clear_break_data();
    g_softwareMode = 0;
    g_bUseTexture = 0;
    g_diskSound = 0;
    g_machineType = m.machineType;
    g_ramSizeIndex = m.ramSizeIndex;
    ASSERT_TRUE(machine_init());
    video_power_on();
    sound_power_on();
    std::memset(g_cartHost, 0xFF, CART_AREA_SIZE);
    if (!m.rom.empty()) {
        rom_load_tos(m.rom.c_str());
        ASSERT_TRUE(g_tosLoaded) << m.rom;
    }
    std::snprintf(g_driveAPath, sizeof g_driveAPath, "%s", m.disk.c_str());
    if (m.disk.empty()) {
        g_driveA.Insert("");
    } else {
        ASSERT_TRUE(g_driveA.Insert(g_driveAPath)) << m.disk << ": " << g_driveA.LastError();
    }
    d3d_init();
    dinput_init();
    dsound_init();
    if (m.rom.empty()) return;
    machine_power_on();
    machine_set_state(STATE_RUNNING);
}

// One of the test programs as the ROM at 0xFC0000, no disk.
inline void headless_boot(const char* program, uint32_t machineType,
                          const HostBackend* backend = &g_headlessBackend) {
    headless_start({.rom = test_program(program), .machineType = machineType, .backend = backend});
}

inline void headless_run_frames(int n) {
    const uint64_t target = g_frameNumber + uint64_t(n);
    while (g_frameNumber < target && g_emulationState == STATE_RUNNING) machine_step();
}

// The long (big-endian, as the 68000 keeps it) at `address` of the RAM.
inline uint32_t ram_long(uint32_t address) {
    return uint32_t(ram_read_word(address)) << 16 | ram_read_word(address + 2);
}

// Runs whole frames, at most `frames` of them, until the RAM long at
// `address` holds `value` (a program's state word saying how far it got);
// returns the long it holds then, to assert on.
inline uint32_t headless_run_until_long(uint32_t address, uint32_t value, int frames) {
    for (int frame = 0; frame < frames && ram_long(address) != value; ++frame) headless_run_frames(1);
    return ram_long(address);
}

// Stops the machine and its sound, closes the menu a stop opened and puts the
// plain headless backend back.
inline void headless_shutdown() {
    machine_set_state(STATE_UI);
    win_show_page(-1);
    dsound_shutdown();
    host_select_backend(&g_headlessBackend);
}
