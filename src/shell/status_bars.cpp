/*
 * Draws the bars around the page with ImGui, rebuilt in each frame from the app's state or from
 * the strings passed in. Items of unknown width go through RowFlow: the caller announces a width
 * with place(), then draws the item, and the next place() measures from that item's rectangle.
 * Clicks act at once, by navigating through the app or by clearing the caller's message string.
 * notice_over_dialog is the exception, as it paints on the foreground layer and takes no clicks.
 */
#include "shell/status_bars.hpp"

#include <algorithm>
#include <string>

#include <imgui.h>

#include "app/shell_context.hpp"
#include "app/status_bar_model.hpp"
#include "look/access_record.hpp"
#include "look/fonts.hpp"
#include "look/spinner.hpp"
#include "look/theme.hpp"
#include "look/widgets.hpp"
#include "platform/access_tree.hpp"
#include "platform/toolkit_state.hpp"

namespace trelvik {

namespace {

// Least width that must be free in the row before the counts move to the right edge; with less
// they flow on like another item.
constexpr float kCountsRoom = 180;

// In screen coordinates: the content region is relative to the window, so the window's position is
// added.
float right_edge() { return ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x; }

float text_width(std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; }

// Frame padding counts on both sides: a text of 60 with a padding of 8 gives 76.
float button_width(std::string_view label) { return text_width(label) + 2 * ImGui::GetStyle().FramePadding.x; }

// Places items left to right and starts a further row when one does not fit.
class RowFlow {
public:
    // Call this right before drawing the item, with nothing else drawn since the previous one,
    // because it measures from ImGui's last item. ImGui has already moved the cursor to a new row
    // by then, so a further row needs no action and only staying needs SameLine. With the last
    // item ending at 300, a spacing of 8 and the edge at 400, a width of 92 stays and 93 wraps.
    void place(float width) {
        if (!first_) {
            const float x = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
            if (x + width <= right_edge()) ImGui::SameLine();
        }
        first_ = false;
    }
    // The width left in the current row after the last item.
    float room() const {
        if (first_) return ImGui::GetContentRegionAvail().x;
        // Turns negative when the last item reaches the edge, which callers can compare like any
        // other width.
        return right_edge() - (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x);
    }

private:
    bool first_ = true;
};

bool bar_button(const char* label) {
    const bool clicked = themed_button(label);
    access_node(label, "button", label, {}, item_enabled(), std::nullopt, item_rect());
    return clicked;
}

}  // namespace

void status_bar(PageContext app, bool work_under_way) {
    const ThemePalette& palette = current_palette();
    ImGui::AlignTextToFramePadding();
    RowFlow row;
    const std::vector<std::string> labels = store_labels(app.state());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        row.place(text_width(labels[i]));
        scoped_label(("store-label-" + std::to_string(i)).c_str(), labels[i], palette.text.u32());
    }
    if (backup_problem(app.status())) {
        const char* label = "Sicherungsfehler prüfen";
        row.place(button_width(label));
        if (bar_button(label)) {
            app.nav().open_settings(SettingsSection::Backups);
        }
    }
    if (work_under_way) {
        const char* label = "Vorgang läuft …";
        // Spinner, gap and label are announced as one width, so that the label cannot be parted
        // from its spinner at a row's end.
        row.place(ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.x + text_width(label));
        spinner();
        ImGui::SameLine();
        scoped_label("work-under-way", label, palette.text.u32());
    }
    const std::string counts = counts_text(app.state());
    if (row.room() >= kCountsRoom) {
        // Right-aligned at the bar's end.
        ImGui::SameLine(0, 0);
        ImGui::SetCursorScreenPos(ImVec2(right_edge() - text_width(counts), ImGui::GetCursorScreenPos().y));
    } else {
        row.place(text_width(counts));
    }
    scoped_label("counts", counts, palette.muted.u32());
}

void notice_over_dialog(const std::string& error_message, const std::string& info_message) {
    // An error takes precedence, so the confirmation stays hidden until the error is cleared.
    if (info_message.empty() || !error_message.empty()) return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 pad(14, 8);
    // At most 560, and less in a narrow window: a width of 500 leaves 500 - 56 = 444.
    const float wrap = std::min(viewport->WorkSize.x - 4 * pad.x, 560.0f);
    const ImVec2 text = ImGui::CalcTextSize(info_message.c_str(), nullptr, false, wrap);
    // Centres the padded box: a text 200 wide in a work area of 1000 starts the box at 400 - 14 =
    // 386, and it ends at 614.
    const ImVec2 min(viewport->WorkPos.x + (viewport->WorkSize.x - text.x) / 2 - pad.x, viewport->WorkPos.y + 48);
    const ImVec2 max(min.x + text.x + 2 * pad.x, min.y + text.y + 2 * pad.y);
    const ThemePalette& palette = current_palette();
    // The foreground list is painted above all windows, so a modal's dimming does not cover it.
    ImDrawList* painter = ImGui::GetForegroundDrawList();
    painter->AddRectFilled(min, max, palette.surface.u32(), ImGui::GetStyle().FrameRounding);
    painter->AddRect(min, max, palette.border.u32(), ImGui::GetStyle().FrameRounding);
    painter->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(min.x + pad.x, min.y + pad.y),
                     ImGui::GetColorU32(ImGuiCol_Text), info_message.c_str(), nullptr, wrap);
    // The box is painted and is no ImGui item, so its rectangle is passed by hand.
    access_node("notice-over-dialog", "text", info_message, {}, true, std::nullopt,
                AccessRect{min.x, min.y, max.x - min.x, max.y - min.y});
}

