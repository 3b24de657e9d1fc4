// Emulated memory: one host block with RAM, the TOS ROM area and the cartridge
// area, reached by the 68000 only through five region lists.
//
// Emulated memory is stored as 16-bit words in host byte order: the 68000 word
// at an even address a is the host u16 at offset a, the byte at address a lies at
// host offset a ^ 1, and a long is two such words, the high word first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct MemRegion;

// Register and region handlers. address is the 24-bit address, frameCycle the
// access's position in the current frame (before any wait states it adds).
using IoReadHandler = uint32_t (*)(uint32_t address, const MemRegion* region, int32_t frameCycle);
using IoWriteHandler = void (*)(uint32_t address, uint32_t value, const MemRegion* region,
                                int32_t frameCycle);

// One entry of a data list. Direct entries (no handler) map the range onto host
// memory starting at `host`, the host address of the word holding `low`.
struct MemRegion {
    uint32_t low;
    uint32_t high;
    union {
        IoReadHandler read;
        IoWriteHandler write;
        void* any;
    } handler;
    uint8_t* host;
};

// One entry of the instruction-fetch list: host address of a = bias + a.
struct FetchRegion {
    uint32_t low;
    uint32_t high;
    intptr_t bias;
};

constexpr uint32_t REGION_END = 0xFFFFFFFF;  // `low` of the entry that ends a list

// Page tables of the data lists, per 4 KB page of the 24-bit space: the host
// address of the page's first byte where an access is a plain load or store,
// else null (the lists are searched). A page is direct for writes when one
// direct entry alone covers it in both write lists, and for reads when the
// first entry of both read lists (which every search tries first) covers it.
constexpr int PAGE_SHIFT = 12;
constexpr uint32_t PAGE_SIZE = 1u << PAGE_SHIFT;
constexpr int PAGE_COUNT = 1 << (24 - PAGE_SHIFT);
extern uint8_t* const NO_DIRECT_PAGES[PAGE_COUNT];

struct MemoryMap {
    FetchRegion* fetch;
    MemRegion* readByte;
    MemRegion* readWord;
    MemRegion* writeByte;
    MemRegion* writeWord;
    // Rebuilt by whoever changes an entry they depend on.
    uint8_t* const* directReads = NO_DIRECT_PAGES;
    uint8_t* const* directWrites = NO_DIRECT_PAGES;
};

constexpr uint32_t MEMORY_BLOCK_SIZE = 0x460000;
constexpr uint32_t RAM_AREA_SIZE = 0x400000;
constexpr uint32_t ROM_AREA_OFFSET = 0x400000;
constexpr uint32_t ROM_AREA_SIZE = 0x40000;
constexpr uint32_t CART_AREA_OFFSET = 0x440000;
constexpr uint32_t CART_AREA_SIZE = 0x20000;
// Spare all-ones memory before and after the block: a branch of at most 32 KB
// or a prefetch running off the end of a fetch region stays inside the allocation.
constexpr uint32_t MEMORY_GUARD_SIZE = 0x8100;
constexpr uint32_t RAM_ADDRESS_MASK = 0x3FFFFF;

constexpr uint32_t RAM_SIZES[4] = {0x80000, 0x100000, 0x200000, 0x400000};

extern uint8_t* g_memoryBlock;
extern uint8_t* g_ramHost;
extern uint8_t* g_romHost;
extern uint8_t* g_cartHost;
extern uint32_t g_ramSize;
extern uint32_t g_ramSizeIndex;

// Region lists as start-up builds them (entries are moved in place later).
extern FetchRegion g_fetchList[4];
extern MemRegion g_readByteList[6];
extern MemRegion g_readWordList[6];
extern MemRegion g_writeByteList[4];
extern MemRegion g_writeWordList[4];

// Allocates the block (RAM zeroed, ROM and cartridge areas and guards all ones).
bool memory_allocate();
void memory_free();
// Builds the five lists and points the CPU's supervisor and user maps at them.
void memory_build_lists();
void machine_set_ram_size(uint32_t index);
// Moves the screen-write logger entries onto the frame's displayed 64 KB.
void memory_aim_screen_window(uint32_t videoBase);

// Host accesses of emulated words. The block's words are host order but may lie
// at any host address (odd program counters), hence memcpy.
inline uint16_t host_read_u16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void host_write_u16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline uint32_t host_read_long(const uint8_t* p) {
    return uint32_t(host_read_u16(p)) << 16 | host_read_u16(p + 2);
}
inline void host_write_long(uint8_t* p, uint32_t v) {
    host_write_u16(p, uint16_t(v >> 16));
    host_write_u16(p + 2, uint16_t(v));
}

// Byte and word access to emulated RAM by 68000 address (outside the core).
inline uint8_t ram_read_byte(uint32_t address) { return g_ramHost[(address & RAM_ADDRESS_MASK) ^ 1]; }
inline void ram_write_byte(uint32_t address, uint8_t v) { g_ramHost[(address & RAM_ADDRESS_MASK) ^ 1] = v; }
inline uint16_t ram_read_word(uint32_t address) { return host_read_u16(g_ramHost + (address & 0x3FFFFE)); }
inline void ram_write_word(uint32_t address, uint16_t v) { host_write_u16(g_ramHost + (address & 0x3FFFFE), v); }
