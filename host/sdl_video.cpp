// SDL display: the displays and their modes in place of the adapter table, a
// renderer with one streaming RGB565 texture per addressing mode of the host
// frame (800x600 for CPU rendering, 800x300 stretched for texture rendering),
// and presenting with the display's vertical blank when it paces the run.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "host/sdl_backend.h"
#include "ui/settings.h"

namespace sdlhost {

SDL_Renderer* renderer = nullptr;

namespace {

SDL_Texture* g_cpuTexture = nullptr;      // 800x600, CPU rendering
SDL_Texture* g_gpuTexture = nullptr;      // 800x300, texture rendering
SDL_Texture* g_guiTarget = nullptr;       // 800x600 picture the menu is drawn into
SDL_Texture* g_shown = nullptr;           // what the next present shows; none: black
bool g_scaled = false;                    // desktop fullscreen: the picture is scaled
int g_modeW = 0, g_modeH = 0;             // a fullscreen mode of ours was set
bool g_vsync = false;

constexpr int CANDIDATES[2][2] = {{800, 600}, {1024, 768}};

void add_rate(AdapterRecord& r, int rate) {
    const uint32_t value = rate > 0 ? uint32_t(rate) : 0;
    for (int i = 0; i < r.refreshCount; ++i)
        if (r.refreshRates[i] == value) return;
    if (r.refreshCount < 32) r.refreshRates[r.refreshCount++] = value;
}

// Rates of the display's modes of one size; false when it has none.
bool collect_rates(int display, int w, int h, AdapterRecord& r) {
    const int modes = SDL_GetNumDisplayModes(display);
    for (int m = 0; m < modes; ++m) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(display, m, &mode) == 0 && mode.w == w && mode.h == h) add_rate(r, mode.refresh_rate);
    }
    return r.refreshCount > 0;
}

bool create_textures() {
    g_cpuTexture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, HOST_FRAME_WIDTH,
                                     HOST_FRAME_HEIGHT);
    g_gpuTexture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, HOST_FRAME_WIDTH,
                                     HOST_TEXTURE_HEIGHT);
    g_guiTarget = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, HOST_FRAME_WIDTH,
                                    HOST_FRAME_HEIGHT);
    g_shown = nullptr;
    return g_cpuTexture != nullptr;
}

void destroy_textures() {
    for (SDL_Texture** t : {&g_cpuTexture, &g_gpuTexture, &g_guiTarget}) {
        if (*t) SDL_DestroyTexture(*t);
        *t = nullptr;
    }
    g_shown = nullptr;
}

void compose(SDL_Texture* picture) {
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (picture) {
        const SDL_Rect dst = picture_rect();
        SDL_RenderCopy(renderer, picture, nullptr, &dst);
    }
}

// The accelerated renderer when there is one, then any, then the software one.
SDL_Renderer* create_renderer(bool vsync) {
    const Uint32 flag = vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE | flag);
    if (!r) r = SDL_CreateRenderer(window, -1, flag);
    if (!r) r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    return r;
}

// ForceVBLSync and the fullscreen display decide, frame by frame. A renderer
// that cannot switch its presentation is made anew with the one wanted, so a
// change on the options page holds from the next frame, not from the next start.
void apply_vsync() {
    const bool wanted = g_displayFullscreen && g_forceVBLSync != 0;
    if (wanted == g_vsync) return;
    if (SDL_RenderSetVSync(renderer, wanted ? 1 : 0) == 0) {
        g_vsync = wanted;
        return;
    }
    gui_shutdown();
    destroy_textures();
    SDL_DestroyRenderer(renderer);
    renderer = create_renderer(wanted);
    if (!renderer || !create_textures()) {
        note_error("SDL renderer");
        return;
    }
    g_vsync = wanted;
    gui_init();
}

bool menu_shown() { return g_shownPage >= 0 && guiReady; }

}  // namespace

SDL_Rect picture_rect() {
    if ((!g_scaled && !g_modeW) || !renderer) return {0, 0, HOST_FRAME_WIDTH, HOST_FRAME_HEIGHT};
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0)
        return {0, 0, HOST_FRAME_WIDTH, HOST_FRAME_HEIGHT};
    // A mode of ours shows the picture top-left, unless the screen did not take it.
    if (!g_scaled && w == g_modeW && h == g_modeH) return {0, 0, HOST_FRAME_WIDTH, HOST_FRAME_HEIGHT};
    // The largest 4:3 rectangle, centred.
    int pw = w, ph = w * 3 / 4;
    if (ph > h) {
        ph = h;
        pw = h * 4 / 3;
    }
    return {(w - pw) / 2, (h - ph) / 2, pw, ph};
}

bool window_to_frame(int wx, int wy, int* x, int* y) {
    int winW = 0, winH = 0, outW = 0, outH = 0;
    if (!window || !renderer) return false;
    SDL_GetWindowSize(window, &winW, &winH);
    if (SDL_GetRendererOutputSize(renderer, &outW, &outH) != 0 || winW <= 0 || winH <= 0) return false;
    const int px = int(int64_t(wx) * outW / winW), py = int(int64_t(wy) * outH / winH);
    const SDL_Rect r = picture_rect();
    if (r.w <= 0 || r.h <= 0) return false;
    *x = int(int64_t(px - r.x) * HOST_FRAME_WIDTH / r.w);
    *y = int(int64_t(py - r.y) * HOST_FRAME_HEIGHT / r.h);
    return px >= r.x && py >= r.y && *x < HOST_FRAME_WIDTH && *y < HOST_FRAME_HEIGHT;
}

