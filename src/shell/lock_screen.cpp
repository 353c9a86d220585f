/*
 * Draws the window while the store is locked. locked_panel paints the ground, works out a centred
 * column and places the brand, the framed card and the theme row in it; the card's body is a
 * callback that picks its content by the app's lock face. Setting up and unlocking share one card,
 * which reads the passphrase fields, lets lock_enter judge the Enter key and submits through the
 * app. The passphrases stay in buffers reached through the app. Several helpers refer to the item
 * drawn last, so measuring, focusing and recording must directly follow the item they mean.
 */
#include "shell/lock_screen.hpp"

#include <algorithm>

#include "app/lock_card_model.hpp"
#include "app/shell_context.hpp"
#include "lib/secure/secure_memory.hpp"
#include "lib/secure/wipe_json.hpp"
#include "look/branding.hpp"
#include "look/fonts.hpp"
#include "look/secret_input.hpp"
#include "look/spinner.hpp"
#include "look/theme.hpp"
#include "look/widgets.hpp"
#include "model/settings_forms.hpp"
#include "platform/access_tree.hpp"
#include "platform/toolkit_state.hpp"
#include "shell/theme_picker.hpp"

namespace trelvik {

namespace {

// The first block a passphrase gets, so that typing rarely has to grow it.
constexpr std::size_t kFirstCapacity = 63;

// The rectangle of the item drawn last, in screen coordinates; another item drawn in between would
// be reported instead.
AccessRect last_rect() {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 size = ImGui::GetItemRectSize();
    return {min.x, min.y, size.x, size.y};
}

// Moves the cursor so that an item `width` wide sits in the middle of the card.
void centre_next(const CardBox& card, float width) {
    // With a card at 100 that is 400 wide, an item of 120 starts at 240. An item wider than the
    // card starts at its left edge instead of sticking out on both sides.
    const float x = card.left + std::max(0.0f, (card.width - width) * 0.5f);
    ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
}

// A text centred in the card when it fits on one line, else wrapped at its width.
void card_text(const CardBox& card, const char* id, std::string_view text, ImU32 colour) {
    // Both ends of the text are passed, here and when drawing, because a string_view need not end
    // in a null character.
    const float width = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    if (width <= card.width) centre_next(card, width);
    // The toolkit expects the wrap position relative to the window's content, while the card is in
    // screen coordinates. A card ending at 700 in an unscrolled window at 200 gives 500.
    const float wrap = card.left + card.width - ImGui::GetWindowPos().x + ImGui::GetScrollX();
    ImGui::PushTextWrapPos(wrap);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    access_node(id, "text", std::string(text), {}, last_item_enabled(), std::nullopt, last_rect());
}

void card_heading(const CardBox& card, const char* text) {
    ImGui::PushFont(text_style_font(TextStyle::Heading));
    // Measured with the heading font already pushed; the width in the normal font would put the
    // text off centre.
    centre_next(card, ImGui::CalcTextSize(text).x);
    ImGui::TextUnformatted(text);
    ImGui::PopFont();
    access_node(text, "heading", text, {}, true, std::nullopt, last_rect());
}

// A spinner and a text in one centred row.
void busy_row(const CardBox& card, const char* text) {
    // Counts the spinner as one line height wide, then the spacing and the text, so that the row
    // is centred as a whole.
    const float width = ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.x + ImGui::CalcTextSize(text).x;
    centre_next(card, width);
    spinner();
    ImGui::SameLine();
    ImGui::TextUnformatted(text);
    // The last item is the text, so the recorded rectangle leaves the spinner out.
    access_node(text, "text", text, {}, true, std::nullopt, last_rect());
}

// True while no widget holds the keyboard and none is about to receive it. A
// pressed mouse button is about to hand it to what it points at.

bool enter_pressed() {
    // The false turns key repeat off, so holding Enter down counts once and not again and again.
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

// A text link in the accent colour, underlined while hovered; `tooltip` may be null.
bool text_link(const char* id, const char* label, const char* tooltip) {
    const ThemePalette& palette = current_palette();
    const ImVec2 size = ImGui::CalcTextSize(label);
    // Taken before the button, which moves the cursor on; the label and its underline are painted
    // by hand at this spot.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(id, size);
    // The draw list does not apply the style's alpha by itself. Passing it in makes the link fade
    // along with the other controls inside a disabled block.
    const ImU32 colour = palette.accent.u32(ImGui::GetStyle().Alpha);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddText(pos, colour, label);
    if (ImGui::IsItemHovered())
        painter->AddLine(ImVec2(pos.x, pos.y + size.y), ImVec2(pos.x + size.x, pos.y + size.y), colour, 1.0f);
    // A disabled link gets no underline but still shows its tooltip. The text goes through a "%s"
    // so that a percent sign in it is not taken as a format.
    if (tooltip && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tooltip);
    access_node(id, "link", label, {}, last_item_enabled(), std::nullopt, last_rect());
    return clicked;
}

// Draws `body` inside a filled, stroked frame `width` wide at the cursor; `body`
// gets the frame's content box.
template <typename Body>
void card_frame(float width, float side_margin, Body body) {
    const ThemePalette& palette = current_palette();
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // The frame's height is known only once the body is drawn. The body therefore goes into
    // channel 1 and the frame afterwards into channel 0, which the merge puts underneath. The body
    // must not split this draw list again.
    painter->ChannelsSplit(2);
    painter->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(start.x + side_margin, start.y + 20));
    ImGui::BeginGroup();
    // The margin is taken off both sides: a frame 440 wide with a margin of 32 leaves 376. The
    // lower limit of 1 keeps the width positive in a very narrow window.
    body(CardBox{start.x + side_margin, std::max(1.0f, width - 2 * side_margin)});
    ImGui::EndGroup();
    // The group's rectangle spans all that the body drew, so its lower edge gives the end of the
    // content; the 20 matches the space above it.
    const float bottom = ImGui::GetItemRectMax().y + 20;
    painter->ChannelsSetCurrent(0);
    painter->AddRectFilled(start, ImVec2(start.x + width, bottom), palette.surface.u32(), 8.0f);
    painter->AddRect(start, ImVec2(start.x + width, bottom), palette.border.u32(), 8.0f, 0, 1.0f);
    painter->ChannelsMerge();
    // Goes back to the start and claims the whole frame as one item, padding included. With a
    // start at 100 and content ending at 380, the bottom is 400 and the item 300 high, and what
    // follows begins below the frame.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, bottom - start.y));
}

// Extra space before the next item, on top of the usual item spacing.
void vertical_space(float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points); }

}  // namespace

