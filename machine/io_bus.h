// The I/O bus dispatch of 0xFF8000-0xFFFFFF: a page table per access kind picks a
// page stub (gating, wait states), which picks the register handler.
#pragma once

#include <cstdint>

#include "machine/memory.h"

uint32_t io_read_byte(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t io_read_word(uint32_t address, const MemRegion* region, int32_t frameCycle);
void io_write_byte(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void io_write_word(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);

// Defaults of unconnected pages and registers: a register a page does not
// have reads as ones and drops writes; a page without a device, and memory
// space where nothing answers, end every access in a bus error.
uint32_t io_read_unmapped(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t io_read_bus_error(uint32_t address, const MemRegion* region, int32_t frameCycle);
void io_write_ignored(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void io_write_bus_error(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);

extern int32_t g_ioYmWaitCounter;
