/*
 * Wraps the toolkit's buttons, combos, checkboxes, headings and modals in the application's look,
 * and lays out single-line text that is cut to its room. A typical widget submits one toolkit
 * item, reads its rectangle and hover state back, paints over it in the draw list and then, in
 * many cases, reports it through access_node. That order matters, because the state queries refer
 * to the last item submitted. Colours come from the current palette and sizes from the current
 * style, so apply_appearance has to run first for the themed look.
 */
#include "look/widgets.hpp"

#include <algorithm>
#include <cstring>

#include "look/access_record.hpp"
#include "look/fonts.hpp"
#include "look/theme.hpp"
#include "platform/access_tree.hpp"
#include "platform/toolkit_state.hpp"

namespace trelvik {

namespace {

constexpr const char* kEllipsis = "\u2026";

// The primary button keeps these fills in both themes, always under white text.
constexpr Rgb kPrimaryFill{0x0F, 0x6C, 0xBD};
constexpr Rgb kPrimaryHover{0x11, 0x5E, 0xA3};
constexpr Rgb kPrimaryPressed{0x0C, 0x3B, 0x5E};
constexpr Rgb kModalDim{15, 28, 41};
// The dark theme dims more strongly, with an alpha of about 0.61 against 0.32 in the light one.
constexpr float kModalDimDark = 155.0f / 255.0f;
constexpr float kModalDimLight = 82.0f / 255.0f;

// Call this while the widget is still the last item, as its enabled state and rectangle are not
// passed in. `checked` stays empty for widgets without an on/off state.
void record(const char* id, const char* role, std::string_view label, std::optional<bool> checked = std::nullopt) {
    access_node(id, role, std::string(label), {}, item_enabled(), checked, item_rect());
}

float text_width(const ImFont* font, float size, std::string_view text) {
    // An empty view may hold a null pointer, and with a null end the toolkit would search for a
    // terminator from there.
    if (text.empty()) return 0;
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

// A button frame that shows only while hovered or held (or always when `shown`).
void hover_frame(ImVec2 min, ImVec2 max, bool shown, ImU32 shown_fill) {
    // Both states belong to the last item, so this runs right after the button is submitted, and
    // before its label is painted, or the fill would cover the label.
    const bool held = ImGui::IsItemActive();
    const bool hovered = ImGui::IsItemHovered();
    ImU32 fill = 0;
    // Dragging off a held button drops the pressed fill, which shows that letting go there will
    // not click.
    if (held && hovered) {
        fill = ImGui::GetColorU32(ImGuiCol_ButtonActive);
    } else if (hovered) {
        fill = ImGui::GetColorU32(ImGuiCol_ButtonHovered);
    } else if (shown) {
        fill = shown_fill;
    }
    // Fill 0 means that nothing is drawn and the background stays visible.
    if (fill) ImGui::GetWindowDrawList()->AddRectFilled(min, max, fill, ImGui::GetStyle().FrameRounding);
}

}  // namespace

std::string fit_text_with_ellipsis(const ImFont* font, float font_size, std::string_view text, float max_width) {
    // A layout with no space left can pass zero or a negative width.
    max_width = std::max(max_width, 1.0f);
    // One line only: a line break ends the text shown, and the "…" says there is more.
    const auto line_break = text.find('\n');
    if (line_break == std::string_view::npos && text_width(font, font_size, text) <= max_width) {
        return std::string(text);
    }
    // Without a line break the position is npos, and substr then keeps the whole text.
    text = text.substr(0, line_break);
    // With a width of 100 and an ellipsis of 12, the room is 88: eight characters of 10 fit, a
    // ninth would reach 90, and the result is 92 wide. If the ellipsis alone exceeds the width,
    // the room is negative and just the ellipsis is returned.
    const float room = max_width - text_width(font, font_size, kEllipsis);
    // Add whole characters while they fit; the toolkit has no kerning, so a prefix
    // is as wide as the sum of its characters' advances.
    const float scale = font_size / font->FontSize;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    float used = 0;
    while (p < end) {
        unsigned int c = 0;
        // Advancing by the decoded byte count keeps the cut between characters, so a multi-byte
        // sequence is never split. A count of zero or less ends the loop, which otherwise would
        // not move on.
        const int n = decode_utf8_char(&c, p, end);
        if (n <= 0) break;
        const float advance = font->GetCharAdvance(static_cast<ImWchar>(c)) * scale;
        if (used + advance > room) break;
        used += advance;
        p += n;
    }
    return std::string(begin, p) + kEllipsis;
}

void section_heading(const char* text) {
    constexpr float kSize = 20;
    // The medium family is not baked at this size: draw the nearest bake at 20 points,
    // preferring a larger one, which stays sharp when scaled down.
    ImFont* font = font_of(FontFamily::Medium, kSize);
    if (font && font->FontSize < kSize) {
        if (ImFont* larger = font_of(FontFamily::Medium, kHeadingSize); larger && larger->FontSize >= kSize)
            font = larger;
    }
    if (!font) font = ImGui::GetFont();
    const std::string_view shown(text);
    const ImVec2 size = font->CalcTextSizeA(kSize, FLT_MAX, 0.0f, shown.data(), shown.data() + shown.size());
    // The position is read before Dummy moves the cursor on. The text is then painted by hand,
    // because pushing the font would draw it at its baked size instead of 20 points.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    ImGui::GetWindowDrawList()->AddText(font, kSize, pos, ImGui::GetColorU32(ImGuiCol_Text), shown.data(),
                                        shown.data() + shown.size());
    record(text, "heading", shown);
}

void page_heading(std::string_view text, bool beside_buttons) {
    ImGui::PushFont(text_style_font(TextStyle::Heading));
    // This lowers the text by the frame padding, so that the title lines up with the buttons in
    // its row. It comes after the font is pushed because the line height it reserves depends on
    // the font size.
    if (beside_buttons) ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopFont();
    access_node(std::string(text), "heading", std::string(text), {}, item_enabled(), std::nullopt, item_rect());
}

// Active wins over hovered, and a widget in neither state gets the default border, which
// paint_state_border skips when its width is not positive. The style's alpha is passed in because
// colours given straight to the draw list do not pick it up, and disabled widgets would otherwise
// show a full-strength border.
StateBorder state_border_for(bool hovered, bool active) {
    const ThemePalette& palette = current_palette();
    if (active) return {palette.accent.u32(ImGui::GetStyle().Alpha), 2.0f};
    if (hovered) return {palette.muted.u32(ImGui::GetStyle().Alpha), 1.0f};
    return {};
}

// The rectangle may be smaller than the item, as for a checkbox, but hover and active state still
// come from the last item.
void paint_state_border(ImVec2 min, ImVec2 max) {
    // A style without frame borders gets no state border either.
    if (ImGui::GetStyle().FrameBorderSize <= 0) return;
    const bool active = ImGui::IsItemActive();
    const StateBorder border = state_border_for(ImGui::IsItemHovered() || active, active);
    if (border.width <= 0) return;
    // The stroke runs inside the frame, where the toolkit's own 1-point border lies.
    const float inset = border.width * 0.5f;
    // AddRect itself moves the path half a point inwards, which the 0.5 cancels. At width 2 the
    // inset is 1, so min + 0.5 is passed, the path runs at min + 1 and the stroke covers the first
    // two points inside the edge.
    ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x + inset - 0.5f, min.y + inset - 0.5f),
                                        ImVec2(max.x - inset + 0.5f, max.y - inset + 0.5f), border.colour,
                                        ImGui::GetStyle().FrameRounding, 0, border.width);
}

