// The WD1772 floppy controller and its DMA registers.
#pragma once

#include <cstdint>

#include "machine/memory.h"

struct SnapshotFile;

constexpr int32_t FDC_IDLE = 0;
constexpr int32_t FDC_COMMAND = 1;
constexpr int32_t FDC_MOTOR_RUNDOWN = 2;
constexpr int32_t FDC_READ_NEXT = 3;

extern int32_t g_fdcState;
extern int32_t g_fdcCompletionTime;
extern uint32_t g_dmaAddress;
extern int32_t g_dmaEndAddress;
extern uint8_t g_fdcStatus;
extern uint8_t g_fdcFinalStatus;
extern uint8_t g_fdcMotorOn;

void fdc_next_sector(int32_t dueTime);
bool fdc_load_chunk_fdc(SnapshotFile& file);
bool fdc_save_chunk_fdc(SnapshotFile& file);

uint32_t dma_read_data(uint32_t address, const MemRegion* region, int32_t frameCycle);
void dma_write_data(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
uint32_t dma_read_status(uint32_t address, const MemRegion* region, int32_t frameCycle);
void dma_write_mode(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
uint32_t dma_read_address_high(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t dma_read_address_mid(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t dma_read_address_low(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t dma_read_address_high_word(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t dma_read_address_mid_word(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t dma_read_address_low_word(uint32_t address, const MemRegion* region, int32_t frameCycle);
void dma_write_address_high(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void dma_write_address_mid(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void dma_write_address_low(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void dma_write_address_high_word(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void dma_write_address_mid_word(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void dma_write_address_low_word(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
