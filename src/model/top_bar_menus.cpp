/*
 * Reads the open store and its profiles out of a JSON context and turns them into what the picker
 * shows. Missing or wrongly typed members fall back to the local store's id and label, so a
 * partial context still gives a usable picker.
 */
#include "model/top_bar_menus.hpp"

#include <algorithm>

#include "model/json_helpers.hpp"

namespace trelvik {

namespace {

std::string text_or_empty(const trelvik::Json& record, const char* name) {
    const trelvik::Json& value = json_member_or_null(record, name);
    return value.is_string() ? value.get<std::string>() : std::string();
}

}  // namespace

std::string current_workspace_id(const trelvik::Json& context) {
    std::string id = text_or_empty(context, "id");
    return id.empty() ? "local" : id;
}

std::string workspace_picker_label(const trelvik::Json& context, bool switching) {
    if (switching) return "Arbeitsbereich wird geöffnet …";
    std::string name = text_or_empty(context, "name");
    return name.empty() ? "Lokaler Bestand" : name;
}

std::vector<WorkspaceChoice> workspace_picker_choices(const trelvik::Json& context) {
    std::vector<WorkspaceChoice> choices{{"local", "Lokaler Bestand"}};
    const trelvik::Json& profiles = json_member_or_null(context, "profiles");
    if (!profiles.is_array()) return choices;
    for (const auto& profile : profiles) {
        const trelvik::Json& joined = json_member_or_null(profile, "joined");
        // Only a real boolean true counts; a missing "joined" or a text such as "true" leaves the
        // profile out.
        if (!joined.is_boolean() || !joined.get<bool>()) continue;
        choices.push_back({text_or_empty(profile, "id"), text_or_empty(profile, "name")});
    }
    return choices;
}

// Keeps 330 units for the rest of the row, within limits: 500 available gives 170, 400 gives the
// minimum 120 and 700 the maximum 245.
float workspace_picker_width(float available) { return std::clamp(available - 330.0f, 120.0f, 245.0f); }

bool is_tool_page(Page page) {
    return std::any_of(kToolPages.begin(), kToolPages.end(), [page](const auto& tool) { return tool.first == page; });
}

}  // namespace trelvik
