// The DMA chip's page $FF8600-$FF86FF: the mode register and its register
// select, the controller's registers behind $FF8604, the DMA address, and the
// hard-disk port (nothing is attached to it).
#include <algorithm>

#include "floppy/fdc.h"

int32_t g_dmaRegisterSelect = 0;
int32_t g_dmaHdcSelected = 0;
bool g_dmaWrite = false;
bool g_dmaOff = false;
uint32_t g_dmaAddress = 0;
int32_t g_dmaEndAddress = -1;
int32_t g_dmaSectorCount = 0;

namespace {

// As on the WD1772, reading the status releases the interrupt line (unless
// Force Interrupt holds it); the MFP's pending and in-service bits stay as
// they are.
uint32_t fdc_read_status(int32_t t) {
    fdc_release_interrupt_line();
    return fdc_visible_status(t);
}
uint32_t fdc_read_track(int32_t) { return uint32_t(g_fdcTrack) & 0xFFFF; }
uint32_t fdc_read_sector(int32_t) { return uint32_t(g_fdcSector) & 0xFFFF; }
uint32_t fdc_read_data(int32_t) { return uint32_t(g_fdcData) & 0xFFFF; }
uint32_t dma_read_sector_count(int32_t) { return uint32_t(g_dmaSectorCount) & 0xFFFF; }

void fdc_write_track(uint32_t v, int32_t) { g_fdcTrack = (g_fdcTrack & ~0xFF) | int32_t(v & 0xFF); }
void fdc_write_sector(uint32_t v, int32_t) { g_fdcSector = (g_fdcSector & ~0xFF) | int32_t(v & 0xFF); }
void fdc_write_data(uint32_t v, int32_t) { g_fdcData = int32_t(v); }
void dma_write_sector_count(uint32_t v, int32_t) { g_dmaSectorCount = int32_t(v); }

void set_address_byte(int shift, uint32_t v) {
    g_dmaAddress = (g_dmaAddress & ~(0xFFu << shift)) | (v & 0xFF) << shift;
    g_dmaEndAddress = -1;  // the program's address wins over a running command's
}

}  // namespace

const FdcRegisterRead g_fdcReadRegs[5] = {fdc_read_status, fdc_read_track, fdc_read_sector, fdc_read_data,
                                          dma_read_sector_count};
const FdcRegisterWrite g_fdcWriteRegs[5] = {fdc_write_command, fdc_write_track, fdc_write_sector, fdc_write_data,
                                            dma_write_sector_count};

namespace {
uint32_t register_index() { return std::min(uint32_t(g_dmaRegisterSelect), 4u); }
}  // namespace

uint32_t dma_read_data(uint32_t, const MemRegion*, int32_t frameCycle) {
    return g_fdcReadRegs[register_index()](frameCycle) & 0xFFFF;
}

// With the hard-disk port selected no device takes the byte: no transfer
// follows, and RAM, the DMA registers and the floppy controller stay as they
// are (a TOS probes the port with the DMA still aimed at its last buffer).
void dma_write_data(uint32_t, uint32_t value, const MemRegion*, int32_t frameCycle) {
    if (g_dmaHdcSelected) return;
    g_fdcWriteRegs[register_index()](value & 0xFFFF, frameCycle);
}

uint32_t dma_read_status(uint32_t, const MemRegion*, int32_t) { return 0xFFFF; }

void dma_write_mode(uint32_t, uint32_t value, const MemRegion*, int32_t) {
    g_dmaOff = value & 0x40;
    g_dmaWrite = value & 0x100;
    g_dmaHdcSelected = int32_t((value & 0x88) ^ 0x80);
    g_dmaRegisterSelect = (value & 0x10) ? 4 : int32_t((value >> 1) & 3);
}

uint32_t dma_read_address_high(uint32_t, const MemRegion*, int32_t) { return (g_dmaAddress >> 16) & 0xFF; }
uint32_t dma_read_address_mid(uint32_t, const MemRegion*, int32_t) { return (g_dmaAddress >> 8) & 0xFF; }
uint32_t dma_read_address_low(uint32_t, const MemRegion*, int32_t) { return g_dmaAddress & 0xFF; }
uint32_t dma_read_address_high_word(uint32_t, const MemRegion*, int32_t) {
    return 0xFF00 | ((g_dmaAddress >> 16) & 0xFF);
}
uint32_t dma_read_address_mid_word(uint32_t, const MemRegion*, int32_t) {
    return 0xFF00 | ((g_dmaAddress >> 8) & 0xFF);
}
uint32_t dma_read_address_low_word(uint32_t, const MemRegion*, int32_t) { return 0xFF00 | (g_dmaAddress & 0xFF); }

void dma_write_address_high(uint32_t, uint32_t v, const MemRegion*, int32_t) { set_address_byte(16, v); }
void dma_write_address_mid(uint32_t, uint32_t v, const MemRegion*, int32_t) { set_address_byte(8, v); }
void dma_write_address_low(uint32_t, uint32_t v, const MemRegion*, int32_t) { set_address_byte(0, v); }
void dma_write_address_high_word(uint32_t, uint32_t v, const MemRegion*, int32_t) { set_address_byte(16, v); }
void dma_write_address_mid_word(uint32_t, uint32_t v, const MemRegion*, int32_t) { set_address_byte(8, v); }
void dma_write_address_low_word(uint32_t, uint32_t v, const MemRegion*, int32_t) { set_address_byte(0, v); }
