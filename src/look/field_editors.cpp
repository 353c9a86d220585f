/*
 * Draws form fields and edits their values in place. field_row asks field_layout whether the label
 * stands beside or above the editor, then calls field_widget, which switches on the kind and
 * records the result through record_editor; a checkbox is recorded by labelled_checkbox instead.
 * Several editors share the id "##value", and only the field key pushed by field_row keeps them
 * apart, so keys must differ within a window. The disclosure toggle and the password options are
 * separate controls that change the caller's state directly.
 */
#include "look/field_editors.hpp"

#include <algorithm>
#include <string>

#include "look/access_record.hpp"
#include "look/icons.hpp"
#include "look/dialog_parts.hpp"
#include "look/secret_input.hpp"
#include "look/widgets.hpp"
#include "look/wrapping_text_area.hpp"
#include "platform/access_tree.hpp"
#include "platform/toolkit_state.hpp"

namespace trelvik {

namespace {

constexpr float kTwoColumnWidth = 472;

const char* access_role(FieldKind kind) {
    switch (kind) {
        case FieldKind::Password: return "password";
        case FieldKind::Checkbox: return "checkbox";
        case FieldKind::Select: return "combobox";
        default: return "textbox";
    }
}

// The editor is named by the field's label; a password's value never leaves it,
// only whether it holds any (as the masked field on screen shows).
void record_editor(const FormField& field, std::string value) {
    // For a password this flag travels in the access node's `checked` argument; the other kinds
    // leave it unset.
    std::optional<bool> filled;
    if (field.kind == FieldKind::Password) {
        value.clear();
        filled = !field.value.empty();
    }
    // The enabled state and rectangle are those of the last item, so nothing may be drawn between
    // the editor and this call.
    access_node(field.key, access_role(field.kind), field.label, std::move(value), item_enabled(), filled, item_rect());
    // The field being edited holds the keyboard: window tests wait for it before typing.
    if (ImGui::IsItemActive()) access_tree().set_focus("form-field/" + field.key);
}

void select_editor(FormField& field) {
    // Taken before the list is drawn: a choice made in this frame changes field.value at once, but
    // the face and the recorded value follow in the next frame.
    const std::string face(select_face(field));
    ImGui::SetNextItemWidth(-FLT_MIN);
    const std::string id = "##" + field.key;
    if (begin_themed_combo(id.c_str(), face.c_str())) {
        for (std::size_t i = 0; i < field.options.size(); ++i) {
            const SelectOption& option = field.options[i];
            // The index as id keeps options with equal labels apart.
            ImGui::PushID(static_cast<int>(i));
            const bool chosen = option.value == field.value.view();
            if (ImGui::Selectable(option.label.c_str(), chosen)) field.value = option.value;
            access_node(field.key + "/" + std::to_string(i), "menuitem", option.label, {}, item_enabled(), chosen,
                        item_rect());
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    record_editor(field, face);
}

}  // namespace

// Multiline fields and widths below 472 take FieldLayout's defaults. Otherwise the label gets 31
// percent, capped at 186: a width of 500 gives 155, and from 600 on the cap holds.
FieldLayout field_layout(FieldKind kind, float available_width) {
    if (kind == FieldKind::Multiline || available_width < kTwoColumnWidth) return {};
    return {false, std::min(0.31f * available_width, 186.0f)};
}

// The first option with a matching value wins; without one the prompt is returned. The view points
// into the field's options or a literal, so it must not outlive a change to them.
std::string_view select_face(const FormField& field) {
    for (const SelectOption& option : field.options)
        if (option.value == field.value.view()) return option.label;
    return "Bitte wählen";
}

void field_widget(FormField& field) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    switch (field.kind) {
        case FieldKind::Text:
        case FieldKind::Integer:
            ImGui::SetNextItemWidth(width);
            input_text("##value", field.value);
            record_editor(field, field.value.str());
            break;
        case FieldKind::Password:
            ImGui::SetNextItemWidth(width);
            input_password("##value", field.value);
            // Passes no text, so no plain copy of the password is made for this call;
            // record_editor reads the filled flag from the field itself.
            record_editor(field, {});
            break;
        case FieldKind::ReadOnly: {
            // A long value (a receiving key, an address) wraps instead of running past the edge.
            const std::string value = field.value.str();
            // The unrecorded variant is used because record_editor adds the node under the field's
            // key; readonly_text_view would add a second one.
            readonly_text_area("##value", value, width);
            record_editor(field, value);
            break;
        }
        case FieldKind::Multiline:
            // Seven text lines plus padding: a line height of 20 and a padding of 4 give 148.
            wrapping_text_area("##value", field.value,
                               ImVec2(width, ImGui::GetTextLineHeight() * 7 + 2 * ImGui::GetStyle().FramePadding.y));
            record_editor(field, field.value.str());
            break;
        case FieldKind::Select: select_editor(field); break;
        case FieldKind::Checkbox: {
            // Only the exact text "true" counts as ticked; any other value, even an empty one, is
            // rewritten to "false" as soon as the field is drawn.
            bool ticked = field.value == "true";
            labelled_checkbox(field.label.c_str(), ticked);
            field.value = ticked ? "true" : "false";
            break;
        }
    }
    // The hint comes after recording, since it becomes the last item itself.
    if (field.hint) text_label(*field.hint);
}

void field_row(FormField& field) {
    ImGui::PushID(field.key.c_str());
    // A checkbox carries its own label, so it skips the label column.
    if (field.kind == FieldKind::Checkbox) {
        field_widget(field);
        ImGui::PopID();
        return;
    }
    const FieldLayout layout = field_layout(field.kind, ImGui::GetContentRegionAvail().x);
    if (layout.stacked) {
        text_label(field.label);
        field_widget(field);
    } else {
        // Window-local, as the wrap position and SameLine below expect, so the columns also line
        // up when the row starts indented.
        const float start_x = ImGui::GetCursorPosX();
        ImGui::BeginGroup();
        // Holds the label column at full width even for a short label and moves the label down
        // towards the editor's text.
        ImGui::Dummy(ImVec2(layout.label_width, 6));
        ImGui::PushTextWrapPos(start_x + layout.label_width);
        // The wrap edge is already set to the column, so text_label must not push its own.
        text_label(field.label, false);
        ImGui::PopTextWrapPos();
        ImGui::EndGroup();
        ImGui::SameLine(start_x + layout.label_width + ImGui::GetStyle().ItemSpacing.x);
        // The group keeps a hint under the editor instead of back at the row's left edge.
        ImGui::BeginGroup();
        field_widget(field);
        ImGui::EndGroup();
    }
    ImGui::PopID();
}

bool disclosure_toggle(const char* text, bool& flag) {
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const float spacing = ImGui::GetStyle().ItemInnerSpacing.x;
    const ImVec2 text_size = ImGui::CalcTextSize(text, nullptr, true);
    const ImVec2 size(pad.x * 2 + 12 + spacing + text_size.x, std::max(text_size.y, 12.0f) + pad.y * 2);
    const bool clicked = ImGui::InvisibleButton(text, size);
    // Flipped before painting, so chevron and access node show the new state in the same frame.
    if (clicked) flag = !flag;
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList* painter = ImGui::GetWindowDrawList();
    if (ImGui::IsItemHovered())
        painter->AddRectFilled(
            min, max, ImGui::GetColorU32(ImGui::IsItemActive() ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered),
            ImGui::GetStyle().FrameRounding);
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    // Centres the 12-point chevron; a height of 28 puts it 8 below the top.
    const ImVec2 icon_min(min.x + pad.x, min.y + (size.y - 12) * 0.5f);
    paint_small_disclosure_chevron(painter, icon_min, ImVec2(icon_min.x + 12, icon_min.y + 12), colour, flag);
    const char* end = rendered_text_end(text);
    painter->AddText(ImVec2(icon_min.x + 12 + spacing, min.y + pad.y), colour, text, end);
    access_node(text, "button", std::string(text, end), {}, item_enabled(), flag, item_rect());
    return clicked;
}

void password_generator_options(PasswordGeneratorOptions& generator, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    ImGui::AlignTextToFramePadding();
    text_label("Länge", false);
    ImGui::SameLine();
    static constexpr std::uint64_t kMin = 8, kMax = 256;
    ImGui::SetNextItemWidth(120);
    ImGui::DragScalar("##length", ImGuiDataType_U64, &generator.length, 1.0f, &kMin, &kMax, "%llu",
                      ImGuiSliderFlags_AlwaysClamp);
    // The slider clamps only what the user edits, so a length set elsewhere is brought into range
    // here before it is recorded: 4 becomes 8.
    generator.length = std::clamp(generator.length, kMin, kMax);
    access_node("length", "textbox", "Länge", std::to_string(generator.length), item_enabled(), std::nullopt,
                item_rect());
    labelled_checkbox("a\u2013z", generator.lower);
    ImGui::SameLine();
    labelled_checkbox("A\u2013Z", generator.upper);
    ImGui::SameLine();
    labelled_checkbox("0\u20139", generator.digits);
    ImGui::SameLine();
    labelled_checkbox("Sonderzeichen", generator.symbols);
    ImGui::EndDisabled();
}

}  // namespace trelvik
