// The open-file picker drawn as a modal Dear ImGui window: the folder, its
// folders and files, the file name, OK and Cancel. Decisions are the model's.
#include "ui/file_picker_view.h"

#include <imgui.h>

#include <cstdlib>
#include <cstring>

#include "ui/file_picker.h"

namespace {

// Draws the picker's model and turns clicks into calls on it. g_filePicker.open decides whether
// the popup is up: the popup is opened when the flag is found set and closed once the flag falls.
// Clicks on the list are gathered while it is drawn and handed to the model afterwards. The call
// belongs inside a Dear ImGui frame.
constexpr const char* TITLE = "Open##file_picker";
// Set once OpenPopup has been called for the current opening, so later frames do not call it
// again; cleared on each path where the picker has closed.
bool g_popupShown = false;

}  // namespace

void file_picker_draw() {
    if (!g_filePicker.open) {
        g_popupShown = false;
        return;
    }
    if (!g_popupShown) {
        ImGui::OpenPopup(TITLE);
        g_popupShown = true;
    }
    ImGui::SetNextWindowSize(ImVec2(560, 400), ImGuiCond_Appearing);
    // The pivot of 0.5 centres the window on (400, 300): at 560x400 it spans 120 to 680 across and
    // 100 to 500 down.
    ImGui::SetNextWindowPos(ImVec2(400, 300), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, IM_COL32(12, 12, 28, 255));
    const bool shown = ImGui::BeginPopupModal(TITLE, nullptr, ImGuiWindowFlags_NoSavedSettings);
    // Popped before the test below, so the push is matched on the early return too.
    ImGui::PopStyleColor();
    if (!shown) {
        // Closed from outside (Escape, or the popup stack was reset): as Cancel.
        file_picker_cancel();
        g_popupShown = false;
        return;
    }
    ImGui::TextUnformatted("Look in:");
    ImGui::SameLine();
    ImGui::TextUnformatted(g_filePicker.folder.c_str());
    if (ImGui::Button("Up")) file_picker_up();
    ImGui::SameLine();
    if (ImGui::Button("Home")) {
        if (const char* home = std::getenv("HOME")) file_picker_go(home);
    }
    ImGui::SameLine();
    if (ImGui::Button("/")) file_picker_go("/");
    if (!g_filePicker.folderReadable) ImGui::TextUnformatted("This folder cannot be read.");

    // Keeps two rows free under the list, for the name field and the buttons.
    const float listHeight = ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeightWithSpacing() * 2;
    int32_t clicked = -1, activated = -1;
    if (ImGui::BeginChild("##entries", ImVec2(0, listHeight), true)) {
        // Submits just the rows in view, so a folder of thousands of entries costs little per
        // frame.
        ImGuiListClipper clipper;
        clipper.Begin(int(g_filePicker.entries.size()));
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const FolderEntry& e = g_filePicker.entries[size_t(i)];
                ImGui::PushID(i);
                const std::string label = e.folder ? e.name + "/" : e.name;
                if (ImGui::Selectable(label.c_str(), g_filePicker.selected == i,
                                      ImGuiSelectableFlags_AllowDoubleClick)) {
                    clicked = i;
                    if (ImGui::IsMouseDoubleClicked(0)) activated = i;
                }
                ImGui::PopID();
            }
        }
    }
    ImGui::EndChild();
    // The lists change only after they were drawn.
    if (activated >= 0)
        file_picker_activate(activated);
    else if (clicked >= 0)
        file_picker_select(clicked);

    bool ok = false;
    // A double click above may have accepted a file and closed the picker; the name row is then
    // skipped.
    if (g_filePicker.open) {
        ImGui::TextUnformatted("File name:");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-1);
        ok = ImGui::InputText("##name", g_filePicker.name, sizeof g_filePicker.name,
                              ImGuiInputTextFlags_EnterReturnsTrue);
        if (ImGui::Button("OK", ImVec2(90, 0))) ok = true;
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(90, 0)) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)))
            file_picker_cancel();
        // A name that does not lead to a file leaves the picker open.
        if (ok && g_filePicker.open) file_picker_accept();
    }
    // Closing by OK, Cancel or a double click ends here, since CloseCurrentPopup must run between
    // the popup's begin and end.
    if (!g_filePicker.open) {
        ImGui::CloseCurrentPopup();
        g_popupShown = false;
    }
    ImGui::EndPopup();
}
