/*
 * Draws a server's notes in immediate mode: the whole tab is rebuilt each frame from the server's
 * JSON and the shared documentation view state. The entry function syncs that state, draws heading
 * and filters, then passes the notes that match to the card, which draws text, attachments and
 * actions in turn. Clicks change the view state, open a form or send a named request; the JSON
 * itself is only read here. Actions that change notes are disabled without write access, while
 * reading, filtering and exporting stay available.
 */
#include "notes/documentation_tab.hpp"

#include <algorithm>
#include <string>

#include <imgui.h>

#include "app/page_context.hpp"
#include "look/dialog_parts.hpp"
#include "look/widgets.hpp"
#include "model/documentation_forms.hpp"
#include "model/json_helpers.hpp"
#include "model/notes.hpp"
#include "notes/page_parts.hpp"

namespace trelvik {

namespace {

void attachment_row(PageContext app, const trelvik::Json& attachment, std::size_t index, bool writable) {
    const std::string name = json_string(attachment, "name");
    const std::string size = attachment_size_text(attachment);
    // Button ids below repeat in every attachment row, so the scope must live until the row ends
    // to keep their clicks apart.
    RecordScope scope(attachment, index);
    WrappingRow row;
    row.next(WrappingRow::text_width(name));
    ImGui::AlignTextToFramePadding();
    strong_label(name);
    if (!size.empty()) {
        row.next(WrappingRow::text_width(size));
        weak_label(size);
    }
    row.next(WrappingRow::button_width("Exportieren"));
    if (small_button("export-attachment", "Exportieren", name + " exportieren")) {
        // The dialog yields no path when nothing is chosen, and then no request is sent. Export
        // sits outside the disabled block because it leaves the note unchanged.
        if (const auto path = app.choose_file_path({.save = true, .default_name = name}))
            app.request("export-attachment", {{"id", json_member_or_null(attachment, "id")}, {"path", *path}});
    }
    row.next(WrappingRow::button_width("Entfernen"));
    // Removal only opens a form here; no request is sent from this row.
    ImGui::BeginDisabled(!writable);
    if (small_button("remove-attachment", "Entfernen", name + " entfernen"))
        app.dialogs().open_form(attachment_removal_form(attachment));
    ImGui::EndDisabled();
}

void note_text(DocumentationView& view, const trelvik::Json& note) {
    const std::string_view text = json_str_or_empty(note, "text");
    const std::string_view preview = note_preview(text);
    // Equal lengths mean the preview cut nothing off, so the text needs no expand link. An empty
    // text draws nothing at all.
    if (preview.size() == text.size()) {
        if (!text.empty()) text_label(text);
        return;
    }
    const std::string id = json_string(note, "id");
    // The view holds one expanded id, so opening a note collapses the one open before. After a
    // click on collapse, the full text is still drawn for the rest of this frame.
    if (view.expanded_note == id) {
        if (link_button("collapse-note", "Notiz einklappen")) view.expanded_note.reset();
        // At most 240 points high; a shorter text takes only its own height.
        const ImGuiStyle& style = ImGui::GetStyle();
        // Measures at the width left beside a scrollbar. With 400 available, a 14 scrollbar and 8
        // padding, text wraps at 370. The floor of 1 matters because ImGui does not wrap at zero
        // or negative widths.
        const float wrap =
            std::max(ImGui::GetContentRegionAvail().x - style.ScrollbarSize - 2 * style.WindowPadding.x, 1.0f);
        // The end pointer is passed because a string view need not be null-terminated. A measured
        // 100 with 8 padding gives 116; a measured 500 gives 516, which is capped and scrolls.
        const float height =
            ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, wrap).y + 2 * style.WindowPadding.y;
        ImGui::BeginChild("note-text", ImVec2(0, std::min(height, 240.0f)), false);
        text_label(text);
        ImGui::EndChild();
        return;
    }
    text_label(std::string(preview) + "…");
    if (link_button("expand-note", "Vollständige Notiz lesen")) view.expanded_note = id;
}

void note_actions(PageContext app, const trelvik::Json& server, const trelvik::Json& note, bool writable) {
    ImGui::BeginDisabled(!writable);
    WrappingRow row;
    row.next(WrappingRow::button_width("Bearbeiten"));
    if (page_button("edit-note", "Bearbeiten")) app.open_note_form(note);
    row.next(WrappingRow::button_width("Anhang hinzufügen"));
    if (page_button("attach", "Anhang hinzufügen")) {
        if (const auto path = app.choose_file_path({}))
            app.request("attach", {{"serverId", json_member_or_null(server, "id")},
                                   {"note", json_member_or_null(note, "id")},
                                   {"path", *path}});
    }
    // Only the label depends on the state: both directions send the same request with the same
    // ids.
    const char* archive = is_archived(note) ? "Wiederherstellen" : "Archivieren";
    row.next(WrappingRow::button_width(archive));
    if (page_button("archive-note", archive))
        app.request("archive-note",
                    {{"serverId", json_member_or_null(server, "id")}, {"id", json_member_or_null(note, "id")}});
    ImGui::EndDisabled();
}

void note_card(PageContext app, const trelvik::Json& server, const trelvik::Json& note, bool writable) {
    ImGui::Separator();
    WrappingRow header;
    const std::string_view title = json_str_or_empty(note, "title");
    const std::string_view date = json_str_or_empty(note, "date");
    header.next(WrappingRow::text_width(title));
    strong_label(title);
    header.next(WrappingRow::text_width(date));
    weak_label(date);
    if (is_archived(note)) {
        header.next(WrappingRow::text_width("Archiviert"));
        weak_label("Archiviert");
    }
    note_text(app.views().documentation, note);
    if (const trelvik::Json* attachments = json_member(note, "attachments"); attachments && attachments->is_array())
        for (std::size_t i = 0; i < attachments->size(); ++i) attachment_row(app, (*attachments)[i], i, writable);
    note_actions(app, server, note, writable);
}

void notes_filter_bar(DocumentationView& view) {
    WrappingRow row;
    row.next(WrappingRow::text_width("Mit Anhängen") + 32);
    labelled_checkbox("Mit Anhängen", view.with_attachments);
    row.next(WrappingRow::text_width("Archiv anzeigen") + 32);
    labelled_checkbox("Archiv anzeigen", view.show_archive);
    // The search text counts as a filter too, so the reset button also appears when both boxes are
    // unticked.
    if (!view.note_search.empty() || view.with_attachments || view.show_archive) {
        row.next(WrappingRow::button_width("Filter zurücksetzen"));
        if (small_button("reset-note-filters", "Filter zurücksetzen")) {
            view.note_search.clear();
            view.with_attachments = false;
            view.show_archive = false;
        }
    }
}

}  // namespace

