// TOS ROM and cartridge images: the list of known image files and the loaders.
//
// Image files are outside input: only regular files are read, nothing is
// placed beyond an area, and a TOS header that would map the image over RAM or
// the I/O area is refused before anything changes.
#include "machine/rom.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cpu68k/cpu.h"
#include "floppy/crc32.h"
#include "machine/input_file.h"
#include "machine/memory.h"
#include "machine/output_file.h"

CRomList g_romList;
char g_tosPath[260] = "";
uint64_t g_tosFileSize = 0;
uint8_t g_tosLoaded = 0;
RomContent g_tosContent;
bool g_romListBoots = false;

namespace {

constexpr size_t MAX_PATH_CHARS = 255;
// The ROM is mapped above RAM and never over the I/O area.
constexpr uint32_t TOS_LOWEST_BASE = 0x400000;
constexpr uint32_t TOS_HIGHEST_ADDRESS = 0xFF7FFF;

// Places file bytes into an area in emulated word order (each pair swapped).
// An odd-sized file's last byte is the high byte of its word, at offset
// size: a file read to at most the area's whole words never puts it past
// the area.
void place_words(const std::vector<uint8_t>& data, uint8_t* area) {
    const size_t n = data.size();
    for (size_t i = 0; i + 1 < n; i += 2) {
        area[i] = data[i + 1];
        area[i + 1] = data[i];
    }
    if (n & 1) area[n] = data[n - 1];
}

uint32_t big_endian_long(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool is_cartridge(int32_t kind) { return kind == ROM_KIND_DIAGNOSTIC || kind == ROM_KIND_APPLICATION; }

char g_romError[160] = "";

bool refuse(const char* format, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
    std::snprintf(g_romError, sizeof g_romError, format, a, b, c);
    return false;
}

// A TOS image starts with a short branch over its header (BRA.S $30 or $20).
bool tos_branch(const uint8_t* p) { return p[0] == 0x60 && (p[1] == 0x2E || p[1] == 0x1E); }

// The kind a file's first bytes name, or -1 (with the reason kept).
int32_t header_kind(const std::vector<uint8_t>& head) {
    const size_t n = head.size();
    if (n >= 2 && tos_branch(head.data())) return ROM_KIND_TOS;
    if (n < 4) {
        if (n == 0) return refuse("the file is empty"), -1;
        return refuse("the file is too short for a TOS or cartridge header (%u bytes)", uint32_t(n)), -1;
    }
    const uint32_t magic = big_endian_long(head.data());
    if (magic == 0xFA52235F) return ROM_KIND_DIAGNOSTIC;
    if (magic == 0xABCDEF42) return ROM_KIND_APPLICATION;
    return refuse("it has no TOS or cartridge header"), -1;
}

// Reads at most `limit` bytes of a regular file; false, with the reason
// kept, when it cannot be read. `kept` (when given) gets a descriptor on the
// file read, -1 when none; `whole` (when given) the file's size, which may
// be more than was read.
bool read_file(const char* path, size_t limit, std::vector<uint8_t>& out, int* kept = nullptr,
               uint64_t* whole = nullptr) {
    g_romError[0] = 0;
    out.clear();
    if (kept) *kept = -1;
    const char* why = nullptr;
    std::FILE* f = path ? open_input_file(path, "rb", &why) : nullptr;
    if (!f) return refuse(why ? why : "no file name");
    uint8_t buf[65536];
    size_t n;
    while (out.size() < limit && (n = std::fread(buf, 1, std::min(sizeof buf, limit - out.size()), f)) > 0)
        out.insert(out.end(), buf, buf + n);
    const bool ok = !std::ferror(f);
    struct stat st {};
    if (whole) *whole = std::max<uint64_t>(out.size(), ::fstat(::fileno(f), &st) == 0 ? uint64_t(st.st_size) : 0);
    if (ok && kept) *kept = ::fcntl(::fileno(f), F_DUPFD_CLOEXEC, 0);
    std::fclose(f);
    return ok || refuse("cannot be read");
}

}  // namespace

// ---- the list ------------------------------------------------------------------

CRomList::~CRomList() { Clear(); }

void CRomList::Clear() {
    while (m_head) {
        RomNode* next = m_head->next;
        delete m_head;
        m_head = next;
    }
}

const RomNode* CRomList::Find(int32_t id) const {
    for (const RomNode* n = m_head; n; n = n->next)
        if (n->id == id) return n;
    return nullptr;
}

int32_t CRomList::Add(const char* path) {
    // A longer path could not be stored whole, and a cut one names another file.
    if (!path || std::strlen(path) > MAX_PATH_CHARS)
        return refuse("the path is longer than %u characters", uint32_t(MAX_PATH_CHARS)), -1;
    for (const RomNode* n = m_head; n; n = n->next)
        if (strcasecmp(n->path, path) == 0) return refuse("it is in the ROM list already"), -1;
    std::vector<uint8_t> head;
    if (!read_file(path, 64, head)) return -1;
    const int32_t kind = header_kind(head);
    if (kind < 0) return -1;
    head.resize(64, 0);
    RomNode* node = new RomNode{};
    node->active = 0;
    node->id = m_nextId++;
    node->kind = kind;
    std::strcpy(node->path, path);
    std::memcpy(node->header, head.data(), 64);
    node->next = m_head;
    m_head = node;
    return node->id;
}

void CRomList::Remove(int32_t id) {
    for (RomNode** p = &m_head; *p; p = &(*p)->next) {
        if ((*p)->id == id) {
            RomNode* dead = *p;
            *p = dead->next;
            delete dead;
            return;
        }
    }
}

const uint8_t* CRomList::GetHeader(int32_t id) const {
    const RomNode* n = Find(id);
    return n ? n->header : nullptr;
}
int32_t CRomList::GetKind(int32_t id) const {
    const RomNode* n = Find(id);
    return n ? n->kind : -1;
}
int32_t CRomList::GetCount() const {
    int32_t count = 0;
    for (const RomNode* n = m_head; n; n = n->next) ++count;
    return count;
}
int32_t CRomList::GetIdAt(int32_t index) const {
    int32_t i = 0;
    for (const RomNode* n = m_head; n; n = n->next, ++i)
        if (i == index) return n->id;
    return -1;
}
const char* CRomList::GetPath(int32_t id) const {
    const RomNode* n = Find(id);
    return n ? n->path : nullptr;
}
int32_t CRomList::IsActive(int32_t id) const {
    const RomNode* n = Find(id);
    return n ? n->active : 0;
}

void CRomList::SetActive(int32_t id) {
    RomNode* found = const_cast<RomNode*>(Find(id));
    const bool tos = found && found->kind == ROM_KIND_TOS;
    if (found) found->active = tos ? 1 : !found->active;
    for (RomNode* n = m_head; n; n = n->next) {
        if (n == found) continue;
        if (tos ? n->kind == ROM_KIND_TOS : is_cartridge(n->kind)) n->active = 0;
    }
}

int32_t CRomList::GetActiveId(int32_t selector) const {
    for (const RomNode* n = m_head; n; n = n->next)
        if (n->active && (selector == 0 ? n->kind == ROM_KIND_TOS : is_cartridge(n->kind))) return n->id;
    return -1;
}

void CRomList::ClearActive(int32_t selector) {
    for (RomNode* n = m_head; n; n = n->next)
        if (selector == 0 ? n->kind == ROM_KIND_TOS : is_cartridge(n->kind)) n->active = 0;
}

int32_t rom_list_mark_tos(const char* path) {
    int32_t id = -1;
    for (int32_t n = 0; path && n < g_romList.GetCount() && id < 0; ++n) {
        const int32_t at = g_romList.GetIdAt(n);
        const char* listed = g_romList.GetPath(at);
        if (listed && std::strcmp(listed, path) == 0) id = at;
    }
    const bool added = id < 0;
    if (added) id = g_romList.Add(path);
    if (id >= 0 && g_romList.GetKind(id) == ROM_KIND_TOS) {
        g_romList.SetActive(id);
        return id;
    }
    // A file the machine runs as a TOS while its header names a cartridge.
    if (added && id >= 0) g_romList.Remove(id);
    g_romList.ClearActive(0);
    return -1;
}

// ---- loaders ---------------------------------------------------------------------

namespace {

// The header must place the image above RAM, below the I/O area, and start
// the processor on an instruction of its own: anything else cannot run.
bool tos_image_usable(const std::vector<uint8_t>& data, uint32_t base, uint32_t size) {
    if (data.empty()) return refuse("the file is empty");
    if (data.size() < 12) return refuse("the file is too short for a TOS header (%u bytes)", uint32_t(data.size()));
    if (base & 1) return refuse("the base address 0x%06X in the header is odd", base);
    if (base < TOS_LOWEST_BASE || base > TOS_HIGHEST_ADDRESS)
        return refuse("the base address 0x%06X in the header is not in the ROM space 0x400000-0xFF7FFF", base);
    const uint32_t pc = big_endian_long(&data[4]) & 0xFFFFFF;
    if (pc < base || pc - base + 2 > size)
        return refuse("the reset address 0x%06X lies outside the image (0x%06X-0x%06X)", pc, base, base + size - 1);
    if (pc & 1) return refuse("the reset address 0x%06X is odd", pc);
    return true;
}

// A file that a cartridge header or no header begins is no TOS, whatever
// its bytes 4-11 would map.
bool tos_header(const std::vector<uint8_t>& data) {
    const int32_t kind = header_kind(data);
    if (kind == ROM_KIND_TOS) return true;
    if (kind >= 0) refuse("it is a cartridge image, not a TOS image");
    return false;
}

}  // namespace

void TosImage::Release() {
    if (kept >= 0) ::close(kept);
    kept = -1;
}

// At most the ROM area, the base its header names and the size mapped from there.
bool rom_read_tos(const char* path, TosImage& image) {
    image.Release();
    image.fileSize = 0;
    // The TOS loaded is known by its path (a snapshot names it): a cut one names another file.
    if (path && std::strlen(path) >= sizeof g_tosPath)
        return refuse("the path is longer than %u characters", uint32_t(sizeof g_tosPath - 1));
    std::vector<uint8_t>& data = image.data;
    uint64_t whole = 0;
    static_assert(ROM_AREA_SIZE % 2 == 0, "the ROM area holds whole words");
    if (!read_file(path, ROM_AREA_SIZE, data, &image.kept, &whole)) return false;
    const uint32_t base = data.size() >= 12 ? big_endian_long(&data[8]) : 0;
    image.base = base;
    image.size =
        base > TOS_HIGHEST_ADDRESS ? 0 : std::min<uint32_t>(uint32_t(data.size()), TOS_HIGHEST_ADDRESS + 1 - base);
    image.content = {crc32_of(data.data(), data.size()), uint32_t(data.size())};
    if (tos_header(data) && tos_image_usable(data, base, image.size)) {
        image.fileSize = whole;
        return true;
    }
    image.Release();
    return false;
}

std::string rom_cut_note(const char* name, uint64_t fileSize) {
    if (fileSize <= ROM_AREA_SIZE) return "";
    char size[64];
    if (fileSize % 1024 == 0)
        std::snprintf(size, sizeof size, "%llu bytes (%llu KB)", (unsigned long long)fileSize,
                      (unsigned long long)(fileSize / 1024));
    else
        std::snprintf(size, sizeof size, "%llu bytes", (unsigned long long)fileSize);
    return std::string(name ? name : "The file") + " is " + size + ", more than the " +
           std::to_string(ROM_AREA_SIZE / 1024) + " KB of the ROM area: only its first " +
           std::to_string(ROM_AREA_SIZE / 1024) + " KB are loaded, so a TOS whose code runs past the first " +
           std::to_string(ROM_AREA_SIZE / 1024) + " KB fails.";
}

int32_t rom_check_image(const char* path, uint64_t* fileSize) {
    if (fileSize) *fileSize = 0;
    std::vector<uint8_t> head;
    if (!read_file(path, 64, head)) return -1;
    const int32_t kind = header_kind(head);
    if (kind != ROM_KIND_TOS) return kind;
    TosImage image;
    if (!rom_read_tos(path, image)) return -1;
    if (fileSize) *fileSize = image.fileSize;
    return kind;
}

const char* rom_last_error() { return g_romError; }

namespace {

// Puts what was read of a file (at most the area's whole words: a larger
// file is cut there) into its area; the number of bytes placed.
int32_t place_in_area(const std::vector<uint8_t>& data, uint8_t* area) {
    place_words(data, area);
    return int32_t(data.size());
}

}  // namespace

int32_t machine_load_rom_file(const char* path, uint8_t* area, uint32_t capacity) {
    std::vector<uint8_t> data;
    return read_file(path, capacity & ~1u, data) ? place_in_area(data, area) : -1;
}

void rom_remove_cartridge() {
    std::memset(g_cartHost, 0xFF, CART_AREA_SIZE);
    output_keep_input(RUN_INPUT_CARTRIDGE, -1);
}

int32_t rom_load_cartridge(const char* path) {
    rom_remove_cartridge();
    static_assert(CART_AREA_SIZE % 2 == 0, "the cartridge area holds whole words");
    std::vector<uint8_t> data;
    int kept = -1;
    if (!read_file(path, CART_AREA_SIZE, data, &kept)) return -1;
    // Too short for a header: refused with the reason the ROM list gives.
    if (data.size() < 4) {
        if (kept >= 0) ::close(kept);
        rom_check_image(path);
        if (!g_romError[0]) refuse("the file is too short for a cartridge header (%u bytes)", uint32_t(data.size()));
        return -1;
    }
    output_keep_input(RUN_INPUT_CARTRIDGE, kept);
    return place_in_area(data, g_cartHost);
}

void rom_load_tos(const char* path) {
    TosImage image;
    if (rom_read_tos(path, image))
        rom_place_tos(image, path);
    else
        g_tosLoaded = 0;
}

void rom_place_tos(TosImage& image, const char* path) {
    output_keep_input(RUN_INPUT_TOS, image.kept);
    image.kept = -1;
    // No byte of an earlier, larger image may stay behind the new one.
    std::memset(g_romHost, 0xFF, ROM_AREA_SIZE);
    place_words(image.data, g_romHost);

    const uint32_t base = image.base, size = image.size;
    FetchRegion& fetch = g_cpu.supervisorMap.fetch[1];
    fetch.low = base;
    fetch.high = base + size - 1;
    fetch.bias = intptr_t(g_romHost) - intptr_t(base);
    for (MemRegion* list : {g_cpu.supervisorMap.readByte, g_cpu.supervisorMap.readWord}) {
        list[1].low = base;
        list[1].high = base + size - 1;
    }
    // The reset vectors: the image's first two longs at addresses 0-7.
    std::memcpy(g_ramHost, g_romHost, 8);
    if (path != g_tosPath) std::snprintf(g_tosPath, sizeof g_tosPath, "%s", path);
    g_tosContent = image.content;
    g_tosFileSize = image.fileSize;
    g_tosLoaded = 1;
}

bool rom_is_boot_rom(const uint8_t* header) {
    static constexpr uint8_t TAG[4] = {'O', 'R', 'V', 'X'};
    return header && tos_branch(header) && std::memcmp(header + 0x32, TAG, sizeof TAG) == 0;
}
