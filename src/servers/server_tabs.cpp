/*
 * Draws a server's overview, connections and history, and the screen shown when no server is
 * selected, anew on each ImGui frame. The three tabs hold the selected record in a local optional
 * and pass references into it to the helpers, so those references must not outlive the page call.
 * Some helpers first ask app.server_parts() for a drawing function and use their own plain version
 * when none is set. Clicks change no record here: they go to navigation, to another view, or to a
 * form or session opened through the app.
 */
#include <algorithm>
#include <string>

#include <imgui.h>

#include "app/page_context.hpp"
#include "look/access_record.hpp"
#include "look/dialog_parts.hpp"
#include "look/spinner.hpp"
#include "look/theme.hpp"
#include "look/widgets.hpp"
#include "model/address.hpp"
#include "model/home_lists.hpp"
#include "model/json_helpers.hpp"
#include "model/notes.hpp"
#include "model/reminders.hpp"
#include "model/server_form.hpp"
#include "model/server_page_texts.hpp"
#include "model/vnc_profile.hpp"
#include "platform/access_tree.hpp"
#include "servers/page_parts.hpp"
#include "servers/server_pages.hpp"

namespace trelvik {

namespace {

constexpr Rgb kWarningLight{0x8A, 0x45, 0x00}, kWarningDark{0xFA, 0xBC, 0x6F};

void weak_label(std::string_view text) { muted_label(text); }

// The SSH summary as far as the page itself can tell it, until the program
// hands in the full card.
void ssh_access_summary(PageContext app, const trelvik::Json& server, bool details) {
    // A card that has been set replaces the whole summary; `details` matters to that card alone,
    // since the fallback prints the same single line either way.
    if (const auto card = app.server_parts().ssh_access_card) {
        card(app, server, details);
        return;
    }
    // The texts are indexed by the value of ssh_readiness, so their order must follow its steps.
    // Anything above 3 is clamped to the last text, which keeps the index inside the four entries.
    static constexpr const char* kStates[] = {"Kein SSH-Benutzer eingetragen.", "Kein nutzbarer privater Schlüssel.",
                                              "Hostschlüssel noch nicht bestätigt.", "Bereit für SSH."};
    text_label(kStates[std::min<std::uint8_t>(ssh_readiness(app.state(), server), 3)]);
}

// The replacement drawer is called even for an empty list and gets no width; the empty check and
// the width serve the fallback table alone.
void credential_rows(PageContext app, const std::vector<trelvik::Json>& credentials, float width) {
    if (const auto rows = app.server_parts().credential_preview_rows) {
        rows(app, credentials);
        return;
    }
    if (credentials.empty()) return;
    // The server id is part of the table id, so ImGui keeps separate table state for each server.
    const std::string id = "credential-preview" + app.nav().selected_server_id();
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6, 2));
    if (ImGui::BeginTable(id.c_str(), 2, ImGuiTableFlags_SizingStretchSame, ImVec2(width, 0))) {
        for (const trelvik::Json& credential : credentials) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            text_label(json_string(credential, "name"));
            ImGui::TableNextColumn();
            muted_label(json_string(credential, "username"));
        }
        // EndTable may run only when BeginTable returned true, while the style pop below has to
        // run either way to match its push.
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

void reminder_row(PageContext app, const trelvik::Json& reminder, const std::string& today) {
    if (const auto draw = app.server_parts().overview_reminder_row) {
        draw(app, reminder, today);
        return;
    }
    // Each piece announces its width to the row before it is drawn, so that the row can decide
    // where the piece goes. A new piece needs the same pair of calls in the same order.
    WrapRow row;
    const std::string title = json_string(reminder, "title");
    row.item(ImGui::CalcTextSize(title.c_str()).x);
    text_label(title, false);
    const std::string date = display_date(json_str_or_empty(reminder, "due"));
    if (!date.empty()) {
        row.item(ImGui::CalcTextSize(date.c_str()).x);
        muted_label(date, false);
    }
    const ReminderStatus status = reminder_status(reminder, today);
    // Any other status gets no badge, just the title, the date if there is one, and the owner.
    if (status == ReminderStatus::Overdue || status == ReminderStatus::Today) {
        const char* badge = status == ReminderStatus::Overdue ? "Überfällig" : "Heute";
        row.item(ImGui::CalcTextSize(badge).x);
        coloured_label(badge, pick(kWarningLight, kWarningDark), false);
    }
    const std::string owner = "Verantwortlich: " + json_string(reminder, "owner");
    row.item(ImGui::CalcTextSize(owner.c_str()).x);
    muted_label(owner, false);
}

void server_facts(Navigation& nav, const trelvik::Json& server) {
    const auto rows = server_fact_rows(server);
    const std::string purpose = json_string(server, "purpose");
    // Leaving before the heading keeps an empty section, and its trailing gap, off the page.
    if (purpose.empty() && rows.empty()) return;
    section_heading("Serverdaten");
    if (!purpose.empty()) text_label(purpose);
    const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    // The label column takes 30 percent of the width, held between 103 and 135: a width of 400
    // gives 120, a width of 740 gives 135.
    const float c = std::clamp(0.3f * w, 103.0f, 135.0f);
    // What remains for the values after the label column and a gap of 12. When this is the smaller
    // number it becomes the label width instead: at a width of 150, c is 103 and b is 35, so the
    // labels get 35.
    const float b = std::max(w - c - 12, 1.0f);
    const std::string id = "facts" + nav.selected_server_id();
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6, 2));
    // The row check comes first so that a server with a purpose but no facts shows its text
    // without opening a table.
    if (!rows.empty() && ImGui::BeginTable(id.c_str(), 2, ImGuiTableFlags_SizingFixedFit, ImVec2(w, 0))) {
        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, std::min(c, b));
        ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
        for (const auto& [label, value] : rows) {
            ImGui::TableNextRow(0, ImGui::GetTextLineHeight() + 2);
            ImGui::TableNextColumn();
            muted_label(label);
            ImGui::TableNextColumn();
            text_label(value);
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(0, 16));
}

