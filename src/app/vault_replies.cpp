// The replies that hand over a secret: a revealed credential or invitation code and
// a generated password. Each secret is moved out of the reply, never copied.
#include "app/app.hpp"
#include "app/reply_handlers.hpp"
#include "app/secret_guard.hpp"
#include "lib/secure/secure_memory.hpp"
#include "model/json_helpers.hpp"

namespace trelvik {

void secret_revealed(App& app, BackendEvent& event, const ReplyContext&) {
    const bool copy = app.secrets.take_copy_on_reveal();
    std::string text = take_text(event.result);
    if (text.empty()) {
        // An empty or non-text result is no secret: copying it would empty
        // the clipboard and claim a secret was copied.
        secure::wipe(text);
        app.error_message = "Das Geheimnis konnte nicht gelesen werden.";
        return;
    }
    if (copy) copy_to_clipboard(app, std::move(text), true);
    else app.secrets.revealed.replace(std::move(text), app.now());
}

ErrorStep reveal_failed(App& app, const BackendEvent&, const ReplyContext&) {
    app.secrets.reveal_next(false);
    return ErrorStep::Continue;
}

void invitation_code_revealed(App& app, BackendEvent& event, const ReplyContext&) {
    app.secrets.revealed.replace(take_text(event.result), app.now());
}

// Fills the secret field of the form that asked, when it is still the one open.
void password_generated(App& app, BackendEvent& event, const ReplyContext& context) {
    trelvik::Json& result = event.result;
    if (!context.form_open || !app.dialogs.form.has_value() ||
        number_member(result, "requestId") != app.dialogs.form->id)
        return;
    FormField* secret = find_field(app.dialogs.form->fields, "secret");
    if (!secret) return;
    secret->value.wipe();
    std::string text;
    if (result.is_object() && json_member_or_null(result, "password").is_string()) text = take_text(result["password"]);
    secret->value = std::string_view(text);
    secure::wipe(text);
}

}  // namespace trelvik
