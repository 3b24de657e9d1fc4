// Placeholder of the floppy subsystem until it is built.
#include "floppy/disk_drive.h"
#include "floppy/fdc.h"

// Stands in for a drive that holds no disk and a controller that does no transfers. The one part
// that keeps real state is the 24-bit DMA address: three byte writers each replace one byte of
// g_dmaAddress, and the byte and word readers give those bytes back. Data and mode writes are
// dropped, and data and status reads return constants.
CDiskDrive g_driveA;
int32_t g_fdcState = FDC_IDLE;
int32_t g_fdcCompletionTime = 0;
uint32_t g_dmaAddress = 0;
int32_t g_dmaEndAddress = -1;
uint8_t g_fdcStatus = 0;
uint8_t g_fdcFinalStatus = 0;
uint8_t g_fdcMotorOn = 0;

// Ejects before refusing, so a failed insert also leaves m_loaded false.
bool CDiskDrive::Insert(const char*) {
    Eject();
    return false;
}
void CDiskDrive::Eject() { m_loaded = false; }

// Only records the state and the due time; no sector is moved here.
void fdc_next_sector(int32_t dueTime) {
    g_fdcState = FDC_COMMAND;
    g_fdcCompletionTime = dueTime;
}
// Both chunk functions report success without touching the file, so none of the globals above is
// stored or restored.
bool fdc_load_chunk_fdc(SnapshotFile&) { return true; }
bool fdc_save_chunk_fdc(SnapshotFile&) { return true; }

uint32_t dma_read_data(uint32_t, const MemRegion*, int32_t) { return 0; }
void dma_write_data(uint32_t, uint32_t, const MemRegion*, int32_t) {}
uint32_t dma_read_status(uint32_t, const MemRegion*, int32_t) { return 0xFFFF; }
void dma_write_mode(uint32_t, uint32_t, const MemRegion*, int32_t) {}
uint32_t dma_read_address_high(uint32_t, const MemRegion*, int32_t) { return (g_dmaAddress >> 16) & 0xFF; }
uint32_t dma_read_address_mid(uint32_t, const MemRegion*, int32_t) { return (g_dmaAddress >> 8) & 0xFF; }
uint32_t dma_read_address_low(uint32_t, const MemRegion*, int32_t) { return g_dmaAddress & 0xFF; }
// The word readers set the upper byte to ones: address 0x012345 reads as 0xFF01, 0xFF23 and
// 0xFF45.
uint32_t dma_read_address_high_word(uint32_t, const MemRegion*, int32_t) { return 0xFF00 | ((g_dmaAddress >> 16) & 0xFF); }
uint32_t dma_read_address_mid_word(uint32_t, const MemRegion*, int32_t) { return 0xFF00 | ((g_dmaAddress >> 8) & 0xFF); }
uint32_t dma_read_address_low_word(uint32_t, const MemRegion*, int32_t) { return 0xFF00 | (g_dmaAddress & 0xFF); }
// Masks out its own byte and keeps the other two: 0x123456 with 0xAB written here becomes
// 0xAB3456. Each address write also puts g_dmaEndAddress back to its initial -1.
void dma_write_address_high(uint32_t, uint32_t v, const MemRegion*, int32_t) { g_dmaAddress = (g_dmaAddress & 0xFFFF) | (v & 0xFF) << 16; g_dmaEndAddress = -1; }
void dma_write_address_mid(uint32_t, uint32_t v, const MemRegion*, int32_t) { g_dmaAddress = (g_dmaAddress & 0xFF00FF) | (v & 0xFF) << 8; g_dmaEndAddress = -1; }
void dma_write_address_low(uint32_t, uint32_t v, const MemRegion*, int32_t) { g_dmaAddress = (g_dmaAddress & 0xFFFF00) | (v & 0xFF); g_dmaEndAddress = -1; }
void dma_write_address_high_word(uint32_t a, uint32_t v, const MemRegion* r, int32_t c) { dma_write_address_high(a, v, r, c); }
void dma_write_address_mid_word(uint32_t a, uint32_t v, const MemRegion* r, int32_t c) { dma_write_address_mid(a, v, r, c); }
void dma_write_address_low_word(uint32_t a, uint32_t v, const MemRegion* r, int32_t c) { dma_write_address_low(a, v, r, c); }