int video_enumerate(AdapterRecord* table, int capacity, bool fullscreen) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return -1;  // the window's own failure is the reason
    forget_error();
    const int displays = SDL_GetNumVideoDisplays();
    if (displays < 0) {
        note_error("SDL displays");
        return -1;
    }
    int count = 0;
    for (int d = 0; d < displays && count < capacity; ++d) {
        SDL_DisplayMode desktop;
        if (SDL_GetDesktopDisplayMode(d, &desktop) != 0) continue;
        AdapterRecord& r = table[count];
        r = AdapterRecord{};
        r.ordinal = uint32_t(d);
        const char* name = SDL_GetDisplayName(d);
        std::snprintf(r.description, sizeof r.description, "%s", name ? name : "Display");
        r.is565 = r.bigTextures = r.dynamicTextures = true;
        bool found = false;
        if (fullscreen) {
            for (const auto& c : CANDIDATES) {
                r.refreshCount = 0;
                if (collect_rates(d, c[0], c[1], r)) {
                    r.width = c[0];
                    r.height = c[1];
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            r.refreshCount = 0;
            r.width = desktop.w;
            r.height = desktop.h;
            r.desktopScaled = fullscreen ? 1 : 0;
            add_rate(r, desktop.refresh_rate);
            collect_rates(d, desktop.w, desktop.h, r);
        }
        ++count;
    }
    return count;
}

int video_open(const AdapterRecord* record, uint32_t refresh, bool fullscreen, bool* textures) {
    *textures = false;
    if (!window) return 101;  // its creation said why
    const int display = int(record->ordinal);
    g_scaled = false;
    g_modeW = g_modeH = 0;
    if (fullscreen) {
        // Without a window manager nobody moves or sizes a fullscreen window:
        // it is put over the display first, at the size it is to have.
        SDL_Rect bounds{0, 0, record->width, record->height};
        SDL_GetDisplayBounds(display, &bounds);
        SDL_SetWindowPosition(window, bounds.x, bounds.y);
        SDL_SetWindowSize(window, record->width, record->height);
        bool modeSet = false;
        if (!record->desktopScaled) {
            SDL_DisplayMode want{};
            want.w = record->width;
            want.h = record->height;
            want.refresh_rate = int(refresh);
            SDL_DisplayMode mode;
            modeSet = SDL_GetClosestDisplayMode(display, &want, &mode) && SDL_SetWindowDisplayMode(window, &mode) == 0 &&
                      SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) == 0;
            if (modeSet) {
                g_modeW = record->width;
                g_modeH = record->height;
            }
        }
        if (!modeSet) {
            // No mode of ours can be set (Wayland, or none offered): the desktop, scaled.
            SDL_SetWindowSize(window, bounds.w, bounds.h);
            SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
            g_scaled = true;
        }
    } else {
        SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    }

    g_vsync = fullscreen && g_forceVBLSync != 0;
    renderer = create_renderer(g_vsync);
    if (!renderer) {
        note_error("SDL renderer");
        return 101;
    }
    if (!create_textures()) {
        note_error("SDL texture");
        video_close();
        return 101;
    }
    *textures = g_gpuTexture != nullptr;
    gui_init();
    return 0;
}

void video_close() {
    gui_shutdown();
    destroy_textures();
    if (renderer) SDL_DestroyRenderer(renderer);
    renderer = nullptr;
    if (window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN)) SDL_SetWindowFullscreen(window, 0);
}

void video_device_reset() {
    if (!renderer) return;
    gui_device_reset(true);
    destroy_textures();
    create_textures();
    gui_device_reset(false);
}

void video_draw(const uint16_t* pixels, int width, int height, int pitch, bool filtered) {
    if (!renderer) return;
    SDL_Texture* t = height == HOST_TEXTURE_HEIGHT ? g_gpuTexture : g_cpuTexture;
    if (!t) return;
    SDL_SetTextureScaleMode(t, filtered ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    const SDL_Rect area{0, 0, width, height};
    SDL_UpdateTexture(t, &area, pixels, pitch);
    g_shown = t;
}

bool video_present() {
    if (!renderer) return false;
    if (menu_shown()) return true;  // the menu's own frame presents
    apply_vsync();
    if (!renderer) return false;
    compose(g_shown);
    SDL_RenderPresent(renderer);
    return true;
}

void video_wait_vblanks(int count) {
    if (!renderer || !g_vsync || menu_shown()) return;
    // Each present waits for one vertical blank.
    for (int i = 0; i < count; ++i) {
        compose(g_shown);
        SDL_RenderPresent(renderer);
    }
}

void video_clear() { g_shown = nullptr; }

void video_repaint() {
    if (!renderer || (menu_shown() && !g_guiTarget)) return;
    compose(menu_shown() ? g_guiTarget : g_shown);
    SDL_RenderPresent(renderer);
}

void video_present_gui(void (*renderDrawData)()) {
    if (!renderer) return;
    if (g_guiTarget && SDL_SetRenderTarget(renderer, g_guiTarget) == 0) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        renderDrawData();
        compose(g_guiTarget);
    } else {
        compose(nullptr);
        renderDrawData();
    }
    SDL_RenderPresent(renderer);
}

}  // namespace sdlhost

bool host_window_to_frame(int wx, int wy, int* x, int* y) { return sdlhost::window_to_frame(wx, wy, x, y); }
