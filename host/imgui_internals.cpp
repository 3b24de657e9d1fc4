// Dear ImGui 1.86's internals, as the menu uses them (see the header).
#include "host/imgui_internals.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cmath>

static_assert(IMGUI_VERSION_NUM == 18600, "written for Dear ImGui 1.86: see host/imgui_internals.h");

void imgui_set_mouse_buttons(const bool down[IMGUI_MOUSE_BUTTONS], const bool heldBefore[IMGUI_MOUSE_BUTTONS]) {
    ImGuiIO& io = ImGui::GetIO();
    for (int i = 0; i < IM_ARRAYSIZE(io.MouseDown); ++i) {
        io.MouseDown[i] = i < IMGUI_MOUSE_BUTTONS && down[i];
        // A duration of 0 is a button already down: no press at the next frame.
        if (i < IMGUI_MOUSE_BUTTONS && heldBefore[i] && io.MouseDown[i] && io.MouseDownDuration[i] < 0)
            io.MouseDownDuration[i] = 0;
    }
}

void imgui_forget_mouse() {
    ImGuiIO& io = ImGui::GetIO();
    for (int i = 0; i < IM_ARRAYSIZE(io.MouseDown); ++i) {
        io.MouseDownDuration[i] = io.MouseDownDurationPrev[i] = -1.0f;
        io.MouseClickedTime[i] = -1e9;  // no double click with one from before
    }
    io.MousePosPrev = ImVec2(-FLT_MAX, -FLT_MAX);  // no movement from where it was
    io.MouseWheel = io.MouseWheelH = 0;
    ImGui::ClearActiveID();
}

void imgui_forget_keys() {
    ImGuiIO& io = ImGui::GetIO();
    io.ClearInputKeys();
    io.ClearInputCharacters();
}

void imgui_forget_characters() { ImGui::GetIO().ClearInputCharacters(); }

void imgui_set_modifiers(bool shift, bool ctrl, bool alt, bool super) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyShift = shift;
    io.KeyCtrl = ctrl;
    io.KeyAlt = alt;
    io.KeySuper = super;
}

bool imgui_text_field_active() {
    const ImGuiContext& g = *GImGui;
    return g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId;
}

// The caret shows for the first 0.8 s of every 1.2 s from a start that typing
// moves (a negative start keeps it shown).
int32_t imgui_text_caret_due_ms() {
    const ImGuiContext& g = *GImGui;
    if (!g.IO.ConfigInputTextCursorBlink || !imgui_text_field_active()) return -1;
    const float anim = g.InputTextState.CursorAnim;
    float next = 0.8f - anim;
    if (anim > 0) {
        const float phase = std::fmod(anim, 1.2f);
        next = phase <= 0.8f ? 0.8f - phase : 1.2f - phase;
    }
    return int32_t(next * 1000.0f) + 1;
}

const char* imgui_label_end(const char* label) { return ImGui::FindRenderedTextEnd(label); }
