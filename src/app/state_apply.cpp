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

namespace trelvik {

void App::reset_state(bool keep_form) {
    info_message.clear();
    error_message.clear();
    secrets.forget_shown();

    sessions.end_all();
    nav.forget_store();
    dialogs.shown_approval.reset();

    conn.expect_new_state();
    releaser_.release({std::exchange(state_, nlohmann::json::object()), std::exchange(state_texts_, nullptr)});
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

void App::apply_workspace_state(nlohmann::json next, std::any prepared, std::shared_ptr<RecordTexts> texts) {
    const nlohmann::json& current_id = json_member_or_null(json_member_or_null(state_, "context"), "id");
    const nlohmann::json& next_id = json_member_or_null(json_member_or_null(next, "context"), "id");
    if (current_id.is_string() && current_id != next_id) reset_state(false);

    unlocked = true;
    // The replaced state goes back to the link, whose reader takes its unchanged records
    // for the next state, with the server list built from it, whose entries of those
    // records the next list takes over; what the link lets go of is released here.
    std::any built;
    if (auto& list = views.sidebar.server_list; state_texts_ && list && list->built_from(state_servers(state_)))
        built = std::move(*std::exchange(list, std::nullopt));
    views.state_changed();
    drop_palette_cache(dialogs.palette);
    StateHandback old{std::exchange(state_, std::move(next)), std::exchange(state_texts_, std::move(texts)),
                      std::move(built)};
    if (old.texts && conn.bridge) conn.bridge->hand_back(old);
    releaser_.release(std::move(old));
    views.sidebar.server_list = prepared_list_for(prepared, state_);
    conn.awaiting_state = false;

    const nlohmann::json& servers = json_member_or_null(state_, "servers");
    if (servers.is_array()) {
        for (const auto& server : servers) {
            const nlohmann::json& id = json_member_or_null(server, "id");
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
