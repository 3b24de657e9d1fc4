// The menu drawn with Dear ImGui, whatever draws ImGui's output: the style,
// the fonts, the top bar's name and six words, and the page below it. The top
// bar's behaviour is the shared model's; pages draw themselves through their hooks.
#include <imgui.h>

#include "host/host_internal.h"
#include "ui/fonts.h"
#include "ui/text_fit.h"

namespace {

const char* const PAGE_TITLES[4] = {"Debugger", "Disk Menu", "Options", "Snapshots, screenshots and recording"};

constexpr ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }

void draw_topbar() {
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    dl->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(TOPBAR_WIDTH, TOPBAR_HEIGHT), rgb(16, 24, 88), rgb(4, 6, 32),
                                rgb(0, 0, 0), rgb(10, 14, 60));
    dl->AddLine(ImVec2(0, TOPBAR_HEIGHT - 1), ImVec2(TOPBAR_WIDTH, TOPBAR_HEIGHT - 1), rgb(70, 90, 200));
    // The name fills the bar's left end, up to the first button there can be.
    const float logoTop = (TOPBAR_HEIGHT - gui_font_size(GUI_FONT_LOGO)) * 0.5f;
    gui_text(dl, GUI_FONT_LOGO, "ORVEX", ImVec2(18, logoTop), ImVec2(float(topbar_button_rect(0).left), TOPBAR_HEIGHT),
             GUI_ALIGN_LEFT, rgb(120, 140, 255));
    for (int i = 0; i < TOPBAR_BUTTONS; ++i) {
        if (!topbar_button_visible(i)) continue;
        const TopBarRect r = topbar_button_rect(i);
        const float top = (float(r.top + r.bottom) - gui_font_size(GUI_FONT_TOPBAR)) * 0.5f;
        const ImU32 colour = topbar_button_highlighted(i) ? rgb(255, 255, 255) : rgb(70, 100, 255);
        gui_text(dl, GUI_FONT_TOPBAR, TOPBAR_WORDS[i], ImVec2(float(r.left), top),
                 ImVec2(float(r.right), float(r.bottom)), GUI_ALIGN_CENTRE, colour);
    }
}

void draw_page() {
    const int page = g_shownPage;
    ImGui::SetNextWindowPos(ImVec2(0, PAGE_TOP));
    ImGui::SetNextWindowSize(ImVec2(PAGE_WIDTH, PAGE_HEIGHT));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (ImGui::Begin("##page", nullptr, flags)) {
        const PageHooks* hooks = win_page_hooks(page);
        if (hooks && hooks->draw) {
            hooks->draw();
        } else {
            ImGui::SetCursorPos(ImVec2(24, 24));
            ImGui::TextUnformatted(page >= 0 && page < 4 ? PAGE_TITLES[page] : "");
            ImGui::SetCursorPos(ImVec2(24, 48));
            ImGui::TextUnformatted("This page is not available yet.");
        }
    }
    ImGui::End();
}

}  // namespace

void gui_menu_setup() {
    ImGui::StyleColorsDark();
    ImGuiStyle& s = ImGui::GetStyle();
    s.WindowRounding = 0;
    s.WindowBorderSize = 0;
    s.Colors[ImGuiCol_WindowBg] = ImVec4(0, 0, 0, 1);
    s.Colors[ImGuiCol_Text] = ImVec4(200 / 255.0f, 200 / 255.0f, 1.0f, 1);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    gui_load_fonts(io.Fonts);
    io.FontDefault = gui_font(GUI_FONT_PAGE);
}

void gui_menu_draw() {
    draw_topbar();
    draw_page();
}