FieldResponse passphrase_field(const CardBox& card, const char* label, const char* hint, secure::SecretText& text) {
    FieldResponse response;
    // Brings the label and its input closer together than other items; undone before returning.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 4));
    const float left = ImGui::GetCursorScreenPos().x;
    // A card without a width means the field takes the room left in the window.
    const float width = card.width > 0 ? card.width : ImGui::GetContentRegionAvail().x;
    ImGui::TextUnformatted(label);
    if (hint) {
        // The room to the right of the label. For a field from 100 to 500, a label ending at 260
        // and a spacing of 8, this is 232; a wider hint goes below the label.
        const float room = left + width - (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x);
        if (ImGui::CalcTextSize(hint).x <= room) ImGui::SameLine();
        ImGui::TextColored(current_palette().muted.vec4(), "%s", hint);
    }

    // Done before the input is drawn; a buffer that is already large enough is left as it is.
    if (text.capacity() < kFirstCapacity) text.reserve(kFirstCapacity);
    ImGui::PushID("workspace-passphrase");
    // Both fields of the set-up card use the same input name, so the label in the ID is what keeps
    // them apart.
    ImGui::PushID(label);
    ImGui::SetNextItemWidth(width);
    // Leaving the field wipes the toolkit's copies of the text.
    response.changed = input_password("##input", text);
    // Asks about the item drawn last, so it must follow the input directly. lock_card relies on it
    // to tell in which field Enter was pressed.
    response.deactivated = ImGui::IsItemDeactivated();
    const std::string field_id = std::string("workspace-passphrase/") + label;
    if (ImGui::IsItemActive()) access_tree().set_focus(field_id);
    ImGui::PopID();
    ImGui::PopID();
    // The value is never recorded: the tree is written to disk.
    access_node(field_id, "password", label, {}, last_item_enabled(), std::nullopt, last_rect());
    ImGui::PopStyleVar();
    return response;
}