void paint_state_border() { paint_state_border(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

bool themed_button(const char* label, ImVec2 size) {
    // The frame height of the current style, measured before the smaller button font
    // is pushed: the padding is set so that body text fills the widget height.
    if (size.y == 0) size.y = ImGui::GetFrameHeight();
    ImGui::PushFont(text_style_font(TextStyle::Button));
    const bool clicked = ImGui::Button(label, size);
    ImGui::PopFont();
    // Popping the font submits no item, so the button is still the last one here.
    paint_state_border();
    return clicked;
}

bool menu_button(const char* label) {
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const float chevron = 10;
    // The label is aligned left so that the extra width collects at the right, where the chevron
    // goes. With text 60 wide and padding 12, the button is 98 wide: text from 12 to 72, a gap of
    // 4, the chevron from 76 to 86.
    ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0.0f, 0.5f));
    const bool clicked = themed_button(label, ImVec2(themed_button_width(label) + chevron + 4, 0));
    ImGui::PopStyleVar();
    const ImVec2 max = ImGui::GetItemRectMax();
    const float cy = (ImGui::GetItemRectMin().y + max.y) / 2;
    paint_chevron_down(ImGui::GetWindowDrawList(), ImVec2(max.x - pad.x - chevron, cy - 4),
                       ImVec2(max.x - pad.x, cy + 4), ImGui::GetColorU32(ImGuiCol_Text));
    return clicked;
}

