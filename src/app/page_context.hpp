// What a page may do with the App: read the open store, ask the backend, open a
// form or a dialog, go somewhere, and carry out the App's operations that a page
// starts. Pages hold this in place of the App, so that what they touch of it is
// written down here, each as the intent it serves; the App's other fields (its
// link, its secrets, the store it replaces) stay out of their reach.
//
// A light handle on one App, passed by value; every App converts to it, so that
// the shell hands the App to a page's view as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/json.hpp"

#include "app/ai_grants.hpp"
#include "app/dialogs.hpp"
#include "app/live_sessions.hpp"
#include "app/look.hpp"
#include "app/navigation.hpp"
#include "app/page_views.hpp"
#include "app/team_forms.hpp"
#include "app/team_workspace.hpp"
#include "app/view_table.hpp"
#include "model/comparison_model.hpp"
#include "model/pages.hpp"
#include "model/preferences.hpp"
#include "model/server_list.hpp"
#include "model/sidebar_state.hpp"
#include "platform/file_dialogs.hpp"

namespace trelvik {

struct App;

class PageContext {
public:
    // Implicit on purpose: a page is shown with the App that draws it.
    PageContext(App& app) : app_(&app) {}  // NOLINT(google-explicit-constructor)

    // --- reading the store ------------------------------------------------------
    const trelvik::Json& state() const;
    // The backend's last "status" reply.
    const trelvik::Json& status() const;
    bool can_write() const;
    std::optional<trelvik::Json> selected_server() const;
    // A request of this method is unanswered.
    bool waiting_for(std::string_view method) const;

    // --- asking the backend -----------------------------------------------------
    // "requestId" (a non-negative integer) in the params becomes the client request id.
    void request(std::string_view method, trelvik::Json params);

    // --- the App's parts a page works with --------------------------------------
    Navigation& nav();
    PageViews& views();
    Dialogs& dialogs();
    LiveSessions& sessions();
    TeamWorkspace& team();
    const Look& look() const;
    // The pieces of the server pages that other folders draw.
    const ServerPageParts& server_parts() const;

    // --- navigation ---------------------------------------------------------------
    // Selects a server together with a page, clearing the directory's filters and
    // searches so that its row is visible.
    void select_server(std::string id, bool archived, Page target);
    // Leaves a live session page for the place remembered on entering it.
    void navigate_back();

    // --- the window -----------------------------------------------------------------
    // Draws another frame soon, also while no input comes.
    void request_repaint();
    // The user chose display preferences (see App::change_appearance).
    void change_appearance(const Preferences& chosen);
    // Tells the remote terminal its new size.
    void request_ssh_resize(std::uint16_t columns, std::uint16_t rows);

    // --- clipboard and secrets ----------------------------------------------------
    // Puts the text on the clipboard; a secret is emptied from it again later.
    void copy_to_clipboard(std::string text, bool secret);
    // The clipboard's text; none without a clipboard or text on it.
    std::optional<std::string> clipboard_text();
    // Whether the next revealed credential goes to the clipboard instead of being shown.
    void reveal_next(bool to_clipboard);

    // --- files --------------------------------------------------------------------
    std::optional<std::string> choose_file_path(const FileDialogRequest& request);
    // The passphrase form of a file the user picks first (see file_passphrase_form.hpp).
    void file_passphrase_form(std::string_view title, std::string_view action, bool save, std::string_view file_type,
                              trelvik::Json params);
    void pick_ssh_key_file(const trelvik::Json* scope);
    void export_public_key(const trelvik::Json& key);

    // --- forms of records -----------------------------------------------------------
    void open_credential_form(const trelvik::Json& preset);
    void open_note_form(const trelvik::Json& note);

    // --- the server directory -------------------------------------------------------
    SidebarFilters sidebar_filters() const;
    bool refresh_server_list(ServerList& list);
    ServerList& refreshed_server_list();

    // --- remote sessions ------------------------------------------------------------
    void open_ssh_session(const trelvik::Json& server);
    void open_vnc_page(const trelvik::Json& server);
    bool close_remote_session(Page kind);

    // --- settings -------------------------------------------------------------------
    void open_backup_form();
    void open_backup_check_form();
    void open_inventory_export();
    void start_update_check();
    void start_update_download();

    // --- AI grants ------------------------------------------------------------------
    std::vector<GrantRow> grant_rows(const trelvik::Json& server) const;
    std::vector<AuditRow> audit_rows(const trelvik::Json& server) const;
    void open_server_grant_form();
    void open_catalog_grant_form();
    void export_audit_log(const trelvik::Json& server);

    // --- workspaces -----------------------------------------------------------------
    void select_workspace(const std::string& id, bool offline);
    void prepare_team_profile(PrepareFor purpose);
    void open_team_create_form(const trelvik::Json& profile);
    void open_team_join_form(const trelvik::Json& profile);
    void open_team_remove_form(const trelvik::Json& profile_id);
    void open_team_revoke_form(const trelvik::Json& member);
    void open_team_cancel_invitation_form(const trelvik::Json& invitation);
    void open_team_invite_form();
    void open_membership_retry_form();
    void open_discard_draft_form();
    void request_comparison_page(const ComparisonList& list, std::uint64_t offset);
    void open_comparison_reader(const std::string& kind, const trelvik::Json& record, const std::string& side);
    void read_next_section();
    void read_previous_section();
    void close_comparison();
    void resolve_comparison();

protected:
    App* app_;
};

}  // namespace trelvik
