// The emulated memory block and the five region lists of the 68000.
#include "machine/memory.h"

#include <algorithm>
#include <cstdlib>

#include "cpu68k/cpu.h"
#include "machine/io_bus.h"
#include "video/video.h"

uint8_t* g_memoryBlock = nullptr;
uint8_t* g_ramHost = nullptr;
uint8_t* g_romHost = nullptr;
uint8_t* g_cartHost = nullptr;
uint32_t g_ramSize = RAM_SIZES[2];
uint32_t g_ramSizeIndex = 2;

uint8_t* const NO_DIRECT_PAGES[PAGE_COUNT] = {};

FetchRegion g_fetchList[4];
MemRegion g_readByteList[6];
MemRegion g_readWordList[6];
MemRegion g_writeByteList[4];
MemRegion g_writeWordList[4];

namespace {

uint8_t* g_allocation = nullptr;
uint8_t* g_directReadPages[PAGE_COUNT];
uint8_t* g_directWritePages[PAGE_COUNT];

// The host address of a page's first byte in a direct entry that covers the
// page whole, else null. An odd host address is refused: the core reaches a
// byte by flipping bit 0 of its host address, which is the entry's own
// offset ^ 1 only from an even one.
uint8_t* page_in(const MemRegion* r, uint32_t first) {
    if (!r || r->handler.any || r->low > first || r->high < first + PAGE_SIZE - 1) return nullptr;
    uint8_t* const page = r->host + (first - r->low);
    return (uintptr_t(page) & 1) ? nullptr : page;
}

// The only entry of the list that meets a page, or none.
const MemRegion* only_entry(const MemRegion* list, uint32_t first) {
    const MemRegion* only = nullptr;
    for (const MemRegion* r = list; r->low != REGION_END; ++r) {
        if (r->high < first || r->low > first + PAGE_SIZE - 1) continue;
        if (only) return nullptr;
        only = r;
    }
    return only;
}

// Fills entries of the direct-write page table of a pair of write lists: those
// of the pages that hold addresses low to high.
void memory_index_write_pages(const MemRegion* writeByte, const MemRegion* writeWord, uint8_t** pages,
                              uint32_t low = 0, uint32_t high = 0xFFFFFF) {
    for (uint32_t p = low >> PAGE_SHIFT; p <= (high >> PAGE_SHIFT) && p < PAGE_COUNT; ++p) {
        const uint32_t first = p << PAGE_SHIFT;
        uint8_t* const byte = page_in(only_entry(writeByte, first), first);
        pages[p] = byte == page_in(only_entry(writeWord, first), first) ? byte : nullptr;
    }
}

// Fills the direct-read page table of a pair of read lists from their first entries.
void memory_index_read_pages(const MemRegion* readByte, const MemRegion* readWord, uint8_t** pages) {
    const MemRegion* byteFirst = readByte->low != REGION_END ? readByte : nullptr;
    const MemRegion* wordFirst = readWord->low != REGION_END ? readWord : nullptr;
    for (uint32_t p = 0; p < PAGE_COUNT; ++p) {
        const uint32_t first = p << PAGE_SHIFT;
        uint8_t* const byte = page_in(byteFirst, first);
        pages[p] = byte == page_in(wordFirst, first) ? byte : nullptr;
    }
}

constexpr MemRegion END_REGION = {REGION_END, REGION_END, {nullptr}, nullptr};

MemRegion direct(uint32_t low, uint32_t high, uint8_t* host) { return {low, high, {nullptr}, host}; }
MemRegion reader(uint32_t low, uint32_t high, IoReadHandler h) {
    MemRegion r{low, high, {nullptr}, nullptr};
    r.handler.read = h;
    return r;
}
MemRegion writer(uint32_t low, uint32_t high, IoWriteHandler h) {
    MemRegion r{low, high, {nullptr}, nullptr};
    r.handler.write = h;
    return r;
}

}  // namespace

bool memory_allocate() {
    if (g_allocation) return true;
    const size_t total = size_t(MEMORY_BLOCK_SIZE) + 2 * MEMORY_GUARD_SIZE;
    g_allocation = static_cast<uint8_t*>(std::malloc(total));
    if (!g_allocation) return false;
    // Guards and the ROM and cartridge areas read as all ones; RAM starts clear
    // so that runs are reproducible.
    std::fill(g_allocation, g_allocation + total, uint8_t(0xFF));
    g_memoryBlock = g_allocation + MEMORY_GUARD_SIZE;
    std::fill(g_memoryBlock, g_memoryBlock + RAM_AREA_SIZE, uint8_t(0));
    g_ramHost = g_memoryBlock;
    g_romHost = g_memoryBlock + ROM_AREA_OFFSET;
    g_cartHost = g_memoryBlock + CART_AREA_OFFSET;
    return true;
}

