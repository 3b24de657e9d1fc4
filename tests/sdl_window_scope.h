// The window program's SDL window with its renderer, in a window (not
// fullscreen), for one scope. It starts with no menu shown and no display
// device a test before left; however the test ends, the menu is closed, the
// renderer destroyed and the headless backend selected again, so that the
// next renderer made on the window finds it free.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "scope_restore.h"
#include "ui/settings.h"

class SdlWindowScope {
public:
    SdlWindowScope() {
        win_show_page(-1);
        d3d_shutdown();
        host_select_backend(&g_sdlBackend);
        win_create_main_window();
        m_ready = d3d_init();
    }
    ~SdlWindowScope() {
        win_show_page(-1);
        d3d_shutdown();
        host_select_backend(&g_headlessBackend);
    }
    SdlWindowScope(const SdlWindowScope&) = delete;
    SdlWindowScope& operator=(const SdlWindowScope&) = delete;
    // The renderer was made.
    bool ready() const { return m_ready; }

private:
    RestoreAfter<uint8_t> m_fullscreen{g_bFullscreen, 0};
    bool m_ready = false;
};
