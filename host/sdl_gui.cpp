// The menu's Dear ImGui frames over the SDL renderer: events in, the frame
// laid out on the 800x600 picture wherever that lies in the window, and the
// picture presented.
#include <imgui.h>

#include <cfloat>

#include "backends/imgui_impl_sdl.h"
#include "backends/imgui_impl_sdlrenderer.h"
#include "debugger/debugger.h"
#include "host/imgui_internals.h"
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

}  // namespace

uint64_t guiFrames = 0;

namespace {
bool g_drawing = false;  // the pages are laying out a frame

// Where SDL's events last put the pointer over the window, as the top bar
// takes it from them; none while it is over another window. The toolkit's
// backend asks the X server's pointer instead, which SDL may look up again
// only at a button's press or release: a control the pointer had left, or
// that was let go of elsewhere, stayed lit as if still pressed until the
// next click.
struct EventPointer {
    int x = 0, y = 0;
    bool over = false;
} g_eventPointer;
bool event_pointer(int* x, int* y) {
    *x = g_eventPointer.x;
    *y = g_eventPointer.y;
    return g_eventPointer.over;
}
bool (*g_pointer)(int* x, int* y) = event_pointer;
}  // namespace

void set_gui_pointer(bool (*pointer)(int* x, int* y)) { g_pointer = pointer ? pointer : event_pointer; }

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

namespace {

// The mouse buttons as the toolkit is told of them (0 left, 1 right, 2
// middle). A press waits for the next frame, so a click shorter than a frame
// is seen down for one; the pages see only presses made while they are
// shown. A button already held when they came back is down for them, but as
// held from before: its release ends no click.
constexpr int GUI_BUTTONS = IMGUI_MOUSE_BUTTONS;
bool g_pressed[GUI_BUTTONS];     // a press since the last frame
bool g_held[GUI_BUTTONS];        // held now, by the host's events
bool g_heldBefore[GUI_BUTTONS];  // held since before the pages came back
// Where the first press since the last frame was made: that frame sees the
// pointer there, so a press and release taken in one batch with a move
// between them is a drag, as it was made, not a click where it ended.
struct PressAt {
    int x = 0, y = 0;
    bool due = false;
} g_pressAt;
// The pages were shown or left and have drawn no frame since: no field of
// theirs has the keyboard yet.
bool g_restartDue = false;

int gui_button(uint8_t sdlButton) {
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return -1;
    }
}

// Before the frame's own start: the buttons are as the events have them.
void feed_mouse_buttons() {
    g_restartDue = false;
    bool down[GUI_BUTTONS];
    for (int i = 0; i < GUI_BUTTONS; ++i) {
        down[i] = g_pressed[i] || g_held[i];
        g_pressed[i] = false;
    }
    imgui_set_mouse_buttons(down, g_heldBefore);
}

}  // namespace

void gui_event(const SDL_Event& e) {
    if (!guiReady) return;
    // The buttons are ours to tell (feed_mouse_buttons), not the backend's.
    if (e.type == SDL_MOUSEBUTTONDOWN) {
        const int b = gui_button(e.button.button);
        if (b < 0) return;
        if (!g_pressAt.due) g_pressAt = {e.button.x, e.button.y, true};
        g_pressed[b] = true;
        return;
    }
    ImGui_ImplSDL2_ProcessEvent(&e);
    // The backend takes the modifiers as they are after the whole batch of
    // events; a chord is what its key's own event says.
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
        const unsigned mod = e.key.keysym.mod;
        imgui_set_modifiers((mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0, (mod & KMOD_GUI) != 0);
    }
}

void gui_host_event(const SDL_Event& e) {
    if (e.type == SDL_MOUSEMOTION) g_eventPointer = {e.motion.x, e.motion.y, true};
    if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_ENTER || e.window.event == SDL_WINDOWEVENT_LEAVE))
        g_eventPointer.over = e.window.event == SDL_WINDOWEVENT_ENTER;
    if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
        g_eventPointer = {e.button.x, e.button.y, true};
        const int b = gui_button(e.button.button);
        if (b < 0) return;
        g_held[b] = e.type == SDL_MOUSEBUTTONDOWN;
        g_heldBefore[b] = false;
    } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        // Released elsewhere, the button is never reported let go here: the
        // control it holds is let go of now, without acting, and is drawn so.
        bool held = false;
        for (int i = 0; i < GUI_BUTTONS; ++i) {
            held = held || g_held[i] || g_pressed[i];
            g_held[i] = g_heldBefore[i] = g_pressed[i] = false;
        }
        g_pressAt.due = false;
        if (held && guiReady) imgui_forget_mouse();
    }
}

// The pages as they are now: until they have drawn a frame since they came
// back, none of their fields has the keyboard (the one a dialog had when they
// were left is gone).
bool gui_text_field_active() { return guiReady && !g_restartDue && imgui_text_field_active(); }

// What the toolkit holds from the pages' last frame (its record of the mouse
// and keys, the active control) is no longer theirs: dropped at once.
void gui_restart_input() {
    for (int i = 0; i < GUI_BUTTONS; ++i) {
        g_pressed[i] = false;
        g_heldBefore[i] = g_held[i];
    }
    g_pressAt.due = false;
    g_restartDue = true;
    if (!guiReady) return;
    imgui_forget_keys();
    imgui_forget_mouse();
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
    feed_mouse_buttons();
    // The menu is laid out on the 800x600 picture, wherever that lies in the window.
    ImGuiIO& io = ImGui::GetIO();
    int px = 0, py = 0;
    bool over = g_pointer(&px, &py);
    if (g_pressAt.due) {
        px = g_pressAt.x;
        py = g_pressAt.y;
        over = true;
        g_pressAt.due = false;
    }
    io.MousePos = over ? ImVec2(float(px), float(py)) : ImVec2(-FLT_MAX, -FLT_MAX);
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
    int32_t due = g_restartDue ? -1 : imgui_text_caret_due_ms();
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
