// Installing a new workspace state and throwing away a store session.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "model/json_helpers.hpp"
#include "app/lock_card_model.hpp"
#include "app/palette.hpp"
#include "app/remote_sessions.hpp"
#include "app/secret_guard.hpp"
#include "app/state_preparation.hpp"
#include "lib/secure/secure_memory.hpp"
#include "lib/secure/wipe_json.hpp"
#include "lib/secure/wiping_heap.hpp"

namespace trelvik {

namespace {

// Freeing a large workspace tree costs more than a frame, so a worker frees the
// replaced one. Its records may hold secrets: the worker wipes every heap block it
// releases, keys and short strings inside the nodes included.
class StateReleaser {
public:
    void release(StateHandback old) {
        {
            std::lock_guard lock(mutex_);
            if (start_worker()) {
                pending_.push_back(std::move(old));
                wake_.notify_one();
                return;
            }
        }
        // Without a worker the tree is wiped here, as it would be there; its texts wipe
        // their block as they go.
        secure::wipe_json(old.tree);
    }

    ~StateReleaser() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (worker_.joinable()) worker_.join();
    }

private:
    bool start_worker() {
        if (worker_.joinable()) return true;
        try {
            worker_ = std::thread([this] { run(); });
            return true;
        } catch (...) {
            return false;
        }
    }

    void run() {
        wipe_heap_releases_on_this_thread();
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            if (pending_.empty()) return;
            std::vector<StateHandback> batch;
            batch.swap(pending_);
            lock.unlock();
            batch.clear();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<StateHandback> pending_;
    bool stopping_ = false;
    std::thread worker_;
};

void release_state(StateHandback old) {
    static StateReleaser releaser;
    releaser.release(std::move(old));
}

}  // namespace

void App::reset_state(bool keep_form) {
    info_message.clear();
    error_message.clear();
    secrets.forget_shown();

    sessions.end_all();
    nav.forget_store();
    dialogs.shown_approval.reset();

    conn.expect_new_state();
    release_state({std::exchange(state_, nlohmann::json::object()), std::exchange(state_texts_, nullptr)});
    // The link lets go of a tree it still held for reuse.
    if (conn.bridge) {
        StateHandback held;
        conn.bridge->hand_back(held);
        if (held.texts) release_state(std::move(held));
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
    release_state(std::move(old));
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