void lock_card_links(ShellContext app, const CardBox& card, bool exists) {
    const bool can_submit = app.lock_can_submit();
    const char* restore = "Sicherung wiederherstellen";
    const char* previous = "Vorherigen Stand öffnen";
    const float spacing = 18;
    float width = ImGui::CalcTextSize(restore).x;
    if (exists) width += spacing + ImGui::CalcTextSize(previous).x;
    ImGui::BeginDisabled(!can_submit);
    // The width covers both links and the gap when a store exists: 180, 18 and 150 make 348. If
    // that does not fit, the links start where the cursor already stands.
    if (width <= card.width) centre_next(card, width);
    if (text_link("restore-backup", restore, "Einen gesicherten Bestand auf diesem Gerät öffnen.")) {
        app.file_passphrase_form("Sicherung öffnen", "preview-backup", false, "qvbackup", trelvik::Json::object());
    }
    if (exists) {
        // What is left of the line after the first link and the gap; a second link that is wider
        // gets a line of its own.
        const float room = card.left + card.width - (ImGui::GetItemRectMax().x + spacing);
        if (ImGui::CalcTextSize(previous).x <= room) ImGui::SameLine(0, spacing);
        if (text_link("open-previous", previous, nullptr)) {
            app.dialogs().open_form(previous_state_form());
        }
    }
    ImGui::EndDisabled();
}

void lock_card(ShellContext app, const CardBox& card, bool exists) {
    const bool busy = app.lock_busy();
    const bool can_submit = app.lock_can_submit();
    const ThemePalette& palette = current_palette();

    card_heading(card, exists ? "Arbeitsbereich entsperren" : "Arbeitsbereich einrichten");
    if (!exists)
        card_text(card, "setup-hint", "Mit dieser Passphrase entsperrst du deinen Bestand.", palette.muted.u32());
    vertical_space(10);

    // Read once ahead of the fields, so that both of them and lock_enter judge the same key press.
    const bool pressed = enter_pressed();
    const FieldResponse first =
        passphrase_field(card, "Master-Passphrase", exists ? nullptr : "12 bis 1.024 Zeichen", app.passphrase());
    // Enter makes a single-line input give up the keyboard. Both together in one frame mean Enter
    // was pressed in this field, and not that it was left by Tab or a click.
    const bool enter_first = pressed && first.deactivated;
    // The -1 aims at the input just drawn, so this has to come before the next widget. After Enter
    // in the field the focus is not taken back, or it would work against moving on to the second
    // field or submitting.
    if (!enter_first && can_submit && keyboard_free()) ImGui::SetKeyboardFocusHere(-1);

    // The outcome for the unlock card, which has no second field. When setting up, it is replaced
    // below, once the repeated passphrase has reported too.
    EnterOutcome enter = lock_enter(false, pressed, first.deactivated, false, true);
    if (!exists) {
        vertical_space(2);
        const FieldResponse repeat = passphrase_field(card, "Passphrase wiederholen", nullptr, app.passphrase_repeat());
        enter = lock_enter(true, pressed, first.deactivated, repeat.deactivated, app.passphrase_repeat().empty());
        // Must stay right behind the second field, because the -1 means the item drawn last.
        if (enter.focus_repeat) ImGui::SetKeyboardFocusHere(-1);
    }

    if (!app.error_message().empty()) card_text(card, "lock-error", app.error_message(), palette.danger.u32());
    vertical_space(6);

    const char* submit_label = exists ? "Entsperren" : "Arbeitsbereich anlegen";
    ImGui::PushFont(text_style_font(TextStyle::Button));
    // The button's width as its label plus the padding on both sides, measured in the button font
    // pushed above.
    centre_next(card, ImGui::CalcTextSize(submit_label).x + 2 * ImGui::GetStyle().FramePadding.x);
    ImGui::BeginDisabled(!can_submit);
    const bool clicked = primary_button(submit_label, ImVec2(0, 36));
    ImGui::EndDisabled();
    ImGui::PopFont();

    // The disabled button already holds back clicks, but Enter does not pass through it, so
    // can_submit is checked here as well.
    if (can_submit && (clicked || enter.submit)) app.submit_lock_card(exists);

    // The busy state was read at the top, so a submit in this frame shows the row in the next one
    // at the earliest.
    if (busy) busy_row(card, exists ? "Bestand wird entschlüsselt …" : "Bestand wird angelegt …");

    vertical_space(10);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(card.left, at.y), ImVec2(card.left + card.width, at.y),
                                        palette.border.u32(), 1.0f);
    // A line painted into the draw list takes up no room in the layout; this item reserves it.
    ImGui::Dummy(ImVec2(card.width, 1));
    lock_card_links(app, card, exists);
}

