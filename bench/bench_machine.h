// The whole machine, headless, powered on with a ROM image: the benchmarks'
// way to run a program as the emulator runs it, frame ends included.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "floppy/disk_drive.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/rom.h"
#include "machine/startup.h"
#include "ui/settings.h"

inline bool bench_start_machine(const std::string& rom, uint32_t machineType = MACHINE_STFM) {
    host_select_backend(&g_headlessBackend);
    g_softwareMode = 0;
    g_machineType = machineType;
    if (!machine_init()) return false;
    std::memset(g_cartHost, 0xFF, CART_AREA_SIZE);
    rom_load_tos(rom.c_str());
    if (!g_tosLoaded) return false;
    g_driveA.Insert("");
    d3d_init();
    dinput_init();
    dsound_init();
    machine_power_on();
    machine_set_state(STATE_RUNNING);
    return true;
}

inline uint32_t bench_ram_read_long(uint32_t address) {
    return uint32_t(ram_read_word(address)) << 16 | ram_read_word(address + 2);
}
