#include "settings/settings_widgets.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "look/access_record.hpp"
#include "look/dialog_parts.hpp"
#include "look/theme.hpp"
#include "look/widgets.hpp"
#include "platform/access_tree.hpp"

namespace trelvik::settings_ui {

namespace {

// The right edges of the columns being drawn, innermost last. A stack like the
// toolkit's own item-width and wrap stacks, pushed and popped in pairs by
// settings_column around a section's body: the labels that wrap at it are
// called from every settings section (about a hundred calls), which are views
// with the one signature of the view table, so passing the column down would
// thread a parameter through all of them. Used on the UI thread only.
std::vector<float> g_columns;

float local_x(float screen_x) { return screen_x - ImGui::GetWindowPos().x + ImGui::GetScrollX(); }

void label_in(std::string_view text, ImU32 colour, ImFont* font) {
    if (font) ImGui::PushFont(font);
    ImGui::PushTextWrapPos(local_x(column_right()));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    if (font) ImGui::PopFont();
    access_node(std::string(text), "text", std::string(text), {}, item_enabled(), std::nullopt, item_rect());
}

float alpha() { return ImGui::GetStyle().Alpha; }

}  // namespace

float column_right() {
    if (!g_columns.empty()) return g_columns.back();
    return ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
}

void push_column(float width) {
    const float left = ImGui::GetCursorScreenPos().x;
    g_columns.push_back(left + std::max(width, 1.0f));
    ImGui::BeginGroup();
    ImGui::PushItemWidth(std::max(width, 1.0f));
}

void pop_column() {
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    g_columns.pop_back();
}

void weak_label(std::string_view text) { label_in(text, current_palette().muted.u32(alpha()), nullptr); }
void strong_label(std::string_view text) {
    label_in(text, current_palette().text.u32(alpha()), text_style_font(TextStyle::Button));
}
void plain_label(std::string_view text) { label_in(text, ImGui::GetColorU32(ImGuiCol_Text), nullptr); }
void mono_label(std::string_view text) {
    label_in(text, ImGui::GetColorU32(ImGuiCol_Text), text_style_font(TextStyle::Monospace));
}
void small_label(std::string_view text) {
    label_in(text, ImGui::GetColorU32(ImGuiCol_Text), text_style_font(TextStyle::Small));
}
void error_label(std::string_view text) { label_in(text, current_palette().danger.u32(alpha()), nullptr); }
void warning_label(std::string_view text) { label_in(text, current_palette().warning.u32(alpha()), nullptr); }
void coloured_label(std::string_view text, ImU32 colour) { label_in(text, colour, nullptr); }

void vertical_gap(float points) { ImGui::Dummy(ImVec2(0, std::max(points - ImGui::GetStyle().ItemSpacing.y, 0.0f))); }

void same_row_if_fits(float width) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    if (ImGui::GetItemRectMax().x + spacing + width <= column_right()) ImGui::SameLine();
}

float button_width(const char* label) { return themed_button_width(label); }

bool framed_button(const char* label) {
    // The frame shows while hovered or held; at rest the button is its text.
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const bool clicked = themed_button(label);
    const bool lit = ImGui::IsItemHovered() || ImGui::IsItemActive();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    if (lit) {
        const ImVec2 size = ImGui::GetItemRectSize();
        ImGui::GetWindowDrawList()->AddRect(pos, ImVec2(pos.x + size.x, pos.y + size.y),
                                            current_palette().border.u32(alpha()), ImGui::GetStyle().FrameRounding, 0,
                                            1.0f);
    }
    access_node(label, "button", std::string(visible_part(label)), {}, item_enabled(), std::nullopt, item_rect());
    return clicked;
}

bool settings_link(const char* id, const char* label) {
    const ImVec2 size = ImGui::CalcTextSize(label);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(id, size);
    const ImU32 colour = current_palette().accent.u32(alpha());
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddText(pos, colour, label);
    if (ImGui::IsItemHovered()) {
        painter->AddLine(ImVec2(pos.x, pos.y + size.y), ImVec2(pos.x + size.x, pos.y + size.y), colour, 1.0f);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    access_node(id, "link", label, {}, item_enabled(), std::nullopt, item_rect());
    return clicked;
}

}  // namespace trelvik::settings_ui