void notice_bar(std::string& error_message, std::string& info_message) {
    const ThemePalette& palette = current_palette();
    const bool error_shown = !error_message.empty();
    const char* close = "Schließen";
    ImGui::AlignTextToFramePadding();
    float left = ImGui::GetCursorScreenPos().x;
    if (error_shown) {
        ImGui::PushFont(text_style_font(TextStyle::Button));
        scoped_label("notice-kind", "Fehler", palette.danger.u32());
        ImGui::PopFont();
        ImGui::SameLine();
        left = ImGui::GetCursorScreenPos().x;
    }
    // A message longer than the bar wraps onto further rows beside the kind.
    const float message_room = right_edge() - left - button_width(close) - 2 * ImGui::GetStyle().ItemSpacing.x;
    const std::string& message = error_shown ? error_message : info_message;
    // The wrap position is relative to the window, unlike the screen coordinates used for the
    // room. The floor of 40 keeps it to the right of the message's start even when the button
    // leaves no room.
    const float wrap_at = ImGui::GetCursorPosX() + std::max(message_room, 40.0f);
    // A wrapped message moves the cursor down, so the first row's height is kept for the button.
    const float row_top = ImGui::GetCursorScreenPos().y;
    ImGui::PushTextWrapPos(wrap_at);
    ImGui::TextUnformatted(message.data(), message.data() + message.size());
    ImGui::PopTextWrapPos();
    access_node("notice-message", "text", message, {}, true, std::nullopt, item_rect());
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(right_edge() - button_width(close), row_top));
    if (bar_button(close)) {
        // Clears only the message on display: a confirmation waiting behind an error appears in
        // the next frame.
        if (error_shown) error_message.clear();
        else info_message.clear();
    }
    // The panel's height follows the taller of the message and the button.
    ImGui::SetCursorScreenPos(ImVec2(after.x, std::max(after.y, ImGui::GetCursorScreenPos().y)));
    // Moving the cursor alone does not extend the window's content; an empty item does.
    ImGui::Dummy(ImVec2(0, 0));
}

void workspace_state_bar(PageContext app) {
    const StoreStateNotice notice = store_state_notice(app.state());
    if (!notice.shown) return;
    const ThemePalette& palette = current_palette();
    ImGui::AlignTextToFramePadding();
    RowFlow row;
    ImGui::PushFont(text_style_font(TextStyle::Button));
    // Measured while the button font is pushed, because text_width uses the current font.
    row.place(text_width(notice.chip));
    scoped_label("store-state", notice.chip, (notice.revoked ? palette.danger : palette.warning).u32());
    ImGui::PopFont();
    row.place(text_width(notice.detail));
    scoped_label("store-state-detail", notice.detail, palette.text.u32());
    const char* label = "Arbeitsbereich prüfen";
    row.place(button_width(label));
    if (bar_button(label)) {
        app.team().show_members_tab(true);
        app.nav().open(Page::Workspaces);
    }
}

void open_sessions_bar(ShellContext app) {
    const bool live = app.is_live_session_server();
    const BackTab back = app.back_tab(live);
    // A click on the back tab has an effect only when the model says that it navigates.
    if (tab_button(back.selected, (back.label + "##back-tab").c_str()) && back.navigates) app.navigate_back();
    ImGui::SameLine();
    vertical_separator();
    ImGui::SameLine();

    const std::vector<SessionChip> chips = app.session_chips();
    // One width for all chips, worked out from the room left beside the back tab.
    const float width = chip_width(ImGui::GetContentRegionAvail().x, ImGui::GetStyle().ItemSpacing.x, chips.size());
    RowFlow row;
    row.place(0);  // continues the row of the back tab
    for (std::size_t i = 0; i < chips.size(); ++i) {
        const SessionChip& chip = chips[i];
        // The first chip was placed by the call above; the others wrap when the row is full.
        if (i > 0) row.place(width);
        ImGui::BeginDisabled(!chip.enabled);
        // The text after ## is not shown but counts for the ImGui ID, so chips with equal labels
        // stay apart.
        const bool clicked = tab_button(chip.selected, (chip.label + "##" + chip.id).c_str(), true, width);
        ImGui::EndDisabled();
        if (clicked) app.switch_to_live_session(chip.page);
    }
}

void focus_server_search(PageViews& views) {
    // The sidebar hands its search field the keyboard when it next draws it.
    views.sidebar.focus_search_request = true;
}

}  // namespace trelvik
