// The snapshot and recording page drawn with Dear ImGui: the model's controls
// at their places, the preview picture 1:1 at the corner of its control, and
// clicks handed back to the model once the page is drawn. Nothing here decides
// anything.
#include <SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "host/host.h"
#include "host/sdl_backend.h"
#include "ui/fonts.h"
#include "ui/snapshot_page.h"
#include "ui/text_fit.h"

namespace {

constexpr ImU32 TEXT_COLOUR = IM_COL32(200, 200, 255, 255);
constexpr ImU32 LINE_DARK = IM_COL32(60, 60, 90, 255);
constexpr ImU32 LINE_LIGHT = IM_COL32(130, 130, 170, 255);

// The preview texture outlives the page: a click that closes the page must
// not free a texture that this GUI frame still draws.
SDL_Texture* g_previewTexture = nullptr;
SDL_Renderer* g_previewRenderer = nullptr;
uint32_t g_uploadedVersion = 0;
bool g_uploaded = false;

ImVec2 page_origin() { return ImGui::GetWindowPos(); }

ImVec2 corner(const SnapRect& r) { return ImVec2(page_origin().x + float(r.x), page_origin().y + float(r.y)); }

// Control texts use the dialog convention: "&&" shows one ampersand.
void display_text(const char* in, char* out, size_t room) {
    size_t n = 0;
    for (size_t i = 0; in[i] && n + 1 < room; ++i) {
        if (in[i] == '&' && in[i + 1] == '&') ++i;
        out[n++] = in[i];
    }
    out[n] = 0;
}

ImVec2 far_corner(const SnapRect& r) { return ImVec2(corner(r).x + float(r.w), corner(r).y + float(r.h) + 2); }

// Headings are the page's own words; the title and the status name the user's files.
void draw_text(const SnapControl& c) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const char* text = c.text ? c.text : "";
    if (c.kind == SNAP_CONTROL_HEADING)
        gui_text(dl, GUI_FONT_PAGE, text, corner(c.rect), far_corner(c.rect), GUI_ALIGN_LEFT, TEXT_COLOUR);
    else if (c.kind == SNAP_CONTROL_NOTE)
        gui_text_wrapped(dl, GUI_FONT_PAGE, text, corner(c.rect), far_corner(c.rect), TEXT_COLOUR);
    else
        gui_text_clipped(dl, GUI_FONT_PAGE, text, corner(c.rect), far_corner(c.rect), TEXT_COLOUR);
}

void draw_line(const SnapRect& r) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 a = corner(r);
    dl->AddRectFilled(a, ImVec2(a.x + float(r.w), a.y + 1), LINE_DARK);
    dl->AddRectFilled(ImVec2(a.x, a.y + 1), ImVec2(a.x + float(r.w), a.y + 2), LINE_LIGHT);
}

// The decoration beside the recorder: a cassette with its two reels.
void draw_decoration(const SnapRect& r) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 a = corner(r);
    const float w = float(r.w), h = float(r.h);
    const ImVec2 b(a.x + w - 2, a.y + h * 0.75f);
    dl->AddRectFilled(a, b, IM_COL32(20, 20, 60, 255), 6.0f);
    dl->AddRect(a, b, TEXT_COLOUR, 6.0f, 0, 2.0f);
    const float cy = a.y + (b.y - a.y) * 0.45f;
    const float rr = (b.y - a.y) * 0.2f;
    const ImVec2 left(a.x + w * 0.3f, cy), right(a.x + w * 0.68f, cy);
    dl->AddRect(ImVec2(left.x - rr * 1.6f, cy - rr * 1.5f), ImVec2(right.x + rr * 1.6f, cy + rr * 1.5f), LINE_LIGHT,
                3.0f);
    for (const ImVec2& c : {left, right}) {
        dl->AddCircle(c, rr, TEXT_COLOUR, 16, 2.0f);
        for (int k = 0; k < 3; ++k) {
            const float t = float(k) * 2.0944f;
            dl->AddLine(c, ImVec2(c.x + rr * 0.8f * SDL_cosf(t), c.y + rr * 0.8f * SDL_sinf(t)), TEXT_COLOUR);
        }
    }
    const float base = b.y;
    dl->AddQuad(ImVec2(a.x + w * 0.25f, base), ImVec2(a.x + w * 0.32f, base - rr * 1.2f),
                ImVec2(a.x + w * 0.66f, base - rr * 1.2f), ImVec2(a.x + w * 0.73f, base), LINE_LIGHT);
}

