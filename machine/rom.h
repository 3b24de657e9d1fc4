// TOS ROM and cartridge images and the list of known image files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t ROM_KIND_TOS = 0;
constexpr int32_t ROM_KIND_DIAGNOSTIC = 1;
constexpr int32_t ROM_KIND_APPLICATION = 2;

struct RomNode {
    int32_t active;
    int32_t id;
    int32_t kind;
    char path[256];
    uint8_t header[64];
    RomNode* next;
};

class CRomList {
public:
    CRomList() = default;
    ~CRomList();
    CRomList(const CRomList&) = delete;
    CRomList& operator=(const CRomList&) = delete;

    int32_t Add(const char* path);
    void Remove(int32_t id);
    const uint8_t* GetHeader(int32_t id) const;
    int32_t GetKind(int32_t id) const;
    int32_t GetCount() const;
    int32_t GetIdAt(int32_t n) const;
    const char* GetPath(int32_t id) const;
    int32_t IsActive(int32_t id) const;
    void SetActive(int32_t id);
    int32_t GetActiveId(int32_t selector) const;
    // No entry of the selector's kind (0 TOS, any other cartridges) stays active.
    void ClearActive(int32_t selector);
    void Clear();

private:
    const RomNode* Find(int32_t id) const;
    int32_t m_nextId = 0;
    RomNode* m_head = nullptr;
};

extern CRomList g_romList;
extern char g_tosPath[260];
// The whole size of the TOS file in place, which may be more than was loaded.
extern uint64_t g_tosFileSize;
extern uint8_t g_tosLoaded;

// What an image holds: the CRC-32 and the count of the bytes placed. A
// snapshot records the TOS's, so that the ROM in place can be told to be the
// image it was saved with when the file is gone.
struct RomContent {
    uint32_t crc = 0;
    uint32_t size = 0;
    bool operator==(const RomContent&) const = default;
};
// The TOS image in place, while g_tosLoaded is set.
extern RomContent g_tosContent;

// A TOS image read and checked, not yet in place: a caller that must not
// change the machine before it knows the image can be used reads it first.
struct TosImage {
    std::vector<uint8_t> data;
    uint32_t base = 0, size = 0;
    RomContent content;
    int kept = -1;  // a descriptor on the file read, handed on when placed
    uint64_t fileSize = 0;  // the whole file's, which may be more than was read
    TosImage() = default;
    TosImage(const TosImage&) = delete;
    TosImage& operator=(const TosImage&) = delete;
    ~TosImage() { Release(); }
    void Release();
};
// Set by the window program, whose TOS is the one its ROM list marks: a
// snapshot load makes the list mark the TOS it brought, and a cold reset the
// user asks for starts the one the list marks (see machine_user_reset). The
// headless runner boots its own image and leaves the list alone.
extern bool g_romListBoots;

// Makes the list mark the TOS image at `path` as the active one: its entry
// (the same path), else a new one for the file; when it has none and cannot
// be added, no TOS entry stays marked. The entry's id, or -1.
int32_t rom_list_mark_tos(const char* path);

// Orvex's own boot ROM, told by its first 64 bytes: a TOS header, then the
// tag "ORVX" at 0x32 that the default disk's boot sector looks for too. It
// carries a TOS header's version, date and country only so that it loads as
// a TOS does; the ROM list names it for what it is.
bool rom_is_boot_rom(const uint8_t* header);

// Reads a whole image file into an area in emulated word order, at most the
// area's whole words (`capacity` rounded down to even); the number of bytes
// placed, or -1 when the file cannot be read.
int32_t machine_load_rom_file(const char* path, uint8_t* area, uint32_t capacity);
// Loads the cartridge area from a file (0xFF where the file has no bytes):
// the number of bytes placed, or -1 (the area empty and no cartridge,
// rom_last_error saying why) when the file cannot be read or is too short for
// a cartridge header.
int32_t rom_load_cartridge(const char* path);
// No cartridge: the area reads as all ones.
void rom_remove_cartridge();
// Loads and maps a TOS image; g_tosLoaded tells whether it could. A refused
// image changes nothing but g_tosLoaded.
void rom_load_tos(const char* path);
// Reads a TOS image as rom_load_tos would load it, changing nothing; false
// (rom_last_error saying why) when it cannot be used: its path is longer
// than g_tosPath holds, the file cannot be read, has no TOS header, or its
// header cannot run.
bool rom_read_tos(const char* path, TosImage& image);
// What the user must hear of a TOS file of `fileSize` bytes although it
// loads, naming the file `name`, or "". A file larger than the ROM area is
// loaded cut to its first 256 KB, and a TOS whose code runs past them fails
// (not one of 256 KB with a stray byte after it, whose TOS loads whole,
// though it is told the same).
std::string rom_cut_note(const char* name, uint64_t fileSize);
// Puts an image rom_read_tos accepted in place, as loaded from `path`.
void rom_place_tos(TosImage& image, const char* path);
// What `path` would be in the ROM list: its kind, or -1 when it is no image
// that could be used (rom_last_error says why: the file cannot be read, is too
// short, has no TOS or cartridge header, or its TOS header cannot run).
// `fileSize` (when given) gets a usable TOS file's whole size, else 0.
int32_t rom_check_image(const char* path, uint64_t* fileSize = nullptr);
// Why the last ROM or cartridge file was refused ("" after a success), for the
// user: "is a FIFO, not a regular file", "the reset address 0x... lies outside
// the image (...)", "it is in the ROM list already". CRomList::Add sets it too.
const char* rom_last_error();