void documentation_search_field(const char* id, const char* hint, std::string& query) { search_field(id, hint, query); }

void documentation_tab(PageContext app, const trelvik::Json& server) {
    DocumentationView& view = app.views().documentation;
    // Must run before the view's filters or expanded note are read below.
    view.sync_server(server);
    const trelvik::Json& notes = json_member_or_null(server, "notes");
    const bool writable = app.can_write();

    WrappingRow header;
    header.next(WrappingRow::text_width("Dokumentation"));
    page_heading("Dokumentation");
    header.next(WrappingRow::button_width("Notiz hinzufügen"));
    ImGui::BeginDisabled(!writable);
    // A null note opens the form without an existing record; the edit button passes the note
    // instead.
    if (page_button("add-note", "Notiz hinzufügen")) app.open_note_form(nullptr);
    ImGui::EndDisabled();

    // Covers a missing list as well as an empty one. Returning before the PushID below keeps
    // ImGui's id stack balanced.
    if (!notes.is_array() || notes.empty()) {
        text_label("Für diesen Server sind noch keine Notizen hinterlegt.");
        return;
    }
    documentation_search_field("note-search", "Titel, Text, Datum oder Dateinamen suchen", view.note_search);
    notes_filter_bar(view);
    // Filtering after the search field and checkboxes applies this frame's input at once. The
    // result points into the server's JSON, which must stay unchanged until the loop ends.
    const std::vector<const trelvik::Json*> shown = filtered_notes(view, notes);
    const std::string server_id = json_string(server, "id");
    ImGui::PushID(server_id.c_str());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        RecordScope scope(*shown[i], i);
        note_card(app, server, *shown[i], writable);
    }
    ImGui::PopID();
    if (shown.empty()) {
        // If all three of a server's notes are archived and the archive is hidden, the hint names
        // the checkbox, even with a search text entered. One unarchived note that fails the search
        // leads to the general message.
        if (!view.show_archive && every_note_archived(notes))
            text_label("Alle Notizen sind archiviert. Mit „Archiv anzeigen“ kannst du sie durchsuchen.");
        else text_label("Keine Notiz entspricht der Suche und den gewählten Filtern.");
    }
}

}  // namespace trelvik
