#include "ui/fonts.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "machine/input_file.h"

const char* const GUI_FONT_FOLDERS[] = {
    "/usr/share/fonts/truetype/dejavu",  // Debian and Ubuntu
    "/usr/share/fonts/TTF",              // Arch
    "/usr/share/fonts/dejavu-sans-fonts",
    "/usr/share/fonts/dejavu",
    "/usr/local/share/fonts",
    nullptr,
};

namespace {

struct FontFile {
    const char* name;
    float size;  // pixels from the top of the highest glyph to the bottom of the lowest
};
// By role. The page size is the largest at which every page's fixed text fits
// its place at 800x600; the mono size keeps the advance within the 8-pixel cell.
constexpr FontFile ROLE_FILES[GUI_FONT_COUNT] = {
    {"DejaVuSans.ttf", 12.0f},
    {"DejaVuSans-Bold.ttf", 17.0f},
    {"DejaVuSans-Bold.ttf", 30.0f},
    {"DejaVuSansMono.ttf", 15.0f},
};
constexpr long MAX_FONT_BYTES = 16 << 20;

ImFont* g_fonts[GUI_FONT_COUNT] = {};
bool g_fallback = true;

struct LoadedFile {
    std::string path;
    std::vector<unsigned char> data;
};
// The atlas keeps pointers into the files' bytes: each is read once and kept
// for the program's life, however often the atlas is rebuilt.
std::deque<LoadedFile> g_files;  // growing keeps every element in place

// A whole font file; empty when it is missing, no regular file, too big, or
// does not start as a TrueType or OpenType font does.
std::vector<unsigned char> read_font(const std::string& path, const char** why) {
    std::vector<unsigned char> data;
    std::FILE* f = open_input_file(path.c_str(), "rb", why);
    if (!f) return data;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        if (size > 12 && size <= MAX_FONT_BYTES && std::fseek(f, 0, SEEK_SET) == 0) {
            data.resize(size_t(size));
            if (std::fread(data.data(), 1, data.size(), f) != data.size()) data.clear();
        }
    }
    std::fclose(f);
    static constexpr unsigned char TRUETYPE[4] = {0, 1, 0, 0}, OPENTYPE[4] = {'O', 'T', 'T', 'O'};
    if (!data.empty() && std::memcmp(data.data(), TRUETYPE, 4) != 0 && std::memcmp(data.data(), OPENTYPE, 4) != 0)
        data.clear();
    if (data.empty() && why && !*why) *why = "is no font file";
    return data;
}

void use_builtin(ImFontAtlas* atlas) {
    atlas->Clear();
    ImFont* font = atlas->AddFontDefault();
    for (ImFont*& f : g_fonts) f = font;
    g_fallback = true;
    atlas->Build();
}

const LoadedFile* font_file(const std::string& path, std::string* reason) {
    for (const LoadedFile& f : g_files)
        if (f.path == path) return &f;
    const char* why = nullptr;
    std::vector<unsigned char> data = read_font(path, &why);
    if (data.empty()) {
        *reason = path + " " + (why ? why : "cannot be read");
        return nullptr;
    }
    g_files.push_back({path, std::move(data)});
    return &g_files.back();
}

// All roles from one folder, or nothing (and the reason).
bool load_folder(ImFontAtlas* atlas, const std::string& folder, std::string* reason) {
    const LoadedFile* files[GUI_FONT_COUNT] = {};
    for (int role = 0; role < GUI_FONT_COUNT; ++role)
        if (!(files[role] = font_file(folder + "/" + ROLE_FILES[role].name, reason))) return false;
    atlas->Clear();
    for (int role = 0; role < GUI_FONT_COUNT; ++role) {
        const std::vector<unsigned char>& data = files[role]->data;
        ImFontConfig config;
        config.FontDataOwnedByAtlas = false;
        config.PixelSnapH = true;  // glyphs on whole pixels: sharp stems at small sizes
        config.OversampleH = 1;
        config.OversampleV = 1;
        std::snprintf(config.Name, sizeof config.Name, "%s %.0fpx", ROLE_FILES[role].name, ROLE_FILES[role].size);
        // Basic Latin and Latin-1: the debugger shows bytes 0x80-0xFF as their Latin-1 characters.
        // The atlas only reads the bytes; they stay ours.
        g_fonts[role] = atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(data.data()), int(data.size()),
                                                    ROLE_FILES[role].size, &config, atlas->GetGlyphRangesDefault());
    }
    if (!atlas->Build()) {
        *reason = folder + ": the fonts do not load";
        return false;
    }
    return true;
}

}  // namespace

bool gui_load_fonts(ImFontAtlas* atlas, const char* const* folders) {
    std::string reason = "no font folder was given";
    for (const char* const* folder = folders; folder && *folder; ++folder) {
        std::string why;
        if (load_folder(atlas, *folder, &why)) {
            g_fallback = false;
            return true;
        }
        // The first folder's reason is the one that helps: it is where Debian puts them.
        if (folder == folders) reason = why;
    }
    std::fprintf(stderr,
                 "Orvex: %s (Debian package fonts-dejavu-core); the pages use Dear ImGui's built-in font instead.\n",
                 reason.c_str());
    use_builtin(atlas);
    return false;
}

ImFont* gui_font(GuiFont role) { return role >= 0 && role < GUI_FONT_COUNT ? g_fonts[role] : nullptr; }

float gui_font_size(GuiFont role) {
    const ImFont* f = gui_font(role);
    return f ? f->FontSize : 13.0f;
}

bool gui_fonts_fallback() { return g_fallback; }