// Draws one of the four faces, each of which returns by itself. There is no default, so a further
// face would leave the card empty until it gets a case here.
void workspace_gate(ShellContext app, const CardBox& card, ImU32 danger) {
    switch (app.lock_face()) {
        case LockFace::Gate: {
            card_heading(card, "Arbeitsbereich nicht erreichbar");
            card_text(card, "gate-error", app.error_message(), danger);
            const char* label = "Erneut verbinden";
            ImGui::PushFont(text_style_font(TextStyle::Button));
            centre_next(card, ImGui::CalcTextSize(label).x + 2 * ImGui::GetStyle().FramePadding.x);
            const bool clicked = primary_button(label);
            ImGui::PopFont();
            if (clicked) app.reconnect();
            return;
        }
        case LockFace::Loading: {
            busy_row(card, "Arbeitsbereich wird geladen …");
            // A message can stand below the spinner; loading goes on being shown with it.
            if (!app.error_message().empty()) card_text(card, "loading-error", app.error_message(), danger);
            return;
        }
        case LockFace::SetUp: lock_card(app, card, false); return;
        case LockFace::Unlock: lock_card(app, card, true); return;
    }
}

void locked_panel(ShellContext app) {
    const ThemePalette& palette = current_palette();
    // The lock screen's ground is the faint colour, margins included.
    const ImVec2 window_min = ImGui::GetWindowPos();
    const ImVec2 window_size = ImGui::GetWindowSize();
    // Painted into the outer window before the child begins, so that it lies behind everything
    // else and also covers the window's padding.
    ImGui::GetWindowDrawList()->AddRectFilled(
        window_min, ImVec2(window_min.x + window_size.x, window_min.y + window_size.y), palette.faint.u32());
    ImGui::BeginChild("lock-scroll", ImVec2(0, 0), false);
    const ImVec2 available = ImGui::GetContentRegionAvail();
    const LockLayout layout = lock_layout(available.x, available.y);
    // A column of 440 in 1000 available points starts 280 in. A window narrower than the column
    // starts it at the left edge.
    const float column_left =
        ImGui::GetCursorScreenPos().x + std::max(0.0f, (available.x - layout.column_width) * 0.5f);
    if (layout.top_space > 0) ImGui::Dummy(ImVec2(1, layout.top_space));

    // The column the brand, the card and the theme row are centred in.
    const CardBox card{column_left, layout.column_width};
    // The brand: product icon and name, centred over the card.
    {
        // Has to match what brand_block draws: 36, one item spacing and the name at the brand's
        // size. FLT_MAX keeps the measured text from being wrapped.
        const float brand_width =
            36 + ImGui::GetStyle().ItemSpacing.x +
            font_of(FontFamily::Medium, kHeadingSize)->CalcTextSizeA(kBrandSize, FLT_MAX, 0.0f, "Trelvik Pro").x;
        centre_next(card, brand_width);
        brand_block(app.look().brand());
    }
    vertical_space(6);
    // card_frame starts at the cursor, which after the brand does not stand at the column's left
    // edge.
    ImGui::SetCursorScreenPos(ImVec2(column_left, ImGui::GetCursorScreenPos().y));
    card_frame(layout.column_width, layout.card_side_margin,
               [&](const CardBox& content) { workspace_gate(app, content, palette.danger.u32()); });
    vertical_space(2);

    // A compact row: the choices are smaller than the card's controls.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, 4));
    const char* label = "Farbschema";
    const ImGuiStyle& style = ImGui::GetStyle();
    // Measures the three choices as one string and adds two paddings for each, plus 8. With the
    // padding of 10 pushed above, that is 68 on top of the text, so the push must come first.
    const float choices_width = ImGui::CalcTextSize("SystemHellDunkel").x + 6 * style.FramePadding.x + 8;
    const float row_width = ImGui::CalcTextSize(label).x + style.ItemSpacing.x + choices_width;
    if (row_width <= card.width) centre_next(card, row_width);
    else ImGui::SetCursorScreenPos(ImVec2(column_left, ImGui::GetCursorScreenPos().y));
    // Lowers the label to the text line of the framed choices beside it.
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(palette.muted.vec4(), "%s", label);
    access_node("theme-label", "text", label, {}, true, std::nullopt, last_rect());
    const float room = column_left + layout.column_width - (ImGui::GetItemRectMax().x + style.ItemSpacing.x);
    // If the label and the choices do not fit side by side, the choices go on a line of their own
    // at the column's left edge.
    if (choices_width <= room) ImGui::SameLine();
    else ImGui::SetCursorScreenPos(ImVec2(column_left, ImGui::GetCursorScreenPos().y));
    // The picker works on a copy, and the app's preferences change only through change_appearance
    // once a choice was made.
    Preferences chosen = app.look().preferences();
    if (theme_picker(chosen.theme)) app.change_appearance(chosen);
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

}  // namespace trelvik