float themed_button_width(std::string_view label) {
    // The part from "##" on is only an id and is not drawn. Without it find returns npos and the
    // whole label is measured.
    const std::string_view shown = label.substr(0, label.find("##"));
    // The width must be measured in the font that themed_button pushes, not in the one current at
    // the call.
    const ImFont* font = text_style_font(TextStyle::Button);
    return text_width(font, font->FontSize, shown) + 2 * ImGui::GetStyle().FramePadding.x;
}

// The toolkit's small button drops the vertical padding, so it fits into a line of text.
bool themed_small_button(const char* label) {
    ImGui::PushFont(text_style_font(TextStyle::Button));
    const bool clicked = ImGui::SmallButton(label);
    ImGui::PopFont();
    paint_state_border();
    return clicked;
}

// As with BeginCombo, the caller ends the combo only when this returns true.
bool begin_themed_combo(const char* id, const char* preview, ImGuiComboFlags flags) {
    const bool open = ImGui::BeginCombo(id, preview, flags);
    // An open list is a window of its own by now: the combo is no longer the last item.
    if (!open) paint_state_border();
    return open;
}

bool themed_checkbox(const char* label, bool* value) {
    // The box is as high as the font plus twice the vertical padding. The themed padding would
    // make it as tall as a button, so the toolkit's default of 3 is used: a 14-point font gives a
    // box of 20.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(ImGui::GetStyle().FramePadding.x, ImGuiStyle().FramePadding.y));
    const bool clicked = ImGui::Checkbox(label, value);
    ImGui::PopStyleVar();
    const ImVec2 min = ImGui::GetItemRectMin();
    // The item includes the label, but its height is that of the box, so a square of this size at
    // the left edge frames the box alone.
    const float square = ImGui::GetItemRectSize().y;
    paint_state_border(min, ImVec2(min.x + square, min.y + square));
    return clicked;
}

bool primary_button(const char* label, ImVec2 min_size) {
    ImGui::PushStyleColor(ImGuiCol_Button, kPrimaryFill.vec4());
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kPrimaryHover.vec4());
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, kPrimaryPressed.vec4());
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    // Measured before the button font is pushed, so that the height matches themed_button and the
    // inputs beside it.
    const float frame_height = ImGui::GetFrameHeight();
    ImGui::PushFont(text_style_font(TextStyle::Button));
    const ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    // min_size is a lower bound for each axis. With padding 12 and a minimum width of 100, text 50
    // wide gives 100, while text 90 wide gives 114.
    const ImVec2 size(std::max(text.x + 2 * pad.x, min_size.x), std::max(frame_height, min_size.y));
    const bool clicked = ImGui::Button(label, size);
    ImGui::PopFont();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(4);
    record(label, "button", visible_part(label));
    return clicked;
}

bool enabled_primary_button(bool enabled, const char* label) {
    // The button is drawn and recorded inside the disabled block, so its record carries the
    // disabled state too. A disabled button never reports a click.
    ImGui::BeginDisabled(!enabled);
    const bool clicked = primary_button(label);
    ImGui::EndDisabled();
    return clicked;
}