void memory_free() {
    std::free(g_allocation);
    g_allocation = nullptr;
    g_memoryBlock = g_ramHost = g_romHost = g_cartHost = nullptr;
}

void memory_build_lists() {
    g_fetchList[0] = {0x000000, 0xFFFFF, intptr_t(g_ramHost)};
    g_fetchList[1] = {0xFC0000, 0xFEFFFF, intptr_t(g_romHost) - 0xFC0000};
    g_fetchList[2] = {0xFA0000, 0xFBFFFF, intptr_t(g_cartHost) - 0xFA0000};
    g_fetchList[3] = {REGION_END, REGION_END, 0};

    g_readByteList[0] = direct(0x000000, 0xFFFFF, g_ramHost);
    g_readByteList[1] = direct(0xFC0000, 0xFEFFFF, g_romHost);
    g_readByteList[2] = direct(0xFA0000, 0xFBFFFF, g_cartHost);
    g_readByteList[3] = reader(0xFF8000, 0xFFFFFF, io_read_byte);
    // Above RAM no chip answers outside the ROM and cartridge windows (the
    // entries before this one): a read there ends in a bus error, as a write
    // does. RAM addresses above the RAM size match nothing and read as ones.
    g_readByteList[4] = reader(RAM_AREA_SIZE, 0xFF7FFF, io_read_bus_error);
    g_readByteList[5] = END_REGION;
    std::copy(g_readByteList, g_readByteList + 6, g_readWordList);
    g_readWordList[3].handler.read = io_read_word;

    g_writeByteList[0] = writer(0x000000, 0x00FFFF, video_log_byte_write);
    g_writeByteList[1] = direct(0x000008, 0x3FFFFF, g_ramHost + 8);
    g_writeByteList[2] = writer(0xFF8000, 0xFFFFFF, io_write_byte);
    g_writeByteList[3] = END_REGION;
    std::copy(g_writeByteList, g_writeByteList + 4, g_writeWordList);
    g_writeWordList[0].handler.write = video_log_word_write;
    g_writeWordList[2].handler.write = io_write_word;

    memory_index_read_pages(g_readByteList, g_readWordList, g_directReadPages);
    memory_index_write_pages(g_writeByteList, g_writeWordList, g_directWritePages);
    const MemoryMap map = {g_fetchList,     g_readByteList,  g_readWordList,     g_writeByteList,
                           g_writeWordList, g_directReadPages, g_directWritePages};
    g_cpu.supervisorMap = map;
    g_cpu.userMap = map;
    g_cpu.activeMap = map;
}

void machine_set_ram_size(uint32_t index) {
    uint32_t i = index & 3;
    if (i == 3) i = 2;
    g_ramSize = RAM_SIZES[i];
    g_cpu.supervisorMap.fetch[0].high = g_ramSize - 1;
    g_cpu.supervisorMap.readByte[0].high = g_ramSize - 1;
    g_cpu.supervisorMap.readWord[0].high = g_ramSize - 1;
    memory_index_read_pages(g_readByteList, g_readWordList, g_directReadPages);
}

void memory_aim_screen_window(uint32_t videoBase) {
    const uint32_t low = videoBase & RAM_ADDRESS_MASK;
    // The window never reaches past the end of RAM: the logger stores through
    // the RAM mask and would otherwise wrap onto the vectors.
    const uint32_t high = std::min(low + 0xFFFF, RAM_ADDRESS_MASK);
    MemRegion& byteWindow = g_cpu.userMap.writeByte[0];
    MemRegion& wordWindow = g_cpu.userMap.writeWord[0];
    const uint32_t oldLow = std::min(byteWindow.low, wordWindow.low);
    const uint32_t oldHigh = std::max(byteWindow.high, wordWindow.high);
    byteWindow.low = wordWindow.low = low;
    byteWindow.high = wordWindow.high = high;
    // Only the pages the window left and the pages it covers now change.
    memory_index_write_pages(g_writeByteList, g_writeWordList, g_directWritePages, oldLow, oldHigh);
    memory_index_write_pages(g_writeByteList, g_writeWordList, g_directWritePages, low, high);
}