void credentials_card(PageContext app, const trelvik::Json& server) {
    // The card frame sets the item width to its inner width.
    const float w = std::max(ImGui::CalcItemWidth(), 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 5));
    section_heading("Zugänge");
    const std::string protocol = json_string(server, "protocol");
    if (protocol == "SSH") {
        ssh_access_summary(app, server, false);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // A line on the draw list takes up no layout space, so the Dummy below moves the cursor
        // past it and the count link does not start on top of it.
        ImGui::GetWindowDrawList()->AddLine(at, ImVec2(at.x + w, at.y), ImGui::GetColorU32(ImGuiCol_Separator));
        ImGui::Dummy(ImVec2(w, 1));
    } else if (!protocol.empty()) {
        text_label("Dokumentierter Zugang über " + protocol);
    } else {
        weak_label("Kein Zugangsprotokoll eingetragen.");
    }
    const std::vector<trelvik::Json> credentials = server_credentials(app.state(), server);
    // The count comes from the same list that is drawn below it, and the link is there even when
    // that list is empty.
    if (page_link("credential-count", credential_count_text(credentials.size()))) app.nav().open(Page::Credentials);
    credential_rows(app, credentials, w);
    ImGui::PopStyleVar();
}

void overview_cards(PageContext app, const trelvik::Json& server) {
    const bool writable = app.can_write();
    section_heading("Dokumentation");
    const trelvik::Json& notes = json_member_or_null(server, "notes");
    // The branches run from a newest note, through notes that exist but yield no newest one, to no
    // notes at all, where write permission decides between a plain message and a link to add the
    // first.
    if (const trelvik::Json* newest = newest_note(server)) {
        const trelvik::Json& note = *newest;
        if (page_link("newest-note", json_string(note, "title"), "Notiz in der Dokumentation öffnen")) {
            // The documentation view is told which note to show before navigation switches to it;
            // the archive link below does the same with a null note.
            app.views().documentation.open_note(server, &note);
            app.nav().open(Page::Documentation);
        }
        const std::string date = json_string(note, "date");
        if (!date.empty()) {
            ImGui::PushFont(text_style_font(TextStyle::Small));
            muted_label(display_date(date));
            ImGui::PopFont();
        }
        const std::string text = json_string(note, "text");
        const std::string preview(note_preview(text));
        // A preview as long as the text is complete and stays as it is; a shorter one, say 200 of
        // 500 bytes, gets an ellipsis.
        if (!preview.empty()) text_label(preview.size() == text.size() ? preview : preview + "…");
    } else if (notes.is_array() && !notes.empty()) {
        weak_label("Alle Notizen dieses Servers sind archiviert.");
        if (page_link("note-archive", "Notizarchiv öffnen")) {
            app.views().documentation.open_note(server, nullptr);
            app.nav().open(Page::Documentation);
        }
        if (writable && page_link("add-note", "Notiz hinzufügen")) app.open_note_form(nullptr);
    } else if (!writable) {
        // The link in the next condition is drawn by evaluating it, so this read-only case has to
        // be tested first or a reader without write permission would see the link.
        weak_label("Noch keine Dokumentation zu diesem Server.");
    } else if (page_link("add-note", "Erste Notiz hinzufügen")) {
        app.open_note_form(nullptr);
    }

    std::vector<const trelvik::Json*> open = open_reminders(json_member_or_null(server, "reminders"));
    // Without open reminders the heading and the maintenance link are left out too, so nothing may
    // be added below that should show regardless.
    if (open.empty()) return;
    // Pointers are sorted, not records, and the stable sort leaves reminders that compare equal in
    // the order open_reminders gave them.
    std::stable_sort(open.begin(), open.end(),
                     [](const trelvik::Json* a, const trelvik::Json* b) { return reminder_order(*a, *b) < 0; });
    ImGui::Dummy(ImVec2(0, 20));
    strong_label("Offene Termine");
    const std::string today = json_string(app.status(), "today");
    // At most three rows are drawn: with five open reminders the first three in sorted order
    // appear, and the link below leads to the maintenance page.
    for (std::size_t i = 0; i < open.size() && i < 3; ++i) {
        // The index keeps ImGui ids apart when two reminders carry the same title.
        ImGui::PushID(static_cast<int>(i));
        reminder_row(app, *open[i], today);
        ImGui::PopID();
    }
    if (page_link("open-maintenance", "Wartung öffnen")) app.nav().open(Page::Maintenance);
}

