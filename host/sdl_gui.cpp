// The menu drawn with Dear ImGui over the SDL renderer: the top bar's six
// words and the page below it. The top bar's behaviour is the shared model's;
// this file only draws it. Pages draw themselves through their hooks.
#include <imgui.h>

#include <cfloat>

#include "backends/imgui_impl_sdl.h"
#include "backends/imgui_impl_sdlrenderer.h"
#include "host/sdl_backend.h"

namespace sdlhost {

bool guiReady = false;

namespace {

const char* const PAGE_TITLES[4] = {"Debugger", "Disk Menu", "Options", "Snapshots, screenshots and recording"};

constexpr ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }

void style() {
    ImGui::StyleColorsDark();
    ImGuiStyle& s = ImGui::GetStyle();
    s.WindowRounding = 0;
    s.WindowBorderSize = 0;
    s.Colors[ImGuiCol_WindowBg] = ImVec4(0, 0, 0, 1);
    s.Colors[ImGuiCol_Text] = ImVec4(200 / 255.0f, 200 / 255.0f, 1.0f, 1);
}

void draw_topbar() {
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    dl->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(TOPBAR_WIDTH, TOPBAR_HEIGHT), rgb(16, 24, 88), rgb(4, 6, 32),
                                rgb(0, 0, 0), rgb(10, 14, 60));
    dl->AddLine(ImVec2(0, TOPBAR_HEIGHT - 1), ImVec2(TOPBAR_WIDTH, TOPBAR_HEIGHT - 1), rgb(70, 90, 200));
    ImFont* font = ImGui::GetFont();
    dl->AddText(font, 30.0f, ImVec2(18, 16), rgb(120, 140, 255), "ORVEX");
    for (int i = 0; i < TOPBAR_BUTTONS; ++i) {
        if (!topbar_button_visible(i)) continue;
        const TopBarRect r = topbar_button_rect(i);
        const float size = 18.0f;
        const ImVec2 text = font->CalcTextSizeA(size, 1e9f, 0, TOPBAR_WORDS[i]);
        const ImVec2 at((r.left + r.right - text.x) * 0.5f, (r.top + r.bottom - text.y) * 0.5f);
        const ImU32 colour = topbar_button_highlighted(i) ? rgb(255, 255, 255) : rgb(70, 100, 255);
        dl->AddText(font, size, at, colour, TOPBAR_WORDS[i]);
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

void render_draw_data() { ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData()); }

}  // namespace

bool gui_init() {
    if (guiReady) return true;
    if (!window || !renderer) return false;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().LogFilename = nullptr;
    style();
    if (!ImGui_ImplSDL2_InitForSDLRenderer(window)) {
        ImGui::DestroyContext();
        return false;
    }
    if (!ImGui_ImplSDLRenderer_Init(renderer)) {
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        return false;
    }
    guiReady = true;
    return true;
}

void gui_shutdown() {
    if (!guiReady) return;
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    guiReady = false;
}

void gui_event(const SDL_Event& e) {
    if (guiReady) ImGui_ImplSDL2_ProcessEvent(&e);
}

bool gui_wants_text() { return guiReady && ImGui::GetIO().WantTextInput; }

void gui_device_reset(bool lost) {
    if (!guiReady) return;
    if (lost)
        ImGui_ImplSDLRenderer_DestroyDeviceObjects();
    else
        ImGui_ImplSDLRenderer_CreateDeviceObjects();
}

void gui_frame() {
    if (!guiReady) return;
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    // The menu is laid out on the 800x600 picture, wherever that lies in the window.
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(HOST_FRAME_WIDTH, HOST_FRAME_HEIGHT);
    io.DisplayFramebufferScale = ImVec2(1, 1);
    if (io.MousePos.x > -1e30f) {
        int x = 0, y = 0;
        if (window_to_frame(int(io.MousePos.x), int(io.MousePos.y), &x, &y))
            io.MousePos = ImVec2(float(x), float(y));
        else
            io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }
    ImGui::NewFrame();
    draw_topbar();
    draw_page();
    ImGui::Render();
    video_present_gui(render_draw_data);
}

}  // namespace sdlhost
