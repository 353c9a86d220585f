// A menu that belongs to the button drawn just before it: it opens below that
// button, left-aligned with it, or above it when there is no room below, and it
// is moved left rather than run off the window's right edge.
#pragma once

#include <imgui.h>

namespace trelvik {

// Opens the popup `id` when `clicked` and begins it, anchored to the last drawn
// item, while it is open. When it returns true, draw the entries and call
// ImGui::EndPopup().
bool begin_anchored_menu(const char* id, bool clicked, ImGuiWindowFlags flags = 0);

// Where a menu of `menu` size goes for a button spanning [button_min, button_max]
// in a window area spanning [area_min, area_max].
ImVec2 anchored_menu_position(ImVec2 button_min, ImVec2 button_max, ImVec2 menu, ImVec2 area_min, ImVec2 area_max);

}  // namespace trelvik