constexpr Rgb kCardLight{0xF3, 0xF6, 0xF9}, kCardDark{0x1C, 0x27, 0x33};
constexpr Rgb kConnFillLight{0xFF, 0xFF, 0xFF}, kConnFillDark{0x22, 0x2F, 0x3C};
constexpr Rgb kConnStrokeLight{0xD3, 0xDD, 0xE5}, kConnStrokeDark{0x3C, 0x4C, 0x5C};

void place_history(const trelvik::Json& entry) {
    const std::string date = json_string(entry, "date");
    const std::string text = json_string(entry, "text");
    // Grouping makes date and text count as one item for the layout that follows. The date is
    // printed as stored, without display_date.
    ImGui::BeginGroup();
    muted_label(date, false);
    ImGui::SameLine();
    text_label(text);
    ImGui::EndGroup();
}

}  // namespace

void overview_page(PageContext app) {
    const std::optional<trelvik::Json> selected = app.selected_server();
    if (!selected) return;
    const trelvik::Json& server = *selected;
    ImGui::Dummy(ImVec2(0, 6));
    const float width = ImGui::GetContentRegionAvail().x;
    // From 740 up, facts and notes share one column and the access card has the other. Below that
    // the card moves between the facts and the notes, so both branches must be kept in step when a
    // section is added.
    if (width >= 740) {
        two_columns(
            "overview-columns", 0, 28,
            [&] {
                server_facts(app.nav(), server);
                overview_cards(app, server);
            },
            [&] {
                FramedBox frame(ImVec2(14, 14), 0, BoxLook{pick(kCardLight, kCardDark), std::nullopt, 8.0f});
                credentials_card(app, server);
            });
    } else {
        server_facts(app.nav(), server);
        {
            // The inner scope ends the frame before the Dummy, so the gap falls outside the card.
            // credentials_card must run while the frame is alive, as it reads its width from it.
            FramedBox frame(ImVec2(14, 14), 0, BoxLook{pick(kCardLight, kCardDark), std::nullopt, 8.0f});
            credentials_card(app, server);
        }
        ImGui::Dummy(ImVec2(0, 16));
        overview_cards(app, server);
    }
}

