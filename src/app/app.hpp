// The application object: everything the window shows and every request the
// application sends hangs off one App, touched only on the UI thread. Beside the
// open store and the message lines it holds owned parts (connection, look,
// navigation, page views, dialogs, secrets, live sessions, team workspace), each
// with the methods that state an intent; what needs the whole store stays here.
// Its operations are split by concern over app*.cpp, request_gate.cpp,
// state_apply.cpp, event_pump.cpp, the *_replies.cpp files and commands.cpp; it draws
// nothing (the shell does).
#pragma once

#include <any>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json/json.hpp"

#include "app/app_services.hpp"
#include "app/connection.hpp"
#include "app/dialogs.hpp"
#include "app/live_sessions.hpp"
#include "app/look.hpp"
#include "app/navigation.hpp"
#include "app/page_views.hpp"
#include "app/secrets.hpp"
#include "app/state_releaser.hpp"
#include "app/team_workspace.hpp"
#include "app/view_table.hpp"
#include "link/backend_link.hpp"
#include "model/forms.hpp"
#include "model/pages.hpp"
#include "model/preferences.hpp"
#include "platform/input_events.hpp"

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

struct ReplyContext;
struct ReplyEntry;

struct App {
    explicit App(AppServices services);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    AppServices services;
    std::filesystem::path data_dir;

    // --- the open store -------------------------------------------------------
    // Replaced whole, never edited in place: the link finds the unchanged records of the
    // next state by the digests of the records this one was read from (state_texts), and
    // the records so found are moved over from this one by their identity alone. So it is
    // read here, replaced by apply_workspace_state and cleared by reset_state, and by
    // nothing else.
    const trelvik::Json& state() const { return state_; }
    // Where state() was read from; null: elsewhere.
    const std::shared_ptr<RecordTexts>& state_texts() const { return state_texts_; }
    trelvik::Json status = trelvik::Json::object();
    bool unlocked = false;

    // --- the message lines under the top bar ----------------------------------
    std::string error_message;
    std::string info_message;

    // --- owned parts ------------------------------------------------------------
    Connection conn;        // the backend, requests under way, timed requests
    Look look;              // theme, density, motion
    Navigation nav;         // page, selected server, the directory's filters
    PageViews views;        // sidebar, searches, lists the pages keep
    Dialogs dialogs;        // palette, the open form, dialogs raised by replies
    Secrets secrets;        // passphrases, the revealed secret, the clipboard guard
    LiveSessions sessions;  // the SSH and VNC sessions
    TeamWorkspace team;     // comparison and the workspaces page
    ViewTable view_table;   // the feature folders' views, handed in by the program

    // --- backend (app.cpp) ----------------------------------------------------
    // Starts a new backend after a lost one and asks for "status"; a failed start
    // leaves its text on the error line.
    void reconnect();

    // --- request gate (request_gate.cpp) ------------------------------------
    // Page entry: "requestId" (a non-negative integer) in the params becomes the
    // client request id.
    void request(std::string_view method, trelvik::Json params);
    void dispatch_request(std::string_view method, trelvik::Json params,
                          std::optional<std::uint64_t> request_id = std::nullopt);
    bool can_write() const;
    std::optional<trelvik::Json> selected_server() const;
    std::string target_label(const trelvik::Json& record) const;

    // --- state application and reset (state_apply.cpp) ------------------------
    void reset_state(bool keep_form);
    // `prepared`: what the link's preparation hook built from `next` on its way in
    // (see state_preparation.hpp); a server list in it that was built from `next`
    // is installed in place of building one in the next frame. `texts`: where the
    // link read `next` from; the records it found unchanged are taken from the replaced
    // state, and these texts go to the link in place of the replaced ones.
    void apply_workspace_state(trelvik::Json next, std::any prepared = {}, std::shared_ptr<RecordTexts> texts = {});
    void enter_locked();

    // --- event pump (event_pump.cpp; each method's reply: reply_table.cpp) -------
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
    // The user chose display preferences: takes them over, resolves `dark`,
    // installs the style at the next frame's start and saves the three
    // preferences; a failed save sets the error line.
    void change_appearance(const Preferences& chosen);

    // --- commands (commands.cpp) ------------------------------------------------
    // Carries out a command chosen in the palette.
    void run_command_target(const CommandTarget& target);

    Instant now() const { return services.clock->now(); }

private:
    void apply_event(BackendEvent& event);
    void apply_error(const BackendEvent& event, const ReplyEntry* entry, const ReplyContext& context);
    void start_backend();

    trelvik::Json state_ = trelvik::Json::object();
    std::shared_ptr<RecordTexts> state_texts_;
    StateReleaser releaser_;  // frees replaced states; goes first, its pending ones freed
};

}  // namespace trelvik
