// The replies of AI grants and approvals.
#include "app/app.hpp"
#include "app/reply_handlers.hpp"
#include "model/json_helpers.hpp"

namespace trelvik {

// A grant answers with the configuration the AI client needs.
void client_connected(App& app, BackendEvent& event, const ReplyContext& context) {
    if (context.answers_form) app.dialogs.close_form();
    app.dialogs.show_output(
        "KI-Client verbinden",
        "Diesen MCP-Eintrag im gewählten Client konfigurieren. Die App muss geöffnet und entsperrt bleiben.\n\n" +
            pretty_json(json_member_or_null(event.result, "configuration")));
    follow_up(app, "status");
}

void approval_given(App& app, BackendEvent&, const ReplyContext&) {
    app.dialogs.shown_approval.reset();
    app.dialogs.approval_preview.reset();
    follow_up(app, "status");
}

// The whole text of the approval on screen.
void approval_preview_received(App& app, BackendEvent& event, const ReplyContext&) {
    std::optional<ApprovalPreview>& whole = app.dialogs.approval_preview;
    if (whole && whole->id == json_string(event.result, "id")) whole->text = json_string(event.result, "command");
}

void mcp_tested(App& app, BackendEvent& event, const ReplyContext&) {
    app.dialogs.show_output("MCP-Verbindungstest", pretty_json(event.result));
}

}  // namespace trelvik