void connections_page(PageContext app) {
    const std::optional<trelvik::Json> selected = app.selected_server();
    if (!selected) return;
    const trelvik::Json& server = *selected;
    const std::string protocol = json_string(server, "protocol");
    const bool archived = is_archived(server);
    section_heading("Verbindungen einrichten");
    {
        FramedBox frame(ImVec2(20, 20), 0,
                        BoxLook{pick(kConnFillLight, kConnFillDark), pick(kConnStrokeLight, kConnStrokeDark), 8.0f});
        // An item of no height but full inner width, so the content spans the box even when the
        // texts are short.
        ImGui::Dummy(ImVec2(frame.inner_width(), 0));
        section_heading((protocol + "-Zugang").c_str());
        ImGui::PushFont(text_style_font(TextStyle::Monospace));
        text_label(server_address_text(server));
        ImGui::PopFont();
        const std::string network = json_string(server, "network");
        if (!network.empty()) text_label(network);
        if (protocol == "SSH") ssh_access_summary(app, server, true);
    }
    ImGui::Dummy(ImVec2(0, 16));
    WrapRow row;
    if (protocol == "SSH" && !archived) {
        row.item(WrapRow::button_width("SSH-Terminal öffnen"));
        if (recorded_button("SSH-Terminal öffnen")) app.open_ssh_session(server);
    }
    // An archived server loses both buttons that open a session; editing its VNC profile stays on
    // offer, subject to write permission.
    if (!archived) {
        row.item(WrapRow::button_width("VNC öffnen"));
        // ImGui hides what follows "##" but counts it in the id, which is why the width above is
        // measured from the visible words alone.
        if (recorded_button("VNC öffnen##connections")) {
            app.nav().enter_live_session(Page::VncViewer);
        }
    }
    row.item(WrapRow::button_width("VNC-Profil bearbeiten"));
    if (recorded_button("VNC-Profil bearbeiten", app.can_write()))
        app.dialogs().open_form(vnc_profile_form(server, app.state()));
    text_label(vnc_profile_line(server));
}

void history_page(PageContext app) {
    const std::optional<trelvik::Json> selected = app.selected_server();
    if (!selected) return;
    // The span refers to entries inside `selected`, so that optional has to stay alive through the
    // loop.
    const std::span<const trelvik::Json> history = json_array(*selected, "history");
    ImGui::Dummy(ImVec2(0, 6));
    // Newest first: the backend appends.
    for (std::size_t n = history.size(); n-- > 0;) {
        // The id is the entry's array position, so entries already there keep theirs when a new
        // one is appended.
        ImGui::PushID(static_cast<int>(n));
        place_history(history[n]);
        ImGui::PopID();
    }
}

void server_placeholder(PageContext app) {
    const trelvik::Json& servers = json_member_or_null(app.state(), "servers");
    // A list that is not an array counts as still loading, which keeps it distinct from an empty
    // array, handled further down as a store without servers.
    if (!servers.is_array()) {
        spinner();
        ImGui::SameLine();
        text_label("Server werden geladen …");
        return;
    }
    ImGui::Dummy(ImVec2(0, 6));
    if (!servers.empty()) {
        // all_of is true for an empty range, so this relies on the check above. The result picks
        // both the wording and whether the list or the archive is opened.
        const bool all_archived =
            std::all_of(servers.begin(), servers.end(), [](const trelvik::Json& s) { return is_archived(s); });
        section_heading(all_archived ? "Alle Server sind archiviert" : "Server auswählen");
        ImGui::Dummy(ImVec2(0, 4));
        if (primary_button(all_archived ? "Archiv öffnen" : "Serverliste öffnen"))
            open_server_list(app.nav(), app.views(), all_archived);
        return;
    }
    if (app.can_write()) {
        section_heading("Dein erster Server");
        text_label("Lege einen Server an oder übernimm die Daten aus einem verschlüsselten Serverpaket.");
        ImGui::Dummy(ImVec2(0, 10));
        WrapRow row;
        row.item(WrapRow::button_width("Server hinzufügen"));
        if (primary_button("Server hinzufügen")) app.dialogs().open_form(server_form(nullptr, app.state()));
        row.item(WrapRow::button_width("Serverpaket importieren"));
        if (recorded_button("Serverpaket importieren"))
            app.file_passphrase_form("Serverpaket importieren", "preview-import", false, "qvserver",
                                     trelvik::Json::object());
        const trelvik::Json& templates = json_member_or_null(app.state(), "templates");
        if (templates.is_array() && !templates.empty()) {
            // This is a text link beside framed buttons, hence the bare text width here and the
            // alignment call below, which lowers it to the buttons' baseline.
            row.item(ImGui::CalcTextSize("Vorlage verwenden").x);
            ImGui::AlignTextToFramePadding();
            if (page_link("use-template", "Vorlage verwenden")) app.nav().open(Page::Templates);
        }
        return;
    }
    section_heading("Dieser Bestand enthält keine Server");
    text_label("Mit Schreibrechten lassen sich hier Server hinzufügen oder importieren.");
    if (page_link("open-workspaces", "Arbeitsbereiche öffnen")) app.nav().open(Page::Workspaces);
}

}  // namespace trelvik
