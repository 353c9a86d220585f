// App-Info: the edition and version, the update check and download, the maker
// and the store's data directory.
#include <cstdlib>
#include <string>

#include <imgui.h>

#include "app/page_context.hpp"
#include "look/branding.hpp"
#include "look/dialog_parts.hpp"
#include "look/spinner.hpp"
#include "look/widgets.hpp"
#include "model/json_helpers.hpp"
#include "model/settings_view.hpp"
#include "settings/settings_page.hpp"
#include "settings/settings_widgets.hpp"
#include "settings/web_link.hpp"

namespace trelvik {

using namespace settings_ui;

namespace {

// Where the maker lives.
constexpr const char* kMakerSite = "https://yondrell-labs.example/";
// The visible link text; the address that is opened is the constant above, so a change of domain
// has to be made in both.
constexpr const char* kMakerDomain = "yondrell-labs.example";

void update_progress_text(const std::string& text) {
    spinner();
    ImGui::SameLine();
    plain_label(text);
}

// The feed the backend checks: the build's, unless a build for tests hands the
// backend another through the environment it inherits from us.
std::string update_feed_address() {
#ifdef TRELVIK_TEST_HOOKS
    if (const char* feed = std::getenv("TRELVIK_UPDATE_FEED")) return feed;
#endif
    // The macro must come from the build as a string; without it this does not compile.
    return TRELVIK_UPDATE_FEED_URL;
}

// Handed to publisher_card as a callback, so it draws wherever the card calls it.
void publisher_block() {
    weak_label("Entwickelt von");
    strong_label("Yondrell Labs");
    if (settings_link("publisher-site", kMakerDomain)) open_web_address(kMakerSite);
}

}  // namespace

void app_info_section(PageContext app) {
    brand_block(app.look().brand());
    plain_label("Native Desktop-Ausgabe · Version 1.1.0");
    vertical_gap(8);
    section_heading("Updates");
    weak_label(update_channel_text(update_feed_address()));

    // Both flags are read afresh on each frame from the pending request names, so these strings
    // must match the names under which the requests are started.
    const bool checking = app.waiting_for("check-update");
    const bool downloading = app.waiting_for("download-update");
    const UpdateView view = update_view(app.views().update_check, app.views().update_error, checking, downloading);
    ImGui::BeginDisabled(!view.check_enabled);
    // The click is kept and acted on after EndDisabled, so the start call runs outside the
    // disabled scope and the Begin and End calls stay paired. The download button follows the same
    // pattern.
    const bool check = plain_button("Nach Updates suchen");
    ImGui::EndDisabled();
    if (check) app.start_update_check();
    if (view.progress) update_progress_text(*view.progress);
    if (view.error) error_label(*view.error);
    // Progress and error are drawn above this exit, so they show even before a check has given a
    // result; the version heading, notes and download button need one.
    if (!view.has_result) return;
    if (view.available) {
        strong_label(view.heading);
        if (!view.notes.empty()) plain_label(view.notes);
        small_label("Der Download wird vor dem Speichern geprüft. Schließe die App vor der Installation.");
        ImGui::BeginDisabled(!view.download_enabled);
        const bool download = plain_button("Update-Paket herunterladen");
        ImGui::EndDisabled();
        if (download) app.start_update_download();
    } else {
        plain_label(view.message);
    }
}

void data_directory_section(PageContext app) {
    publisher_card(app.look().brand(), publisher_block);
    vertical_gap(12);
    weak_label("Datenverzeichnis");
    // Shows the directory from the backend's status, not a path worked out here.
    mono_label(json_string(json_member_or_null(app.status(), "workspace"), "directory"));
}

}  // namespace trelvik
