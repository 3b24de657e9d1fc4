// A headless backend whose mouse buttons a test scripts by frame, as
// headless_script_key does for keys: each button is down from a frame on for
// a number of frames (counted by the frames presented). The mouse never moves.
#pragma once

#include <vector>

#include "host/host.h"

struct ScriptedButton {
    int button;  // 0 left, 1 right
    int frame;
    int frames;
};

inline std::vector<ScriptedButton>& scripted_buttons() {
    static std::vector<ScriptedButton> script;
    return script;
}

inline void script_button(int button, int frame, int frames) { scripted_buttons().push_back({button, frame, frames}); }

inline bool scripted_read_mouse(int32_t* dx, int32_t* dy, uint8_t* left, uint8_t* right) {
    *dx = *dy = 0;
    uint8_t down[2] = {};
    const int now = headless_presented_frames();
    for (const ScriptedButton& b : scripted_buttons())
        if (now >= b.frame && now < b.frame + b.frames) down[b.button & 1] = 1;
    *left = down[0];
    *right = down[1];
    return true;
}

inline const HostBackend* scripted_mouse_backend() {
    static const HostBackend backend = [] {
        HostBackend b = g_headlessBackend;
        b.name = "scripted-mouse";
        b.read_mouse = scripted_read_mouse;
        return b;
    }();
    return &backend;
}
