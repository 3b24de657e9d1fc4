// The pages' toolkit without a window: a context drawing on the 800x600
// picture, its fonts built, for tests that lay pages out and click on them.
#pragma once

#include <imgui.h>

#include "host/host_internal.h"

inline void headless_gui_begin() {
    ImGui::CreateContext();
    gui_menu_setup();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(HOST_FRAME_WIDTH, HOST_FRAME_HEIGHT);
    io.DeltaTime = 1.0f / 60;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}
