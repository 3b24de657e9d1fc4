// Boots the whole machine headless on one of the test programs (ROM images
// assembled from tests/programs at build time) and runs it frame by frame.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "floppy/disk_drive.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/rom.h"
#include "machine/startup.h"
#include "ui/settings.h"

inline std::string test_program(const char* name) { return std::string(ORVEX_PROGRAMS_DIR) + "/" + name; }

// No disk, no drive noise; the program's ROM at 0xFC0000. Use with ASSERT_NO_FATAL_FAILURE.
inline void headless_boot(const char* program, uint32_t machineType,
                          const HostBackend* backend = &g_headlessBackend) {
    host_select_backend(backend);
    g_softwareMode = 0;
    g_bUseTexture = 0;
    g_diskSound = 0;
    g_machineType = machineType;
    g_ramSizeIndex = 2;
    ASSERT_TRUE(machine_init());
    std::memset(g_cartHost, 0xFF, CART_AREA_SIZE);
    const std::string rom = test_program(program);
    rom_load_tos(rom.c_str());
    ASSERT_TRUE(g_tosLoaded) << rom;
    g_driveAPath[0] = 0;
    g_driveA.Insert("");
    d3d_init();
    dinput_init();
    dsound_init();
    machine_power_on();
    machine_set_state(STATE_RUNNING);
}

inline void headless_run_frames(int n) {
    const uint64_t target = g_frameNumber + uint64_t(n);
    while (g_frameNumber < target && g_emulationState == STATE_RUNNING) machine_step();
}

// Stops the machine and its sound and puts the plain headless backend back.
inline void headless_shutdown() {
    machine_set_state(STATE_UI);
    dsound_shutdown();
    host_select_backend(&g_headlessBackend);
}
