/*
 * Places a popup from the rectangle of the button drawn last and from the popup size that an
 * earlier frame left in the window's state storage.
 */
#include "look/anchored_menu.hpp"

#include <algorithm>

namespace trelvik {

ImVec2 anchored_menu_position(ImVec2 button_min, ImVec2 button_max, ImVec2 menu, ImVec2 area_min, ImVec2 area_max) {
    ImVec2 pos(button_min.x, button_max.y);
    // Flips only when the menu fits above: in an area from 0 to 600, a button from 560 to 590 and
    // a menu 100 high give 690 > 600 and 460 >= 0, so y becomes 460.
    if (pos.y + menu.y > area_max.y && button_min.y - menu.y >= area_min.y) pos.y = button_min.y - menu.y;
    if (pos.x + menu.x > area_max.x) pos.x = std::max(area_min.x, area_max.x - menu.x);
    return pos;
}

bool begin_anchored_menu(const char* id, bool clicked, ImGuiWindowFlags flags) {
    const ImVec2 button_min = ImGui::GetItemRectMin();
    const ImVec2 button_max = ImGui::GetItemRectMax();
    if (clicked) ImGui::OpenPopup(id);
    if (!ImGui::IsPopupOpen(id)) return false;
    // The menu's size is known from the frame before; in its first frame the
    // toolkit measures it without showing it.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    ImGui::PushID(id);
    // Storage and keys are taken in the button's window, before BeginPopup makes the popup
    // current, so the sizes written below are found here in the next frame.
    const ImGuiID width_key = ImGui::GetID("menu-width");
    const ImGuiID height_key = ImGui::GetID("menu-height");
    ImGui::PopID();
    const ImVec2 menu(storage->GetFloat(width_key, 0), storage->GetFloat(height_key, 0));
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 area_min = viewport->WorkPos;
    const ImVec2 area_max(area_min.x + viewport->WorkSize.x, area_min.y + viewport->WorkSize.y);
    ImGui::SetNextWindowPos(anchored_menu_position(button_min, button_max, menu, area_min, area_max));
    if (!ImGui::BeginPopup(id, flags)) return false;
    const ImVec2 size = ImGui::GetWindowSize();
    storage->SetFloat(width_key, size.x);
    storage->SetFloat(height_key, size.y);
    return true;
}

}  // namespace trelvik