bool tab_button(bool selected, const char* label, bool width_limited, float width, const char* access_label) {
    const ThemePalette& palette = current_palette();
    ImFont* font = text_style_font(TextStyle::Button);
    ImGui::PushFont(font);
    const std::string_view text = visible_part(label);
    const float font_size = ImGui::GetFontSize();
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const float natural_width = text_width(font, font_size, text) + 2 * pad.x;
    // The limit applies only when it is below the natural width. With a natural width of 120, a
    // limit of 80 gives a button of 80 by 28, and a limit of 150 leaves it at 120 with the height
    // taken from font and padding.
    const ImVec2 size = (width_limited && width < natural_width) ? ImVec2(std::max(width, 1.0f), 28.0f)
                                                                 : ImVec2(natural_width, font_size + 2 * pad.y);
    const bool clicked = ImGui::InvisibleButton(label, size);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    // Painted before the text so that it lies beneath it. A selected tab gets no fill, just the
    // accent text and the line below.
    hover_frame(min, max, false, 0);

    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImU32 colour = (selected ? palette.accent : palette.muted).u32(ImGui::GetStyle().Alpha);
    // Only a narrowed button shortens its text: at natural size the room is the text's
    // own width give or take a rounding step, which must not cost the last letter.
    const std::string shown =
        size.x < natural_width ? fit_text_with_ellipsis(font, font_size, text, size.x - 2 * pad.x) : std::string(text);
    painter->AddText(font, font_size, ImVec2(min.x + pad.x, min.y + (size.y - font_size) * 0.5f), colour, shown.data(),
                     shown.data() + shown.size());
    if (selected) {
        painter->AddLine(ImVec2(min.x + 8, max.y - 1), ImVec2(max.x - 8, max.y - 1), palette.accent.u32(), 2.0f);
    }
    ImGui::PopFont();
    // access_label replaces the visible text in the record when the caller gives one; the id stays
    // the label, including its "##" part.
    record(label, "tab", access_label ? std::string_view(access_label) : text, selected);
    return clicked;
}

bool nav_link_button(bool selected, NavIconVariant icon, const char* label, float height) {
    const ThemePalette& palette = current_palette();
    // The toolkit asserts that an invisible button's size is not zero, which a fully used line
    // could otherwise produce.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const bool clicked = ImGui::InvisibleButton(label, ImVec2(width, height));
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    // A selected link keeps its fill while idle, but hovering or pressing it still shows the
    // button colours.
    hover_frame(min, max, selected, palette.selected.u32());

    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const float icon_size = 18;
    const ImVec2 icon_min(min.x + pad.x, min.y + (height - icon_size) * 0.5f);
    paint_nav_icon(painter, icon_min, ImVec2(icon_min.x + icon_size, icon_min.y + icon_size), selected, icon);

    const std::string_view text = visible_part(label);
    const float text_x = icon_min.x + icon_size + ImGui::GetStyle().ItemInnerSpacing.x;
    // The text keeps the frame padding free at the right, and a label too long for the rest ends
    // in an ellipsis.
    row_label_layout(painter, text, ImGui::GetFont(), ImGui::GetFontSize(), ImGui::GetColorU32(ImGuiCol_Text),
                     ImVec2(text_x, min.y), ImVec2(max.x - pad.x, max.y));
    if (selected) {
        painter->AddRectFilled(ImVec2(min.x, min.y + 10), ImVec2(min.x + 3, max.y - 10), palette.accent.u32(), 2.0f);
    }
    record(label, "link", text, selected);
    return clicked;
}

