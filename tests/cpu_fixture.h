// A small machine for instruction tests: RAM, the standard region lists, every
// exception vector pointing at a handler address, code placed at 0x1000.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "cpu68k/core.h"
#include "machine/memory.h"

// What the processor keeps between two runs outside its context: a slice a
// debugger step left open, the bus another master holds, the opcode in the
// latch, the pairing credit and branch refund of the last instruction, a bus
// error asked for. A processor set up by hand starts with none of them.
inline void cpu_forget_last_run() {
    cpu_close_slice();
    cpu_set_bus_held(false);
    cpu_sync_halt_from_context();
    cpu_clear_prefetch_pending();
    g_busErrorRequest = 0;
    g_pairingCredit = 0;
    g_instructionEnd = {0, 0};
}

class CpuFixture : public ::testing::Test {
public:
    static constexpr uint32_t CODE = 0x1000;
    static constexpr uint32_t HANDLER = 0x0800;  // every vector points here
    static constexpr uint32_t STACK = 0x8000;

    void SetUp() override {
        static const bool ready = [] {
            memory_allocate();
            memory_build_lists();
            cpu_init();
            return true;
        }();
        (void)ready;
        memory_build_lists();
        machine_set_ram_size(2);
        memory_aim_screen_window(0x3F0000);
        std::memset(g_ramHost, 0, RAM_AREA_SIZE);
        for (uint32_t v = 0; v < 256; ++v) poke_long(v * 4, HANDLER);
        g_cpu.resetCallback = nullptr;
        // No chip answers an acknowledge (an MFP set up by an earlier test
        // would take level 6's).
        for (int level = 1; level <= 7; ++level) cpu_set_interrupt_acknowledge(level, nullptr);
        std::memset(g_cpu.r, 0, sizeof g_cpu.r);
        g_cpu.r[15] = STACK;
        g_cpu.otherSp = 0x7000;
        g_cpu.sr = 0x2700;
        g_cpu.pc = CODE;
        g_cpu.irqState = 0;
        g_cpu.cycleCounter = 0;
        g_cpu.activeMap = g_cpu.supervisorMap;
        cpu_forget_last_run();
    }

    // A0-A6 point 256 bytes apart into a data area filled with one word.
    static constexpr uint32_t DATA = 0x2000;
    static void fill_data_area(uint16_t fill) {
        for (uint32_t a = DATA - 0x200; a < DATA + 0x1000; a += 2) poke_word(a, fill);
        for (int n = 0; n < 7; ++n) A(n) = DATA + 0x100 * uint32_t(n);
    }

    // Places instruction words at an address (CODE by default).
    void code(std::initializer_list<uint16_t> words, uint32_t at = CODE) {
        for (uint16_t w : words) {
            poke_word(at, w);
            at += 2;
        }
    }
    void code(const std::vector<uint16_t>& words, uint32_t at = CODE) {
        for (uint16_t w : words) {
            poke_word(at, w);
            at += 2;
        }
    }
    static void poke_word(uint32_t address, uint16_t w) { ram_write_word(address, w); }
    static void poke_long(uint32_t address, uint32_t v) {
        ram_write_word(address, uint16_t(v >> 16));
        ram_write_word(address + 2, uint16_t(v));
    }
    static void poke_byte(uint32_t address, uint8_t v) { ram_write_byte(address, v); }
    static uint16_t peek_word(uint32_t address) { return ram_read_word(address); }
    static uint32_t peek_long(uint32_t address) {
        return uint32_t(ram_read_word(address)) << 16 | ram_read_word(address + 2);
    }
    static uint8_t peek_byte(uint32_t address) { return ram_read_byte(address); }

    // The ROM answers reads and takes no write (a bus error): the place for a
    // read-modify-write whose write faults.
    static constexpr uint32_t ROM = 0xFC0000;
    static void poke_rom_word(uint32_t address, uint16_t w) { host_write_u16(g_romHost + (address - ROM), w); }
    // RAM above its configured size: no region answers, reads give all ones.
    static constexpr uint32_t NO_MEMORY = 0x300000;

    // Runs one slice of the given budget; returns the cycles it consumed.
    int32_t run(int32_t budget = 4) {
        const int32_t before = g_cpu.cycleCounter;
        cpu_execute(budget);
        return g_cpu.cycleCounter - before;
    }

    static uint32_t& D(int n) { return g_cpu.r[n]; }
    static uint32_t& A(int n) { return g_cpu.r[8 + n]; }
    static uint32_t ccr() { return g_cpu.sr & 0x1F; }
};
