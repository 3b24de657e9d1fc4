// What the menu needs of Dear ImGui beyond its public calls, written for
// version 1.86 (IMGUI_VERSION_NUM 18600), the one it is built with: the
// toolkit's own record of the mouse and of the active control, and the input
// fields that 1.87 replaced by its event queue. A newer toolkit changes this
// file alone.
#pragma once

#include <cstdint>

// The mouse buttons as they are now (0 left, 1 right, 2 middle; others up).
// A button in `heldBefore` that is down and was not down for the toolkit
// before counts as held, not as a new press: its release ends no click.
constexpr int IMGUI_MOUSE_BUTTONS = 3;
void imgui_set_mouse_buttons(const bool down[IMGUI_MOUSE_BUTTONS], const bool heldBefore[IMGUI_MOUSE_BUTTONS]);

// The toolkit starts the mouse afresh: no button has been down for any time,
// no click is there to make a double click with, no movement from where the
// pointer was, no wheel, and no control is active (a press from before that
// made one so is let go of without acting). Called before a frame's start.
void imgui_forget_mouse();

// Every key released and every typed character not yet taken dropped.
void imgui_forget_keys();
// Characters typed but not yet taken dropped (the key that opened a field
// is not its first character).
void imgui_forget_characters();

// The modifiers as a key's own event has them.
void imgui_set_modifiers(bool shift, bool ctrl, bool alt, bool super);

// A text field is the active control (as the last frame left it).
bool imgui_text_field_active();
// Milliseconds to the next blink edge of the active text field's caret; -1
// without one.
int32_t imgui_text_caret_due_ms();

// Where the toolkit stops showing a label ("text##id" shows "text").
const char* imgui_label_end(const char* label);