bool begin_themed_modal(const char* id, float width, float top) {
    const bool dark = current_appearance().dark;
    const ThemePalette& palette = theme_palette(dark);
    // The dimming is drawn at the end of the frame from the style itself, after any
    // pushed colour is gone, so it is set in the style.
    ImGui::GetStyle().Colors[ImGuiCol_ModalWindowDimBg] = kModalDim.vec4(dark ? kModalDimDark : kModalDimLight);

    // Calling this each frame is enough to open the modal and keep it open. The id depends on the
    // current id scope, so the calls have to come from the same one.
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    if (top >= 0) {
        // The pivot puts the middle of the window's top edge at this point. Setting the position
        // every frame keeps the modal centred when its size or the viewport changes.
        ImGui::SetNextWindowPos(ImVec2(viewport->GetCenter().x, top), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    } else {
        ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    }
    if (width > 0) ImGui::SetNextWindowSize(ImVec2(width, 0));
    // The window takes these values when it begins, so they are pushed before it and popped
    // straight after; the widgets inside see the normal style. The background is set through
    // PopupBg because a modal is a popup to the toolkit.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20, 16));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_PopupBg, palette.surface.vec4());
    ImGui::PushStyleColor(ImGuiCol_Border, palette.border.vec4());
    // A fixed width keeps the height fitted (size 0 on an axis fits it each frame).
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;
    if (width <= 0) flags |= ImGuiWindowFlags_AlwaysAutoResize;
    const bool open = ImGui::BeginPopupModal(id, nullptr, flags);
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    if (open) {
        const ImVec2 pos = ImGui::GetWindowPos();
        const ImVec2 size = ImGui::GetWindowSize();
        access_node(id, "dialog", id, {}, true, std::nullopt, AccessRect{pos.x, pos.y, size.x, size.y});
    }
    return open;
}

// Call this only when begin_themed_modal returned true.
void end_themed_modal() { ImGui::EndPopup(); }

void server_title_block(const trelvik::Json& server, const std::function<void(const trelvik::Json&)>& title_column) {
    const ThemePalette& palette = current_palette();
    const ImVec2 tile_min = ImGui::GetCursorScreenPos();
    const ImVec2 tile_max(tile_min.x + 44, tile_min.y + 44);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddRectFilled(tile_min, tile_max, palette.selected.u32(), 9.0f);
    // The 23 by 20 icon is centred in the 44-point tile, at offsets 10.5 and 12.
    const ImVec2 icon_min(tile_min.x + (44 - 23) * 0.5f, tile_min.y + (44 - 20) * 0.5f);
    paint_server_icon(painter, icon_min, ImVec2(icon_min.x + 23, icon_min.y + 20), palette.accent.u32());
    // The tile was only painted, so this reserves its space in the layout.
    ImGui::Dummy(ImVec2(44, 44));
    ImGui::SameLine(0, 12);
    // The group makes every line of the callback start beside the tile, not at the window's left
    // edge, and lets the next content follow below the taller of the two.
    ImGui::BeginGroup();
    if (title_column) title_column(server);
    ImGui::EndGroup();
}

// Paints only, without submitting an item, so callers can place several labels in one widget and
// still query that widget afterwards.
void row_label_layout(ImDrawList* painter, std::string_view text, ImFont* font, float font_size, ImU32 colour,
                      ImVec2 min, ImVec2 max) {
    if (text.empty() || !painter || !font) return;
    const std::string shown = fit_text_with_ellipsis(font, font_size, text, max.x - min.x);
    // Centres one line vertically: in a box from 10 to 38 a 14-point font starts at 10 + (28 - 14)
    // / 2 = 17.
    const float y = min.y + ((max.y - min.y) - font_size) * 0.5f;
    painter->AddText(font, font_size, ImVec2(min.x, y), colour, shown.data(), shown.data() + shown.size());
}

void fixed_width_label(float width, std::string_view text) {
    const float w = std::max(width, 1.0f);
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const std::string shown = fit_text_with_ellipsis(font, size, text, w);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // The item takes the full width even for short text, so whatever follows on the line starts at
    // the same place in each row.
    ImGui::Dummy(ImVec2(w, size));
    ImGui::GetWindowDrawList()->AddText(font, size, pos, ImGui::GetColorU32(ImGuiCol_Text), shown.data(),
                                        shown.data() + shown.size());
    if (shown.size() != text.size() && ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::EndTooltip();
    }
    // The record gets the full text, even when the label on screen is shortened.
    access_node(std::string(text), "text", std::string(text), {}, item_enabled(), std::nullopt, item_rect());
}

void scoped_label(const char* scope_id, std::string_view text, ImU32 colour) {
    ImGui::PushID(scope_id);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopID();
    // The record is identified by scope_id, so its id stays the same when the text changes.
    access_node(scope_id, "text", std::string(text), {}, item_enabled(), std::nullopt, item_rect());
}

}  // namespace trelvik
