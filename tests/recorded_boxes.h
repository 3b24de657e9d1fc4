// A headless backend whose message boxes are recorded, each as
// "caption|text", in the order shown, and answered Yes where they ask (OK
// where they only tell). A test clears the record before what it looks at.
#pragma once

#include <string>
#include <vector>

#include "host/host.h"

inline std::vector<std::string>& recorded_boxes() {
    static std::vector<std::string> boxes;
    return boxes;
}

inline int record_box(const char* caption, const char* text, int flags) {
    recorded_boxes().push_back(std::string(caption) + "|" + text);
    const int buttons = flags & 0x0F;
    return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : IDOK;
}

inline const HostBackend* box_recording_backend() {
    static const HostBackend backend = [] {
        HostBackend b = g_headlessBackend;
        b.name = "recorded-boxes";
        b.message_box = record_box;
        return b;
    }();
    return &backend;
}
