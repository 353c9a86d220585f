// What a widget drawn by the toolkit tells the access tree about itself. Every
// recorder asks the same three things of the item it just drew, so one copy keeps
// the rectangle, the enabled test and the label cut in step across pages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/access_tree.hpp"

namespace trelvik {

// The text a label shows: everything before "##".
std::string_view visible_part(const char* label);

// The screen rectangle of the item drawn last.
AccessRect item_rect();

// Whether the item drawn last takes input (not inside a disabled scope).
bool item_enabled();

// Records the item drawn last with its rectangle and enabled state.
void record_item(std::string id, std::string role, std::string label, std::optional<bool> checked = std::nullopt,
                 std::string value = {});

}  // namespace trelvik
