/*
 * Pairs ImGui widgets with entries in the access tree: a piece pushes its style or id, draws,
 * restores what it pushed and then records itself. Labels use their own text as access id, while
 * buttons, links and the search field use the id given by the caller. RecordScope and WrappingRow
 * draw nothing; they keep the widget ids and the line layout of a row for as long as the object
 * lives.
 */
#include "notes/page_parts.hpp"

#include <imgui_stdlib.h>

#include "look/access_record.hpp"
#include "look/fonts.hpp"
#include "look/theme.hpp"
#include "look/widgets.hpp"
#include "model/json_helpers.hpp"
#include "platform/access_tree.hpp"

namespace trelvik {
inline namespace notes_pages {

namespace {

// Passes both ends of the text, because a string_view need not be null-terminated. Percent signs
// are drawn as they are, with no formatting.
void text(std::string_view value) { ImGui::TextUnformatted(value.data(), value.data() + value.size()); }

void record_text(std::string_view value) { record_item(std::string(value), "text", std::string(value)); }

}  // namespace

// A text id takes one push, anything else two: the third record without one gets "#" and then 2.
// `indexed_` remembers which case it was.
RecordScope::RecordScope(const trelvik::Json& record, std::size_t index) {
    const trelvik::Json* id = json_member(record, "id");
    if (id && id->is_string()) {
        ImGui::PushID(id->get_ref<const std::string&>().c_str());
    } else {
        ImGui::PushID("#");
        ImGui::PushID(static_cast<int>(index));
        indexed_ = true;
    }
}

// Must pop as many levels as the constructor pushed, since ImGui expects a balanced id stack at
// the end of the window.
RecordScope::~RecordScope() {
    ImGui::PopID();
    if (indexed_) ImGui::PopID();
}

void strong_label(std::string_view value) {
    ImGui::PushFont(font_of(FontFamily::Medium, kBodySize));
    ImGui::PushStyleColor(ImGuiCol_Text, current_palette().text.vec4());
    text(value);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    record_text(value);
}

void weak_label(std::string_view value) {
    ImGui::PushStyleColor(ImGuiCol_Text, current_palette().muted.vec4());
    // Notes and hints wrap at the window's edge rather than run past it.
    ImGui::PushTextWrapPos(0.0f);
    text(value);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    record_text(value);
}

void coloured_label(std::string_view value, ImU32 colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    text(value);
    ImGui::PopStyleColor();
    record_text(value);
}

void monospace_label(std::string_view value) {
    ImGui::PushFont(text_style_font(TextStyle::Monospace));
    text(value);
    ImGui::PopFont();
    record_text(value);
}

bool link_button(const char* id, std::string_view label) {
    ImGui::PushID(id);
    // As tall as a button, so that a link sits on the text line of the buttons beside it.
    const ImVec2 text_size = ImGui::CalcTextSize(label.data(), label.data() + label.size());
    const float pad = ImGui::GetStyle().FramePadding.y;
    // Taken before the invisible button moves the cursor on; the text and the underline are placed
    // from it.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const bool clicked =
        ImGui::InvisibleButton("##link", ImVec2(std::max(text_size.x, 1.0f), std::max(text_size.y + 2 * pad, 1.0f)));
    const bool hovered = ImGui::IsItemHovered();
    // Text drawn through the draw list does not pick up the style's alpha by itself. Passing it
    // here lets a link inside BeginDisabled fade like the other widgets.
    const ImU32 colour = current_palette().accent.u32(ImGui::GetStyle().Alpha);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    // The text starts one padding below the top: with text 14 high and a padding of 4, the click
    // area is 22 high and the text begins at 4.
    const ImVec2 min(start.x, start.y + pad);
    const ImVec2 size = text_size;
    painter->AddText(min, colour, label.data(), label.data() + label.size());
    if (hovered) {
        painter->AddLine(ImVec2(min.x, min.y + size.y), ImVec2(min.x + size.x, min.y + size.y), colour);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    ImGui::PopID();
    record_item(id, "link", std::string(label));
    return clicked;
}

bool small_button(const char* id, std::string_view label, std::string_view access_label) {
    ImGui::PushID(id);
    ImGui::PushFont(text_style_font(TextStyle::Small));
    // ImGui hides everything from "##" on but still counts it into the widget id. The string also
    // supplies the terminating null that the view may lack.
    const std::string shown = std::string(label) + "##small";
    // Small on purpose: it stands in a line of small text.
    const bool clicked = ImGui::SmallButton(shown.c_str());
    ImGui::PopFont();
    paint_state_border();
    ImGui::PopID();
    record_item(id, "button", std::string(access_label.empty() ? label : access_label));
    return clicked;
}

bool page_button(const char* id, std::string_view label) {
    ImGui::PushID(id);
    const std::string shown = std::string(label) + "##button";
    const bool clicked = themed_button(shown.c_str());
    ImGui::PopID();
    // The access tree gets the plain id without the row's scope, so the same button in several
    // rows is recorded under the same id.
    record_item(id, "button", std::string(label));
    return clicked;
}

// Edits go straight into `value`, so a caller that filters after this call sees the new text in
// the same frame.
void search_field(const char* id, const char* hint, std::string& value, std::string_view access_label) {
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 1.0f));
    const std::string label = std::string("##") + id;
    ImGui::InputTextWithHint(label.c_str(), hint, &value);
    paint_state_border();
    // Only an active field reports the focus, and this has to follow the input while that is still
    // ImGui's last item.
    if (ImGui::IsItemActive()) access_tree().set_focus(std::string(id));
    record_item(id, "textbox", std::string(access_label.empty() ? std::string_view(hint) : access_label), std::nullopt,
                value);
}

// The right edge is measured once at the start of the row, because the available width shrinks as
// items are placed.
WrappingRow::WrappingRow() {
    right_edge_ = ImGui::GetCursorScreenPos().x + std::max(ImGui::GetContentRegionAvail().x, 1.0f);
}

// The first item never joins the line before it. Later ones are measured from the end of the last
// drawn item: with the edge at 400, that item ending at 300 and a spacing of 8, a width of 90
// stays (398) and 100 wraps (408). An item drawn without a call to next would sit on its own line
// and shift this measure.
void WrappingRow::next(float width) {
    if (first_) {
        first_ = false;
        return;
    }
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    if (ImGui::GetItemRectMax().x + spacing + width <= right_edge_) ImGui::SameLine();
}

float WrappingRow::button_width(std::string_view label) { return themed_button_width(label); }

float WrappingRow::text_width(std::string_view value) {
    return ImGui::CalcTextSize(value.data(), value.data() + value.size()).x;
}

}  // namespace notes_pages
}  // namespace trelvik
