// What the top bar's store picker and the sidebar's tools menu offer, apart from
// drawing them.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "lib/json/json.hpp"

#include "model/pages.hpp"

namespace trelvik {

// The id of the open store: context "id" when a non-empty text, else "local".
std::string current_workspace_id(const trelvik::Json& context);

// The picker's shown text.
std::string workspace_picker_label(const trelvik::Json& context, bool switching);

struct WorkspaceChoice {
    std::string id;
    std::string label;
};
// "Lokaler Bestand" first, then every joined profile in the context's order.
std::vector<WorkspaceChoice> workspace_picker_choices(const trelvik::Json& context);

// The picker's width for the room left in the top bar row.
float workspace_picker_width(float available);

// The tool pages of the "Werkzeuge" menu, in menu order.
inline constexpr std::array<std::pair<Page, const char*>, 5> kToolPages = {{
    {Page::AllKeys, "SSH-Schlüssel"},
    {Page::AllReminders, "Alle Termine"},
    {Page::Templates, "Vorlagen"},
    {Page::AllAiGrants, "KI-Freigaben"},
    {Page::Workspaces, "Arbeitsbereiche"},
}};
// The "Werkzeuge" button shows as selected on exactly its pages.
bool is_tool_page(Page page);

}  // namespace trelvik
