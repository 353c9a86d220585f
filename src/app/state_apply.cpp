// Installing a new workspace state and throwing away a store session.
#include <utility>

#include "app/app.hpp"
#include "model/json_helpers.hpp"
#include "app/lock_card_model.hpp"
#include "app/palette.hpp"
#include "app/remote_sessions.hpp"
#include "app/secret_guard.hpp"
#include "app/state_preparation.hpp"
#include "lib/secure/secure_memory.hpp"
#include "lib/secure/wipe_json.hpp"
#include "link/wire.hpp"

namespace trelvik {

void App::reset_state(bool keep_form) {
    info_message.clear();
    error_message.clear();
    secrets.forget_shown();

    sessions.end_all();
    nav.forget_store();
    dialogs.shown_approval.reset();

    conn.expect_new_state();
    releaser_.release({std::exchange(state_, trelvik::Json::object()), std::exchange(state_texts_, nullptr)});
    // The link lets go of a tree it still held for reuse.
    if (conn.bridge) {
        StateHandback held;
        conn.bridge->hand_back(held);
        if (held.texts) releaser_.release(std::move(held));
    }

    close_command_palette(*this);
    drop_palette_cache(dialogs.palette);
    views.forget_store();

    // A reset also follows a lock, where a lease return would only earn
    // another locked-store error; the backend drops the session's leases.
    if (!keep_form) dialogs.form.discard();
    dialogs.close_reply_dialogs();
    team.reset();
}

void App::apply_workspace_state(trelvik::Json next, std::any prepared, std::shared_ptr<RecordTexts> texts) {
    // The records the reader found unchanged were taken from the state shown already
    // (apply_event); the server list built from it takes over their entries below.
    const bool list_of_state =
        views.sidebar.server_list && views.sidebar.server_list->built_from(state_servers(state_));

    const trelvik::Json& current_id = json_member_or_null(json_member_or_null(state_, "context"), "id");
    const trelvik::Json& next_id = json_member_or_null(json_member_or_null(next, "context"), "id");
    const bool other_store = current_id.is_string() && current_id != next_id;
    if (other_store) reset_state(false);

    unlocked = true;
    // The server list of the new state: the one prepared on the reader, else built here,
    // taking over the entries of the servers that came over from the state before.
    std::optional<ServerList> before;
    if (!other_store && list_of_state && texts) before = std::move(views.sidebar.server_list);
    views.state_changed();
    drop_palette_cache(dialogs.palette);
    trelvik::Json old_state = std::exchange(state_, std::move(next));
    std::shared_ptr<RecordTexts> old_texts = std::exchange(state_texts_, std::move(texts));
    views.sidebar.server_list = prepared_list_for(prepared, state_);
    if (!views.sidebar.server_list && before)
        views.sidebar.server_list = list_taking_over(state_, *state_texts_, *before);
    // The texts of the state now shown go to the link, whose reader finds the unchanged
    // records of the next state in them by their digests; what the link let go of is
    // released here. The line they were read from is needed no more once its records are
    // filled: its block goes to the reader for a later line, and what the reader does not
    // keep is released with the replaced state.
    auto spent_line = std::make_shared<RecordTexts>();
    if (state_texts_) spent_line->line = std::move(state_texts_->line);
    if (conn.bridge) {
        conn.bridge->give_line_block(spent_line->line);
        StateHandback offered{trelvik::Json(), state_texts_};
        conn.bridge->hand_back(offered);
        if (offered.texts != old_texts) releaser_.release(std::move(offered));
    }
    releaser_.release({std::move(old_state), std::move(old_texts)});
    if (spent_line->line.capacity() > secure::SecretString().capacity())
        releaser_.release({trelvik::Json(), std::move(spent_line)});
    conn.awaiting_state = false;

    const trelvik::Json& servers = json_member_or_null(state_, "servers");
    if (servers.is_array()) {
        for (const auto& server : servers) {
            const trelvik::Json& id = json_member_or_null(server, "id");
            if (id.is_string() && id.get_ref<const std::string&>() == nav.selected_server_id()) return;
        }
    }
    nav.clear_selection();
    if (nav.page() == Page::Home || !servers.is_array()) return;
    for (const auto& server : servers) {
        if (json_flag(server, "archived")) continue;
        nav.select(json_string(server, "id"));
        return;
    }
}

void App::enter_locked() {
    reset_state(false);
    nav.open(Page::Home);
    unlocked = false;
    wipe_passphrases(*this, true);
}

}  // namespace trelvik
