// The menu's Dear ImGui frames over the SDL renderer: events in, the frame
// laid out on the 800x600 picture wherever that lies in the window, and the
// picture presented.
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cmath>

#include "backends/imgui_impl_sdl.h"
#include "backends/imgui_impl_sdlrenderer.h"
#include "debugger/debugger.h"
#include "host/sdl_backend.h"

namespace sdlhost {

bool guiReady = false;

namespace {

void render_draw_data() { ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData()); }

// FNV-1a over what the renderer is given: equal fingerprints, equal pictures
// (the texture contents aside: a page that uploads one changes state as well).
struct Fingerprint {
    uint64_t h = 1469598103934665603ull;
    void add(const void* data, size_t bytes) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
};

uint64_t draw_data_fingerprint(const ImDrawData* data) {
    Fingerprint f;
    if (!data) return f.h;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        f.add(list->VtxBuffer.Data, size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        f.add(list->IdxBuffer.Data, size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            f.add(&cmd.ClipRect, sizeof cmd.ClipRect);
            f.add(&cmd.TextureId, sizeof cmd.TextureId);
            f.add(&cmd.VtxOffset, sizeof cmd.VtxOffset);
            f.add(&cmd.IdxOffset, sizeof cmd.IdxOffset);
            f.add(&cmd.ElemCount, sizeof cmd.ElemCount);
        }
    }
    return f.h;
}

// Milliseconds to the next blink edge of a text field's caret, which Dear
// ImGui shows for the first 0.8 s of every 1.2 s from a start that typing
// moves (a negative start keeps it shown); -1 without an active field.
int32_t text_caret_due() {
    const ImGuiContext& g = *GImGui;
    if (!g.IO.ConfigInputTextCursorBlink || g.ActiveId == 0 || g.InputTextState.ID != g.ActiveId) return -1;
    const float anim = g.InputTextState.CursorAnim;
    float next = 0.8f - anim;
    if (anim > 0) {
        const float phase = std::fmod(anim, 1.2f);
        next = phase <= 0.8f ? 0.8f - phase : 1.2f - phase;
    }
    return int32_t(next * 1000.0f) + 1;
}

}  // namespace

uint64_t guiFrames = 0;

namespace {
bool g_drawing = false;  // the pages are laying out a frame
}  // namespace

bool gui_drawing() { return g_drawing; }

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
    if (!guiReady) return;
    ImGui_ImplSDL2_ProcessEvent(&e);
    // The backend takes the modifiers as they are after the whole batch of
    // events; a chord is what its key's own event says.
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
        ImGuiIO& io = ImGui::GetIO();
        const unsigned mod = e.key.keysym.mod;
        io.KeyShift = (mod & KMOD_SHIFT) != 0;
        io.KeyCtrl = (mod & KMOD_CTRL) != 0;
        io.KeyAlt = (mod & KMOD_ALT) != 0;
        io.KeySuper = (mod & KMOD_GUI) != 0;
    }
}

bool gui_wants_text() { return guiReady && ImGui::GetIO().WantTextInput; }

void gui_forget_keys() {
    if (!guiReady) return;
    ImGuiIO& io = ImGui::GetIO();
    io.ClearInputKeys();
    io.InputQueueCharacters.resize(0);
}

void gui_device_reset(bool lost) {
    if (!guiReady) return;
    if (lost)
        ImGui_ImplSDLRenderer_DestroyDeviceObjects();
    else
        ImGui_ImplSDLRenderer_CreateDeviceObjects();
}

uint64_t gui_frame() {
    if (!guiReady) return 0;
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
    g_drawing = true;
    gui_menu_draw();
    g_drawing = false;
    ImGui::Render();
    video_present_gui(render_draw_data);
    ++guiFrames;
    return draw_data_fingerprint(ImGui::GetDrawData());
}

int32_t gui_next_animation_ms() {
    if (!guiReady) return -1;
    int32_t due = text_caret_due();
    // A held mouse button can act on every frame (a held scroll arrow, a drag).
    if (ImGui::IsAnyMouseDown()) due = 0;
    // The debugger's memory caret blinks on the millisecond clock.
    if (g_shownPage == 0 && g_dbgCaret.shown) {
        const int32_t edge = int32_t(DBG_CARET_BLINK_MS - SDL_GetTicks() % DBG_CARET_BLINK_MS) + 1;
        if (due < 0 || edge < due) due = edge;
    }
    return due;
}

}  // namespace sdlhost
