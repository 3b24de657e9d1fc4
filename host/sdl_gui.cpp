// The menu's Dear ImGui frames over the SDL renderer: events in, the frame
// laid out on the 800x600 picture wherever that lies in the window, and the
// picture presented.
#include <imgui.h>

#include <cfloat>

#include "backends/imgui_impl_sdl.h"
#include "backends/imgui_impl_sdlrenderer.h"
#include "host/sdl_backend.h"

namespace sdlhost {

bool guiReady = false;

namespace {

void render_draw_data() { ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData()); }

}  // namespace

bool gui_init() {
    if (guiReady) return true;
    if (!window || !renderer) return false;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    gui_menu_setup();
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
    gui_menu_draw();
    ImGui::Render();
    video_present_gui(render_draw_data);
}

}  // namespace sdlhost