void draw_picture(const SnapRect& r) {
    SDL_Renderer* renderer = sdlhost::renderer;
    if (!renderer) return;
    if (g_previewRenderer != renderer) {
        g_previewTexture = nullptr;  // the old renderer took its textures with it
        g_previewRenderer = renderer;
        g_uploaded = false;
    }
    if (!g_previewTexture) {
        g_previewTexture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB555, SDL_TEXTUREACCESS_STREAMING, SHOT_WIDTH,
                                             SHOT_HEIGHT);
        g_uploaded = false;
        if (!g_previewTexture) return;
    }
    if (!g_uploaded || g_uploadedVersion != g_snapPage.pictureVersion) {
        SDL_UpdateTexture(g_previewTexture, nullptr, snap_shown_picture(), SHOT_WIDTH * 2);
        g_uploadedVersion = g_snapPage.pictureVersion;
        g_uploaded = true;
    }
    // The whole picture pixel for pixel at the control's corner; rows are stored bottom-up.
    const ImVec2 a = corner(r);
    ImGui::GetWindowDrawList()->AddImage(reinterpret_cast<ImTextureID>(g_previewTexture), a,
                                         ImVec2(a.x + SHOT_WIDTH, a.y + SHOT_HEIGHT), ImVec2(0, 1), ImVec2(1, 0));
}

// A widget of the model at its place; true when it was clicked.
bool draw_widget(const SnapControl& c) {
    char label[SNAP_TEXT_ROOM + 16];
    char shown[SNAP_TEXT_ROOM];
    display_text(c.text ? c.text : "", shown, sizeof shown);
    std::snprintf(label, sizeof label, "%s##%d", shown, c.id);
    ImGui::SetCursorScreenPos(corner(c.rect));
    const bool enabled = snap_control_enabled(c.id);
    if (!enabled) ImGui::BeginDisabled();
    bool clicked = false;
    if (c.kind == SNAP_CONTROL_BUTTON) {
        // A label wider than its place widens the button to the right, where
        // the page leaves room, rather than being cut.
        const float needed = ImGui::CalcTextSize(shown).x + 2 * ImGui::GetStyle().FramePadding.x + 4;
        const float width = needed > float(c.rect.w) ? needed : float(c.rect.w);
        clicked = ImGui::Button(label, ImVec2(width, float(c.rect.h)));
        gui_note_button(label);
    } else if (c.kind == SNAP_CONTROL_RADIO) {
        clicked = ImGui::RadioButton(label, snap_control_checked(c.id)) && !snap_control_checked(c.id);
        gui_note_item(label, corner(c.rect), far_corner(c.rect));
    } else if (c.kind == SNAP_CONTROL_CHECKBOX) {
        bool checked = snap_control_checked(c.id);
        clicked = ImGui::Checkbox(label, &checked);
        gui_note_item(label, corner(c.rect), far_corner(c.rect));
    }
    if (!enabled) ImGui::EndDisabled();
    return clicked;
}

void view_create() { snap_page_on_create(); }

void view_draw() {
    if (!g_snapPage.open) return;
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 1));
    int clicked = 0;
    for (int i = 0; i < snap_control_count(); ++i) {
        const SnapControl c = snap_control(i);
        switch (c.kind) {
        case SNAP_CONTROL_HEADING:
        case SNAP_CONTROL_STATIC:
        case SNAP_CONTROL_NOTE: draw_text(c); break;
        case SNAP_CONTROL_LINE: draw_line(c.rect); break;
        case SNAP_CONTROL_DECORATION: draw_decoration(c.rect); break;
        case SNAP_CONTROL_PICTURE: draw_picture(c.rect); break;
        default:
            if (draw_widget(c)) clicked = c.id;
            break;
        }
    }
    ImGui::PopStyleVar();
    // Handled after the drawing: a command may close the page.
    if (clicked) snap_page_on_command(clicked);
}

void view_destroy() { snap_page_on_destroy(); }

const PageHooks SNAPSHOT_HOOKS = {view_create, view_draw, nullptr, view_destroy};

}  // namespace

void ui_register_pages_snapshot() { win_register_page(3, &SNAPSHOT_HOOKS); }
