// The two screens of an open comparison: the paged lists of changed entries and
// conflicting fields with the decisions, and the reader of one long value.
#include <algorithm>

#include "app/page_context.hpp"
#include "look/access_record.hpp"
#include "look/dialog_parts.hpp"
#include "look/spinner.hpp"
#include "look/widgets.hpp"
#include "model/comparison_model.hpp"
#include "model/json_helpers.hpp"
#include "platform/access_tree.hpp"
#include "workspaces/workspace_widgets.hpp"
#include "workspaces/workspaces_page.hpp"

namespace trelvik {

namespace {

constexpr Rgb kSideLabelLight{0x4D, 0x61, 0x74};
constexpr Rgb kSideLabelDark{0xAA, 0xBA, 0xCA};

void push_text_id(std::string_view text) { ImGui::PushID(text.data(), text.data() + text.size()); }

// Draws a side's caption in the colour for the light or dark look. It records no access node,
// because value_cell puts the side's name into the node of the value.
void side_label(const Look& look, std::string_view side) {
    const std::string_view label = comparison_side_label(side);
    ImGui::PushFont(text_style_font(TextStyle::Small));
    ImGui::PushStyleColor(ImGuiCol_Text, (look.dark() ? kSideLabelDark : kSideLabelLight).vec4());
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

bool side_truncated(const trelvik::Json& record, std::string_view side) {
    return json_flag(json_member_or_null(json_member_or_null(record, "valueInfo"), side), "truncated");
}

// One side's value; true when its "Vollständig lesen" was clicked.
bool value_cell(const trelvik::Json& record, std::string_view kind, std::string_view side) {
    const std::string text = comparison_value_text(json_member(record, side));
    // A wrap position of 0 wraps at the right edge of the window or of the current table column,
    // so the same call serves the three columns and the stacked layouts.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    // The access tree names the side with its value, so that the three values of
    // one field can be told apart without the layout.
    access_node("value-" + std::string(kind) + "-" + json_string(record, "key") + "-" + std::string(side), "text",
                std::string(comparison_side_label(side)), text, true, std::nullopt, item_rect());
    if (!side_truncated(record, side)) return false;
    weak_text("Vorschau gekürzt");
    const std::string key = "read-" + std::string(kind) + "-" + json_string(record, "key") + "-" + std::string(side);
    return action_button(key, "Vollständig lesen");
}

// The three sides of one record; the side whose "Vollständig lesen" was clicked.
std::optional<std::string_view> value_card(const Look& look, const trelvik::Json& record, std::string_view kind) {
    // Stays empty unless a reading button is hit. The loops run on after a hit, because returning
    // from inside them would leave PopID and EndTable uncalled.
    std::optional<std::string_view> chosen;
    FramedBox box(ImVec2(12, 8));
    const float width = std::max(box.inner_width(), 1.0f);
    // The inner width picks one of three layouts: from 850 on three equal columns, about 283 each
    // before cell padding; from 440 up to 850 the caption stands left of its value; below 440 it
    // stands above it.
    if (width >= 850) {
        if (ImGui::BeginTable("sides", 3, ImGuiTableFlags_SizingStretchSame, ImVec2(width, 0))) {
            for (std::string_view side : kComparisonSides) {
                ImGui::TableNextColumn();
                push_text_id(side);
                side_label(look, side);
                if (value_cell(record, kind, side)) chosen = side;
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
        return chosen;
    }
    for (std::string_view side : kComparisonSides) {
        push_text_id(side);
        if (width >= 440) {
            // The caption is drawn first, then the cursor goes back to the same spot and an
            // invisible item of 160 by 20 takes its place in the layout. SameLine therefore
            // continues after 160 whatever the caption's width, and the values line up.
            const ImVec2 at = ImGui::GetCursorPos();
            side_label(look, side);
            ImGui::SetCursorPos(at);
            ImGui::Dummy(ImVec2(160, 20));
            ImGui::SameLine();
            // The group makes its start the left edge for what follows, so the preview note and
            // the button land under the value and not under the caption.
            ImGui::BeginGroup();
            if (value_cell(record, kind, side)) chosen = side;
            ImGui::EndGroup();
        } else {
            side_label(look, side);
            if (value_cell(record, kind, side)) chosen = side;
        }
        ImGui::PopID();
    }
    return chosen;
}

void conflict_choice(TeamWorkspace& team, const std::string& key) {
    std::string& choice = team.comparison.choices[key];  // shown once: undecided until chosen
    // A copy from before the buttons, so both buttons and both access nodes show the state the
    // frame began with. If that is "mine" and the other button is clicked, this frame still marks
    // "mine" and the next one marks "theirs".
    const std::string shown = choice;
    ImGui::AlignTextToFramePadding();
    // The same two labels appear in each conflict card; the scope that comparison_lists pushes for
    // the record's key keeps their ImGui ids apart.
    if (ImGui::RadioButton("Meinen Wert übernehmen", shown == "mine")) choice = "mine";
    access_node("mine-" + key, "radio", "Meinen Wert übernehmen", {}, item_enabled(), shown == "mine", item_rect());
    ImGui::SameLine();
    if (ImGui::RadioButton("Gemeinsamen Wert übernehmen", shown == "theirs")) choice = "theirs";
    access_node("theirs-" + key, "radio", "Gemeinsamen Wert übernehmen", {}, item_enabled(), shown == "theirs",
                item_rect());
}

std::optional<std::string_view> conflict_card(PageContext app, const trelvik::Json& conflict) {
    ImGui::Dummy(ImVec2(0, 4));
    const std::string heading =
        json_string(conflict, "title") + " · " + comparison_field_label(json_str_or_empty(conflict, "field"));
    ImGui::PushFont(text_style_font(TextStyle::Button));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(heading.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopFont();
    access_node("conflict-" + json_string(conflict, "key"), "text", heading, {}, true, std::nullopt, item_rect());
    if (json_flag(conflict, "hidden")) weak_text("Geheimer Inhalt bleibt verborgen.");
    const std::optional<std::string_view> side = value_card(app.look(), conflict, "conflict");
    conflict_choice(app.team(), json_string(conflict, "key"));
    return side;
}

// The offset the user asked for, if any.
std::optional<std::uint64_t> comparison_pager(bool page_loading, const ComparisonList& list) {
    if (!list.pager_shown()) return std::nullopt;
    WrapRow row;
    const std::string text = list.pager_text();
    ImGui::AlignTextToFramePadding();
    row.place_text(text, TextStyle::Button);
    strong_text(text);
    std::optional<std::uint64_t> target;
    // Blocks both buttons while a page is on its way. Disabled scopes add up in ImGui: an inner
    // BeginDisabled(false) doesn't bring a button back, so has_previous and has_next can just
    // narrow this further.
    ImGui::BeginDisabled(page_loading);
    const std::string key(list.array_key);
    row.place_button("Vorige Seite");
    ImGui::BeginDisabled(!list.has_previous());
    if (action_button(key + "-previous", "Vorige Seite")) target = list.previous_offset();
    ImGui::EndDisabled();
    row.place_button("Weitere Seite");
    ImGui::BeginDisabled(!list.has_next());
    if (action_button(key + "-next", "Weitere Seite")) target = list.next_offset();
    ImGui::EndDisabled();
    ImGui::EndDisabled();
    return target;
}

// Opens the reader after the list is drawn, so that no row changes the
// comparison while it is still being read.
struct ReaderRequest {
    std::string kind;
    trelvik::Json record;
    std::string side;
};

// Draws one page of entries or conflicts, as list.entries says, and puts a clicked side into
// `open` without acting on it. It runs inside the scrolling child, so storage, cursor and
// visibility test refer to that child.
void comparison_lists(PageContext app, const trelvik::Json& comparison, const ComparisonList& list,
                      std::optional<ReaderRequest>& open) {
    const trelvik::Json& rows = json_member_or_null(comparison, list.array_key);
    if (!rows.is_array()) return;
    // This storage belongs to the current window. comparison_view names the child after
    // comparison, list and offset, so a height measured on one page isn't used on another.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    for (const trelvik::Json& record : rows) {
        const std::string key = json_string(record, "key");
        push_text_id(key);
        // A card that lay outside the scroll area in the last frame and still
        // would only takes its measured room: long values are not laid out for
        // nothing. Its choice still enters the map as undecided.
        const ImGuiID height_key = ImGui::GetID("card-height");
        // -1 stands for a card not yet measured: it fails the test for known > 0, so the card is
        // drawn in full and gets its height.
        const float known = storage->GetFloat(height_key, -1.0f);
        const ImVec2 top = ImGui::GetCursorScreenPos();
        if (known > 0 && !ImGui::IsRectVisible(top, ImVec2(top.x + 1, top.y + known))) {
            if (!list.entries) app.team().comparison.choices.try_emplace(key);
            // The stored height runs to the next cursor position and so contains the spacing ImGui
            // adds after an item. With 120 stored and a spacing of 4 the Dummy is 116 high and the
            // cursor moves on by 120; without the subtraction each skipped card would add 4 to the
            // list.
            ImGui::Dummy(ImVec2(1, known - ImGui::GetStyle().ItemSpacing.y));
            ImGui::PopID();
            continue;
        }
        std::optional<std::string_view> side;
        if (list.entries) {
            const std::string heading = std::string(collection_label(json_str_or_empty(record, "collection"))) + ": " +
                                        json_string(record, "title");
            // ImGui hides the part from ## on but counts it in the id. The open state is kept
            // under that id within the record's scope, so entries with equal titles open
            // separately.
            const bool opened = ImGui::CollapsingHeader((heading + "##entry").c_str());
            access_node("entry-" + key, "button", heading, {}, true, opened, item_rect());
            if (opened) side = value_card(app.look(), record, "entry");
        } else {
            side = conflict_card(app, record);
        }
        if (side) open = ReaderRequest{list.entries ? "entry" : "conflict", record, std::string(*side)};
        // Measured again in each frame that draws the card, so opening an entry or resizing the
        // window corrects the height. A skipped card keeps its last value until it comes into
        // view.
        storage->SetFloat(height_key, ImGui::GetCursorScreenPos().y - top.y);
        ImGui::PopID();
    }
}

void resolve_footer(PageContext app, std::uint64_t total, std::size_t decided, bool enabled) {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::Separator();
    RightToLeftRow row;
    const char* submit = "Geprüfte Änderungen übernehmen";
    row.place(row.button_width(submit));
    bool clicked = false;
    ImGui::BeginDisabled(!enabled);
    clicked = primary_button(submit);
    ImGui::EndDisabled();
    if (total != 0) {
        const std::string count = std::to_string(decided) + " von " + std::to_string(total) + " entschieden";
        row.place(ImGui::CalcTextSize(count.c_str()).x);
        ImGui::AlignTextToFramePadding();
        text_label(count, false);
    }
    if (clicked) app.resolve_comparison();
}

}  // namespace

// Needs a comparison to be present, as it is dereferenced at once; workspaces_page checks that
// before the call. Clicks that leave, turn the page or open the reader are collected while drawing
// and carried out at the end.
void comparison_view(PageContext app) {
    // Nothing changes the comparison until the view is drawn.
    const trelvik::Json& comparison = *app.team().comparison.comparison;
    bool close = false;
    {
        WrapRow row;
        row.place_text("Änderungen vergleichen", TextStyle::Heading);
        page_heading("Änderungen vergleichen");
        row.place_button("Vergleich aktualisieren");
        if (frameless_button("Vergleich aktualisieren")) app.request("team-compare", trelvik::Json::object());
        row.place_text("Zurück zu Arbeitsbereichen");
        close = link_button("Zurück zu Arbeitsbereichen");
    }
    weak_text(
        "Änderungen an verschiedenen Feldern werden zusammengeführt. Bei einem Widerspruch wählst du die gewünschte "
        "Fassung.",
        true);
    const std::uint64_t total = conflicts_total(comparison);
    const ComparisonList list = comparison_list(comparison, app.team().changed_entries_shown());
    {
        WrapRow row;
        row.place_button("Geänderte Einträge");
        if (tab_button(list.entries, "Geänderte Einträge")) app.team().show_changed_entries(true);
        if (total != 0) {
            const std::string label = "Widersprüche (" + std::to_string(total) + ")";
            row.place_button(label);
            if (tab_button(!list.entries, label.c_str())) app.team().show_changed_entries(false);
        }
    }
    const std::optional<std::uint64_t> page = comparison_pager(app.waiting_for("team-comparison-page"), list);

    std::optional<ReaderRequest> open;
    // A new comparison, list or offset gives a new child window that starts at the top, while the
    // same page keeps its scroll position between frames.
    const std::string scroll_id = "team-review-rows/" + json_string(comparison, "comparisonId") + "/" +
                                  std::string(list.array_key) + "/" + std::to_string(list.offset);
    // Keeps 86 below the list for the footer but gives the list at least 96. With 400 available it
    // gets 314; with 150 the rest would be 64, so it gets 96 and the footer runs past the
    // available height.
    const float height = std::max(ImGui::GetContentRegionAvail().y - 86.0f, 96.0f);
    if (ImGui::BeginChild(scroll_id.c_str(), ImVec2(0, height), false)) comparison_lists(app, comparison, list, open);
    ImGui::EndChild();

    if (total == 0)
        text_label(
            "Keine widersprüchlichen Felder. Deine Änderungen können mit dem gemeinsamen Stand zusammengeführt "
            "werden.");
    // comparison_lists enters keys just for the page it draws, so the size of the map can't stand
    // for the number of conflicts; the decided ones are held against total. Without conflicts 0
    // equals 0.
    const std::size_t decided = decided_count(app.team().comparison.choices);
    const bool all_decided = decided == total;
    // While a reply to team-resolve or team-comparison-choices is outstanding the button stays
    // disabled, so a second click can't start the same step again.
    const bool enabled = all_decided && can_resolve(json_member_or_null(app.state(), "context")) &&
                         !app.waiting_for("team-resolve") && !app.waiting_for("team-comparison-choices");
    resolve_footer(app, total, decided, enabled);
    if (!all_decided) small_text("Für jedes widersprüchliche Feld eine Fassung auswählen.");

    // At most one of the three runs per frame: leaving wins over turning the page, which wins over
    // the reader.
    if (close) app.close_comparison();
    else if (page) app.request_comparison_page(list, *page);
    else if (open) app.open_comparison_reader(open->kind, open->record, open->side);
}

// Draws one section of a long value with the buttons that move through it. Clicks are kept in four
// flags and acted on after the last item, because the actions can replace what `reader` and
// `section` refer to while they are still being drawn.
void comparison_value_reader(PageContext app) {
    ValueReader& reader = app.team().comparison.reader;
    const bool loading = reader.state == ReaderState::Waiting;
    bool back = false, previous = false, next = false, copy = false;
    {
        WrapRow row;
        row.place_text("Vollständiger Vergleichswert", TextStyle::Heading);
        page_heading("Vollständiger Vergleichswert");
        row.place_button("Zurück zum Vergleich");
        // Stays usable while a section loads: a reply that never matches must
        // not keep the user in the reader.
        back = plain_button("Zurück zum Vergleich");
    }
    text_label(reader.label);
    // The history counts the sections before this one: with 2 in it this is section 3, with none
    // it is section 1.
    const std::size_t number = reader.history.size() + 1;
    {
        WrapRow row;
        const std::string_view side = comparison_side_label(reader.side);
        row.place_text(side, TextStyle::Button);
        strong_text(side);
        const std::string section = "Abschnitt " + std::to_string(number);
        row.place_text(section);
        weak_text(section);
    }
    const trelvik::Json& section = reader.section;
    if (loading) {
        spinner();
    } else {
        const std::string scroll_id =
            "comparison-value-text/" + reader.key + "/" + reader.side + "/" + std::to_string(number);
        // Leaves 66 for the button row and stays within 72 to 520: 300 available gives 234, 700
        // gives 520 and 100 gives 72.
        const float height = std::min(520.0f, std::max(72.0f, ImGui::GetContentRegionAvail().y - 66.0f));
        if (ImGui::BeginChild(scroll_id.c_str(), ImVec2(0, height), false)) {
            // What is copied out of a secret field's section goes under the clipboard guard.
            if (std::optional<std::string> copied =
                    readonly_text_view("Abschnitt", json_string(section, "text"), 0, reader.hidden))
                app.copy_to_clipboard(std::move(*copied), true);
        }
        ImGui::EndChild();
    }
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::Separator();
    {
        RightToLeftRow row;
        row.place(row.button_width("Nächster Abschnitt"));
        ImGui::BeginDisabled(loading || !section_has_next(section));
        next = action_button("comparison-value-next", "Nächster Abschnitt");
        ImGui::EndDisabled();
        row.place(row.button_width("Voriger Abschnitt"));
        ImGui::BeginDisabled(loading || reader.history.empty());
        previous = plain_button("Voriger Abschnitt");
        ImGui::EndDisabled();
        row.place(row.button_width("Abschnitt kopieren"));
        ImGui::BeginDisabled(loading || section.is_null());
        copy = frameless_button("Abschnitt kopieren");
        ImGui::EndDisabled();
    }
    if (back) {
        // Replaces the reader as a whole, so label, history and section go together.
        // workspaces_page shows this screen as long as the state is not Closed.
        app.team().comparison.reader = ValueReader{};
    } else if (previous) {
        app.read_previous_section();
    } else if (next) {
        app.read_next_section();
    } else if (copy) {
        // A secret field's section goes under the clipboard guard.
        app.copy_to_clipboard(json_string(section, "text"), reader.hidden);
    }
}

}  // namespace trelvik
