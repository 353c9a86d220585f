// What the window's own widgets (the bars, the lock screen, the dialogs, the
// palette, the page area) may do with the App beyond what a page does: lock,
// open the palette, start a lost backend again, the lock card's passphrases and
// decisions, the live session tabs and the texts of an AI approval. Like
// PageContext, each is written down as the intent it serves; the frame loop alone
// holds the App itself.
//
// A light handle on one App, passed by value; it is a PageContext too, so that
// the page area hands it on to a page's view as it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/json/json.hpp"

#include "app/lock_card_model.hpp"
#include "app/page_context.hpp"
#include "app/status_bar_model.hpp"
#include "app/view_table.hpp"
#include "lib/secure/secret_text.hpp"
#include "model/pages.hpp"

namespace trelvik {

class ShellContext : public PageContext {
public:
    // Implicit on purpose: the frame draws its widgets with the App it runs.
    ShellContext(App& app) : PageContext(app) {}  // NOLINT(google-explicit-constructor)

    // --- the window's state -------------------------------------------------------
    // A switch of store is under way; the page area waits for it.
    bool workspace_switching() const;
    // The error line (empty: none).
    const std::string& error_message() const;
    // The folders' views the page area shows.
    const ViewTable& view_table() const;

    // --- the window's actions -----------------------------------------------------
    // Locks the store at once.
    void lock();
    void open_command_palette();
    // Starts a new backend after a lost one.
    void reconnect();

    // --- the lock card (see lock_card_model.hpp) ------------------------------------
    LockFace lock_face() const;
    bool lock_busy() const;
    bool lock_can_submit() const;
    // True when the "unlock" request went out.
    bool submit_lock_card(bool exists);
    secure::SecretText& passphrase();
    secure::SecretText& passphrase_repeat();

    // --- the live session tabs (see status_bar_model.hpp) ---------------------------
    // The page shows the live session of the selected server.
    bool is_live_session_server() const;
    BackTab back_tab(bool live) const;
    std::vector<SessionChip> session_chips() const;
    void switch_to_live_session(Page kind);

    // --- an AI client's request -----------------------------------------------------
    // The server a record belongs to by name, or the inventory as a whole.
    std::string target_label(const trelvik::Json& record) const;
    // The wall clock, against which an approval's validity runs out.
    std::int64_t unix_seconds() const;
    // The request's whole text once fetched, else the part "status" lists (and the
    // rest is asked for).
    std::string approval_content(const trelvik::Json& approval);
};

}  // namespace trelvik
