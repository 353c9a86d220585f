/*
 * Gives the fetched text when the slot holds one for this id, and the listed command in every
 * other case.
 */
#include "app/approval_preview.hpp"

#include "app/app.hpp"
#include "model/json_helpers.hpp"

namespace trelvik {

std::string approval_content(App& app, const trelvik::Json& approval) {
    const std::string id = json_string(approval, "id");
    std::optional<ApprovalPreview>& whole = app.dialogs.approval_preview;
    if (whole && whole->id == id && whole->text) return *whole->text;
    if (json_member_or_null(approval, "commandBytes").is_number() && (!whole || whole->id != id)) {
        // The slot takes the id before the request, so later calls for the same approval ask no
        // second time.
        whole = ApprovalPreview{id, std::nullopt};
        app.request("approval-preview", {{"id", json_member_or_null(approval, "id")}});
    }
    return json_string(approval, "command");
}

}  // namespace trelvik
