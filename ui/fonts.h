// The pages' typefaces: DejaVu Sans, its bold and Sans Mono from Debian's
// fonts-dejavu-core, each loaded at the one pixel size it is drawn at, so that
// no text is ever scaled. Without the files Dear ImGui's own font stands in for
// every role, and one message says what is missing.
#pragma once

struct ImFont;
struct ImFontAtlas;

enum GuiFont {
    GUI_FONT_PAGE,    // every label, button and list of the pages
    GUI_FONT_TOPBAR,  // the top bar's words
    GUI_FONT_LOGO,    // the name on the top bar
    GUI_FONT_MONO,    // the debugger's panes: one glyph in each 8x16 cell
    GUI_FONT_COUNT
};

// Where the font files are looked for, in order; null-terminated.
extern const char* const GUI_FONT_FOLDERS[];

// Fills the atlas with every role from the first folder that holds all the
// files, and builds it. False when no folder does, or the files do not load:
// the atlas then holds the built-in font only, and the reason went to
// standard error.
bool gui_load_fonts(ImFontAtlas* atlas, const char* const* folders = GUI_FONT_FOLDERS);
ImFont* gui_font(GuiFont role);
// The pixel size the role was loaded at (the built-in font has one size).
float gui_font_size(GuiFont role);
// The built-in font stands in for the files.
bool gui_fonts_fallback();
