// I/O bus dispatch of 0xFF8000-0xFFFFFF and the register map of every
// connected page.
//
// Each access kind has a page table indexed by bits 8-14 of the address; a page
// stub applies the page's STE gate or wait states and calls the register handler
// from the page's tables (bytes by address & 0xFF, words by (address & 0xFE) / 2).
#include "machine/io_bus.h"

#include <array>
#include <cstddef>

#include "cpu68k/cpu.h"
#include "floppy/fdc.h"
#include "mfp/mfp.h"
#include "sound/sound.h"
#include "ui/settings.h"
#include "video/video.h"

int32_t g_ioYmWaitCounter = 0;

uint32_t io_read_unmapped(uint32_t, const MemRegion*, int32_t) { return 0xFFFF; }
uint32_t io_read_bus_error(uint32_t, const MemRegion*, int32_t) { return cpu_request_bus_error(), 0xFFFF; }
void io_write_ignored(uint32_t, uint32_t, const MemRegion*, int32_t) {}
void io_write_bus_error(uint32_t, uint32_t, const MemRegion*, int32_t) { cpu_request_bus_error(); }

namespace {

// ---- register map -------------------------------------------------------------

// A row's handler and whether one is given. The flag is kept apart from the
// pointer because a function address compared with null is not a constant
// expression when the compiler keeps null checks (as the sanitizers do).
template <typename Handler> struct IoSlot {
    Handler handler = nullptr;
    bool present = false;
    constexpr IoSlot(std::nullptr_t) {}
    constexpr IoSlot(Handler h) : handler(h), present(true) {}
};

// One register of a page: its byte address (low byte) and the handlers of the
// four access kinds; a null handler leaves that entry at the default. Word
// entries go to the even address of the pair. step > 0 repeats the row every
// `step` bytes up to `last`.
struct IoRegister {
    uint8_t address;
    IoSlot<IoReadHandler> readByte;
    IoSlot<IoWriteHandler> writeByte;
    IoSlot<IoReadHandler> readWord;
    IoSlot<IoWriteHandler> writeWord;
    uint8_t last = 0;
    uint8_t step = 0;
};

struct IoPage {
    std::array<IoReadHandler, 256> readByte;
    std::array<IoWriteHandler, 256> writeByte;
    std::array<IoReadHandler, 128> readWord;
    std::array<IoWriteHandler, 128> writeWord;
};

template <size_t N> constexpr IoPage build_page(const IoRegister (&rows)[N]) {
    IoPage page{};
    page.readByte.fill(io_read_unmapped);
    page.writeByte.fill(io_write_ignored);
    page.readWord.fill(io_read_unmapped);
    page.writeWord.fill(io_write_ignored);
    for (const IoRegister& row : rows) {
        const int last = row.step ? row.last : row.address;
        const int step = row.step ? row.step : 1;
        for (int a = row.address; a <= last; a += step) {
            if (row.readByte.present) page.readByte[a] = row.readByte.handler;
            if (row.writeByte.present) page.writeByte[a] = row.writeByte.handler;
            if (row.readWord.present) page.readWord[(a & 0xFE) / 2] = row.readWord.handler;
            if (row.writeWord.present) page.writeWord[(a & 0xFE) / 2] = row.writeWord.handler;
        }
    }
    return page;
}

constexpr IoRegister MMU_REGISTERS[] = {
    {0x01, mmu_read_config, mmu_write_config, mmu_read_config_word, mmu_write_config},
};

constexpr IoRegister SHIFTER_REGISTERS[] = {
    {0x01, shifter_read_byte, shifter_write_base_high, shifter_read_word, shifter_write_base_high},
    {0x03, shifter_read_byte, shifter_write_base_mid, shifter_read_word, shifter_write_base_mid},
    {0x05, shifter_read_counter_high, shifter_write_counter_high, shifter_read_counter_high_word,
     shifter_write_counter_high},
    {0x07, shifter_read_counter_mid, shifter_write_counter_mid, shifter_read_counter_mid_word,
     shifter_write_counter_mid},
    {0x09, shifter_read_counter_low, shifter_write_counter_low, shifter_read_counter_low_word,
     shifter_write_counter_low},
    {0x0A, shifter_read_byte, shifter_write_sync, shifter_read_word, shifter_write_sync_word},
    {0x0D, shifter_read_base_low, shifter_write_base_low, shifter_read_base_low_word, shifter_write_base_low},
    {0x0F, shifter_read_byte, shifter_write_byte, shifter_read_word, shifter_write_byte},
    {0x40, shifter_read_byte, shifter_write_palette_byte, shifter_read_word, shifter_write_palette_word, 0x5F, 1},
    {0x60, shifter_read_byte, shifter_write_resolution, shifter_read_word, shifter_write_resolution_word},
    {0x64, shifter_read_byte, nullptr, shifter_read_word, nullptr, 0x65, 1},
};

constexpr IoRegister FLOPPY_REGISTERS[] = {
    {0x04, nullptr, nullptr, dma_read_data, dma_write_data},
    {0x06, nullptr, nullptr, dma_read_status, dma_write_mode},
    {0x09, dma_read_address_high, dma_write_address_high, dma_read_address_high_word, dma_write_address_high_word},
    {0x0B, dma_read_address_mid, dma_write_address_mid, dma_read_address_mid_word, dma_write_address_mid_word},
    {0x0D, dma_read_address_low, dma_write_address_low, dma_read_address_low_word, dma_write_address_low_word},
};

// The YM2149's two addresses repeat every 4 bytes over the whole page.
constexpr IoRegister YM_REGISTERS[] = {
    {0x00, ym_read_data, ym_write_select, ym_read_data_word, ym_write_select_word, 0xFC, 4},
    {0x02, ym_read_select, ym_write_data, ym_read_select_word, ym_write_data_word, 0xFE, 4},
};

constexpr IoRegister DMA_SOUND_REGISTERS[] = {
    {0x01, dmasnd_read_register, dmasnd_write_register, dmasnd_read_register_word, dmasnd_write_register_word, 0x07, 2},
    {0x09, dmasnd_read_counter_high, nullptr, dmasnd_read_counter_high, nullptr},
    {0x0B, dmasnd_read_counter_mid, nullptr, dmasnd_read_counter_mid, nullptr},
    {0x0D, dmasnd_read_counter_low, nullptr, dmasnd_read_counter_low, nullptr},
    {0x0F, dmasnd_read_register, dmasnd_write_register, dmasnd_read_register_word, dmasnd_write_register_word, 0x13, 2},
    {0x21, dmasnd_read_register, dmasnd_write_register, dmasnd_read_register_word, dmasnd_write_register_word},
    {0x22, dmasnd_read_register, nullptr, dmasnd_read_microwire_data, dmasnd_write_register_word},
    {0x23, dmasnd_read_register, dmasnd_write_register, nullptr, nullptr},
    {0x24, dmasnd_read_register, nullptr, dmasnd_read_register_word, dmasnd_write_register_word},
    {0x25, dmasnd_read_register, dmasnd_write_register, nullptr, nullptr},
    // The STE decodes nothing above: no chip acknowledges there (a TOS tells a
    // Falcon by its sound registers in this page).
    {0x26, io_read_bus_error, io_write_bus_error, io_read_bus_error, io_write_bus_error, 0xFF, 1},
};

constexpr IoRegister MFP_REGISTERS[] = {
    {0x01, mfp_read_gpip, mfp_write_register, mfp_read_gpip_word, mfp_write_register},
    {0x03, mfp_read_register, mfp_write_register, mfp_read_register_word, mfp_write_register, 0x05, 2},
    {0x07, mfp_read_register, mfp_write_iera, mfp_read_register_word, mfp_write_iera},
    {0x09, mfp_read_register, mfp_write_ierb, mfp_read_register_word, mfp_write_ierb},
    {0x0B, mfp_read_register, mfp_write_ipr_isr, mfp_read_register_word, mfp_write_ipr_isr_word, 0x11, 2},
    {0x13, mfp_read_register, mfp_write_register, mfp_read_register_word, mfp_write_register, 0x15, 2},
    {0x17, mfp_read_register, mfp_write_vr, mfp_read_register_word, mfp_write_vr},
    {0x19, mfp_read_register, mfp_write_tacr, mfp_read_register_word, mfp_write_tacr},
    {0x1B, mfp_read_register, mfp_write_tbcr, mfp_read_register_word, mfp_write_tbcr},
    {0x1D, mfp_read_register, mfp_write_tcdcr, mfp_read_register_word, mfp_write_tcdcr},
    {0x1F, mfp_read_timer_a_data, mfp_write_tadr, mfp_read_timer_a_data, mfp_write_tadr},
    {0x21, mfp_read_timer_b_data, mfp_write_tbdr, mfp_read_timer_b_data, mfp_write_tbdr},
    {0x23, mfp_read_timer_c_data, mfp_write_tcdr, mfp_read_timer_c_data, mfp_write_tcdr},
    {0x25, mfp_read_timer_d_data, mfp_write_tddr, mfp_read_timer_d_data, mfp_write_tddr},
    {0x27, mfp_read_register, mfp_write_register, mfp_read_register_word, mfp_write_register, 0x29, 2},
    {0x2B, mfp_read_register, mfp_write_rsr, mfp_read_register_word, mfp_write_rsr},
    {0x2D, mfp_read_tsr, mfp_write_tsr, mfp_read_tsr, mfp_write_tsr},
    {0x2F, mfp_read_register, mfp_write_udr, mfp_read_register_word, mfp_write_udr},
};

// The ACIAs answer byte accesses only.
constexpr IoRegister ACIA_REGISTERS[] = {
    {0x00, acia_read_kbd_status, acia_write_register, nullptr, nullptr},
    {0x02, acia_read_kbd_data, acia_write_kbd_data, nullptr, nullptr},
    {0x04, acia_read_midi, acia_write_register, nullptr, nullptr},
    {0x06, acia_read_midi, acia_write_register, nullptr, nullptr},
};

constexpr IoPage g_ioRegsFF80 = build_page(MMU_REGISTERS);
constexpr IoPage g_ioRegsFF82 = build_page(SHIFTER_REGISTERS);
constexpr IoPage g_ioRegsFF86 = build_page(FLOPPY_REGISTERS);
constexpr IoPage g_ioRegsFF88 = build_page(YM_REGISTERS);
constexpr IoPage g_ioRegsFF89 = build_page(DMA_SOUND_REGISTERS);
constexpr IoPage g_ioRegsFFFA = build_page(MFP_REGISTERS);
constexpr IoPage g_ioRegsFFFC = build_page(ACIA_REGISTERS);

// ---- page stubs ---------------------------------------------------------------

inline void add_wait_states(int32_t cycles) { g_budgetShadow -= cycles; }
inline bool ste_gate_closed() { return (g_machineType & 1) == 0; }

template <const IoPage& Page> uint32_t plain_read_byte(uint32_t a, const MemRegion* r, int32_t c) {
    return Page.readByte[a & 0xFF](a, r, c);
}
template <const IoPage& Page> uint32_t plain_read_word(uint32_t a, const MemRegion* r, int32_t c) {
    return Page.readWord[(a & 0xFE) / 2](a, r, c);
}
template <const IoPage& Page> void plain_write_byte(uint32_t a, uint32_t v, const MemRegion* r, int32_t c) {
    Page.writeByte[a & 0xFF](a, v, r, c);
}
template <const IoPage& Page> void plain_write_word(uint32_t a, uint32_t v, const MemRegion* r, int32_t c) {
    Page.writeWord[(a & 0xFE) / 2](a, v, r, c);
}

// $FF88: the first handler access of an instruction pays 4 cycles and restarts
// the counter; later accesses pay again when the counter reaches the kind's limit.
inline bool first_access() { return g_instructionEnd.ioAccessMarker == 0; }

void ym_byte_wait() {
    if (first_access()) {
        add_wait_states(4);
        g_ioYmWaitCounter = 0;
    }
    if (++g_ioYmWaitCounter == 9) {
        add_wait_states(4);
        g_ioYmWaitCounter = 0;
    }
}

uint32_t io_ff88_read_byte(uint32_t a, const MemRegion* r, int32_t c) {
    ym_byte_wait();
    return g_ioRegsFF88.readByte[a & 0xFF](a, r, c);
}
void io_ff88_write_byte(uint32_t a, uint32_t v, const MemRegion* r, int32_t c) {
    ym_byte_wait();
    g_ioRegsFF88.writeByte[a & 0xFF](a, v, r, c);
}
uint32_t io_ff88_read_word(uint32_t a, const MemRegion* r, int32_t c) {
    if (first_access()) {
        add_wait_states(4);
        g_ioYmWaitCounter = 0;
    }
    if (++g_ioYmWaitCounter == 5) {
        add_wait_states(4);
        g_ioYmWaitCounter = 0;
    }
    return g_ioRegsFF88.readWord[(a & 0xFE) / 2](a, r, c);
}
void io_ff88_write_word(uint32_t a, uint32_t v, const MemRegion* r, int32_t c) {
    if (first_access()) {
        add_wait_states(4);
        g_ioYmWaitCounter = 8;
    }
    if (g_ioYmWaitCounter == 0) {
        add_wait_states(4);
        g_ioYmWaitCounter = 8;
    }
    g_ioYmWaitCounter -= 2;
    g_ioRegsFF88.writeWord[(a & 0xFE) / 2](a, v, r, c);
}

// $FF89: STE DMA sound; every access is a bus error on an STFM, and on the STE
// above the registers it decodes ($FF8900-$FF8925).
uint32_t io_ff89_read_byte(uint32_t a, const MemRegion* r, int32_t c) {
    if (ste_gate_closed()) return cpu_request_bus_error(), 0xFF;
    return g_ioRegsFF89.readByte[a & 0xFF](a, r, c);
}
uint32_t io_ff89_read_word(uint32_t a, const MemRegion* r, int32_t c) {
    if (ste_gate_closed()) return cpu_request_bus_error(), 0xFFFF;
    return g_ioRegsFF89.readWord[(a & 0xFE) / 2](a, r, c);
}
void io_ff89_write_byte(uint32_t a, uint32_t v, const MemRegion* r, int32_t c) {
    if (ste_gate_closed()) return cpu_request_bus_error();
    g_ioRegsFF89.writeByte[a & 0xFF](a, v, r, c);
}
void io_ff89_write_word(uint32_t a, uint32_t v, const MemRegion* r, int32_t c) {
    if (ste_gate_closed()) return cpu_request_bus_error();
    g_ioRegsFF89.writeWord[(a & 0xFE) / 2](a, v, r, c);
}

// $FF8A: the STE blitter. Reads give the register image, live while a
// transfer is pending; writes go to the blitter, which starts and stops its
// transfers.
uint32_t io_ff8a_read_byte(uint32_t a, const MemRegion* r, int32_t c) {
    if (ste_gate_closed()) return cpu_request_bus_error(), 0xFF;
    return blit_read_byte(a, r, c);
}
uint32_t io_ff8a_read_word(uint32_t a, const MemRegion* r, int32_t c) {
    if (ste_gate_closed()) return cpu_request_bus_error(), 0xFFFF;
    return blit_read_word(a, r, c);
}
void io_ff8a_write_byte(uint32_t a, uint32_t v, const MemRegion*, int32_t c) {
    if (ste_gate_closed()) return cpu_request_bus_error();
    blit_write(a, v, 1, c);
}
void io_ff8a_write_word(uint32_t a, uint32_t v, const MemRegion*, int32_t c) {
    if (ste_gate_closed()) return cpu_request_bus_error();
    blit_write(a, v, 2, c);
}

// $FF92: the STE's extended joystick ports, fire buttons at $FF9200 and
// directions at $FF9202 (active low). Nothing is plugged in: every read gives
// all ones, nothing pressed, and writes are dropped. An STFM has no such page.
uint32_t io_ff92_read_byte(uint32_t, const MemRegion*, int32_t) {
    if (ste_gate_closed()) return cpu_request_bus_error(), 0xFF;
    return 0xFF;
}
uint32_t io_ff92_read_word(uint32_t, const MemRegion*, int32_t) {
    if (ste_gate_closed()) return cpu_request_bus_error(), 0xFFFF;
    return 0xFFFF;
}
void io_ff92_write(uint32_t, uint32_t, const MemRegion*, int32_t) {
    if (ste_gate_closed()) cpu_request_bus_error();
}

// $FFFA: every access costs 4 wait cycles. A chip whose line runs lazily is
// first brought up to the access's cycle, so that the MFP shows and acts on
// the edges before it (GPIP and timer A's data, pending and in-service bits,
// what AER, the enables and timer A's control and data make of an edge).
inline void mfp_door(int32_t cycle) {
    add_wait_states(4);
    mfp_catch_up_inputs(cycle);
}
uint32_t io_fffa_read_byte(uint32_t a, const MemRegion* r, int32_t c) {
    mfp_door(c);
    return g_ioRegsFFFA.readByte[a & 0xFF](a, r, c);
}
uint32_t io_fffa_read_word(uint32_t a, const MemRegion* r, int32_t c) {
    mfp_door(c);
    return g_ioRegsFFFA.readWord[(a & 0xFE) / 2](a, r, c);
}
void io_fffa_write_byte(uint32_t a, uint32_t v, const MemRegion* r, int32_t c) {
    mfp_door(c);
    g_ioRegsFFFA.writeByte[a & 0xFF](a, v, r, c);
}
void io_fffa_write_word(uint32_t a, uint32_t v, const MemRegion* r, int32_t c) {
    mfp_door(c);
    g_ioRegsFFFA.writeWord[(a & 0xFE) / 2](a, v, r, c);
}

// ---- page tables --------------------------------------------------------------

struct PageTables {
    std::array<IoReadHandler, 128> readByte;
    std::array<IoWriteHandler, 128> writeByte;
    std::array<IoReadHandler, 128> readWord;
    std::array<IoWriteHandler, 128> writeWord;
};

constexpr PageTables build_page_tables() {
    PageTables t{};
    // No chip acknowledges an access to a page without a device.
    t.readByte.fill(io_read_bus_error);
    t.readWord.fill(io_read_bus_error);
    t.writeByte.fill(io_write_bus_error);
    t.writeWord.fill(io_write_bus_error);
    auto plain = [&t]<const IoPage& Page>(int index) {
        t.readByte[index] = plain_read_byte<Page>;
        t.readWord[index] = plain_read_word<Page>;
        t.writeByte[index] = plain_write_byte<Page>;
        t.writeWord[index] = plain_write_word<Page>;
    };
    plain.template operator()<g_ioRegsFF80>(0x00);
    plain.template operator()<g_ioRegsFF82>(0x02);
    plain.template operator()<g_ioRegsFF86>(0x06);
    plain.template operator()<g_ioRegsFFFC>(0x7C);
    t.readByte[0x08] = io_ff88_read_byte;
    t.readWord[0x08] = io_ff88_read_word;
    t.writeByte[0x08] = io_ff88_write_byte;
    t.writeWord[0x08] = io_ff88_write_word;
    t.readByte[0x09] = io_ff89_read_byte;
    t.readWord[0x09] = io_ff89_read_word;
    t.writeByte[0x09] = io_ff89_write_byte;
    t.writeWord[0x09] = io_ff89_write_word;
    t.readByte[0x0A] = io_ff8a_read_byte;
    t.readWord[0x0A] = io_ff8a_read_word;
    t.writeByte[0x0A] = io_ff8a_write_byte;
    t.writeWord[0x0A] = io_ff8a_write_word;
    t.readByte[0x12] = io_ff92_read_byte;
    t.readWord[0x12] = io_ff92_read_word;
    t.writeByte[0x12] = io_ff92_write;
    t.writeWord[0x12] = io_ff92_write;
    t.readByte[0x7A] = io_fffa_read_byte;
    t.readWord[0x7A] = io_fffa_read_word;
    t.writeByte[0x7A] = io_fffa_write_byte;
    t.writeWord[0x7A] = io_fffa_write_word;
    return t;
}

constexpr PageTables g_ioPages = build_page_tables();

inline uint32_t page_of(uint32_t address) { return (address >> 8) & 0x7F; }

}  // namespace

uint32_t io_read_byte(uint32_t a, const MemRegion* r, int32_t c) { return g_ioPages.readByte[page_of(a)](a, r, c); }
uint32_t io_read_word(uint32_t a, const MemRegion* r, int32_t c) { return g_ioPages.readWord[page_of(a)](a, r, c); }
void io_write_byte(uint32_t a, uint32_t v, const MemRegion* r, int32_t c) { g_ioPages.writeByte[page_of(a)](a, v, r, c); }
void io_write_word(uint32_t a, uint32_t v, const MemRegion* r, int32_t c) { g_ioPages.writeWord[page_of(a)](a, v, r, c); }
