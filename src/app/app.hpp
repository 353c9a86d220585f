// The application object: everything the window shows and every request the
// application sends hangs off one App, touched only on the UI thread. Its
// operations are split by concern over app*.cpp, request_gate.cpp,
// state_apply.cpp, event_pump.cpp, reply_handlers.cpp and commands.cpp; it draws
// nothing (the shell does).
#pragma once

#include <any>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/form_slot.hpp"
#include "app/look.hpp"
#include "app/navigation.hpp"
#include "model/seeded_hash.hpp"
#include "app/app_services.hpp"
#include "model/view_state.hpp"
#include "model/home_lists.hpp"
#include "link/backend_link.hpp"
#include "model/preferences.hpp"
#include "model/session_types.hpp"
#include "model/remote_view_state.hpp"
#include "model/forms.hpp"
#include "model/pages.hpp"
#include "lib/secure/secret_text.hpp"
#include "platform/input_events.hpp"
#include "model/comparison_state.hpp"
#include "model/secret_slots.hpp"

namespace trelvik {

// The refusal text of a write while the store cannot be written.
inline constexpr std::string_view kReadOnlyMessage =
    "Dieser Arbeitsbereich ist schreibgeschützt. Rolle, Verbindung und unbestätigte Vorgänge "
    "unter Arbeitsbereiche prüfen.";

// True for exactly the methods that change the store: the write methods of the
// wire's method table, which the backend checks by the same table.
bool is_write_method(std::string_view method);

// True when the text holds the backend's locked-store code anywhere.
bool contains_app_locked(std::string_view text);

struct App {
    explicit App(AppServices services);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // --- backend link and state -------------------------------------------
    AppServices services;
    std::unique_ptr<BackendConnection> bridge;  // absent without a backend
    std::uint64_t generation = 0;
    std::unordered_set<std::string, SeededStringHash, std::equal_to<>> in_flight;
    bool workspace_switching = false;
    bool awaiting_state = false;
    nlohmann::json state = nlohmann::json::object();
    nlohmann::json status = nlohmann::json::object();
    bool unlocked = false;
    std::string error_message;
    std::string info_message;
    std::filesystem::path data_dir;
    Instant last_poll_at{};
    Instant last_status_at{};
    Instant last_activity_at{};

    // --- appearance ---------------------------------------------------------
    Look look;
    Clipboard* clipboard = nullptr;  // absent when the system clipboard is unavailable

    // --- navigation and selection -------------------------------------------
    Navigation nav;

    // --- sidebar, server directory, home and collection pages ---------------
    SidebarState sidebar;
    bool sidebar_shown = true;
    bool layout_done = false;
    CollectionView collection_view;
    std::optional<HomeLists> home_lists;  // dropped with every new state and reset

    // --- lock screen ----------------------------------------------------------
    secure::SecretText passphrase;
    secure::SecretText passphrase_repeat;

    // --- command palette --------------------------------------------------------
    CommandPalette palette;

    // --- forms and dialogs --------------------------------------------------------
    FormSlot form;
    std::optional<std::pair<std::string, std::string>> output_dialog;  // title, text
    std::optional<nlohmann::json> preview;        // {"kind", "value"}
    std::optional<nlohmann::json> host_key_scan;
    std::optional<std::string> shown_approval;

    // --- remote sessions ----------------------------------------------------------
    SshSession ssh;
    VncSession vnc;
    RemoteViewState remote_view;

    // --- vault and team workspaces ---------------------------------------------
    RevealedSecret revealed;
    ClipboardGuard clipboard_guard;
    bool copy_on_reveal = false;
    ComparisonState comparison;
    bool comparison_show_changes = false;
    bool workspaces_tab = false;
    bool prepare_opens_form = false;
    bool prepare_for_inventory = false;

    // --- notes, maintenance, settings and AI grants ------------------------------
    std::optional<nlohmann::json> update_check;
    std::optional<std::string> update_error;
    DocumentationView documentation;
    MaintenanceFilter maintenance_filter;
    ListSearches list_searches;

    // --- backend (app.cpp) ----------------------------------------------------
    // Starts a new backend after a lost one and asks for "status"; a failed start
    // leaves its text on the error line.
    void reconnect();

    // --- request gate (request_gate.cpp) ------------------------------------
    // Page entry: "requestId" (a non-negative integer) in the params becomes the
    // client request id.
    void request(std::string_view method, nlohmann::json params);
    void dispatch_request(std::string_view method, nlohmann::json params,
                          std::optional<std::uint64_t> request_id = std::nullopt);
    bool can_write() const;
    std::optional<nlohmann::json> selected_server() const;
    std::string target_label(const nlohmann::json& record) const;

    // --- state application and reset (state_apply.cpp) ------------------------
    void reset_state(bool keep_form);
    // `prepared`: what the link's preparation hook built from `next` on its way in
    // (see state_preparation.hpp); a server list in it that was built from `next`
    // is installed in place of building one in the next frame.
    void apply_workspace_state(nlohmann::json next, std::any prepared = {});
    void enter_locked();
    void close_form();

    // --- event pump (event_pump.cpp, reply_handlers.cpp) -----------------------
    void drain_backend_events();

    // --- navigation (app_navigation.cpp) ------------------------------------------
    // Selects a server together with a page, clearing the directory's filters and
    // searches so that its row is visible.
    void select_server(std::string id, bool archived, Page target);
    // Shows the live session of `kind` when there is one for a known server.
    void switch_to_live_session(Page kind);
    // Leaves a live session page for the place remembered on entering it.
    void navigate_back();
    // The page shows the live session of the selected server.
    bool is_live_session_server() const;

    // --- terminal size (app_ssh_resize.cpp) ------------------------------------
    // Tells the remote terminal its new size; while a resize is unanswered the
    // newest size waits for the answer.
    void request_ssh_resize(std::uint16_t columns, std::uint16_t rows);
    // After a resize was answered: sends the size that changed meanwhile.
    void send_newest_ssh_size();

    // --- per frame (app.cpp) ---------------------------------------------------
    // The system's colour scheme; unknown means dark.
    bool system_dark() const { return services.system_dark ? services.system_dark() : true; }
    // "status" every 2 s; "activity" at most every 5 s while the user gives input.
    void send_timed_requests(const InputEvents& input);
    // After a display preference changed: resolves `dark`, installs the style at
    // the next frame's start and saves the three preferences; a failed save sets
    // the error line.
    void save_appearance();

    // --- commands (commands.cpp) ------------------------------------------------
    // Carries out a command chosen in the palette.
    void run_command_target(const CommandTarget& target);

    Instant now() const { return services.clock->now(); }

private:
    struct EventContext;
    void apply_event(BackendEvent& event);
    void apply_error(const BackendEvent& event, const EventContext& context);
    void apply_success(BackendEvent& event, const EventContext& context);
    void generic_success(const BackendEvent& event, const EventContext& context);
    void handle_session_reply(BackendEvent& event, const EventContext& context);
    void follow_up(std::string_view method);
    void start_backend();
};

}  // namespace trelvik
