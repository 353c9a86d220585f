/*
 * Queries the toolkit about the item drawn last and hands the answers to access_node, so these
 * helpers must run before another item is drawn.
 */
#include "look/access_record.hpp"
#include "platform/toolkit_state.hpp"

#include <cstring>

#include <imgui.h>

namespace trelvik {

// The view points into `label`, which must outlive it; "Save##x" yields "Save", and "##box" yields
// an empty view.
std::string_view visible_part(const char* label) {
    const char* end = std::strstr(label, "##");
    return end ? std::string_view(label, static_cast<std::size_t>(end - label)) : std::string_view(label);
}

AccessRect item_rect() {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 size = ImGui::GetItemRectSize();
    return {min.x, min.y, size.x, size.y};
}

bool item_enabled() { return last_item_enabled(); }

void record_item(std::string id, std::string role, std::string label, std::optional<bool> checked, std::string value) {
    access_node(std::move(id), std::move(role), std::move(label), std::move(value), item_enabled(), checked,
                item_rect());
}

}  // namespace trelvik
