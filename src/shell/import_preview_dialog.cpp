// The preview of a server or key package, a backup or the previous device state:
// what it holds, what it would replace, and the ways to apply it.
#include <algorithm>
#include <string>

#include <imgui.h>

#include "app/page_context.hpp"
#include "app/reply_table.hpp"
#include "look/access_record.hpp"
#include "look/dialog_parts.hpp"
#include "look/theme.hpp"
#include "look/widgets.hpp"
#include "model/import_preview.hpp"
#include "model/json_helpers.hpp"
#include "platform/access_tree.hpp"
#include "shell/page_dispatcher.hpp"

namespace trelvik {

namespace {

// The font stack is shared by the whole toolkit, so the push and the pop must stay paired around
// this one label.
void strong(std::string_view text) {
    ImGui::PushFont(text_style_font(TextStyle::Button));
    text_label(text);
    ImGui::PopFont();
}

void muted(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, current_palette().muted.vec4());
    text_label(text);
    ImGui::PopStyleColor();
}

// Lays the parts out in one line with dots between them and breaks the line where the next part
// would run past the right edge. The dot stays at the end of the old line. An empty list draws
// nothing.
void summary_row(const trelvik::Json& value) {
    const std::vector<std::string> parts = preview_summary_parts(value);
    // Measured before the first item, while the cursor still stands at the left edge; after that
    // the item positions would give a different value.
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            ImGui::SameLine();
            muted("·");
            const float width = ImGui::CalcTextSize(parts[i].c_str()).x;
            // The last item here is the dot. With the right edge at 400, a dot ending at 300 and a
            // spacing of 8, a part 92 wide stays on the line and one 93 wide starts the next.
            if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width <= right) ImGui::SameLine();
        }
        text_label(parts[i], false);
    }
}

// Draws the strings of a list one by one. A value that is no array draws nothing, and entries that
// are no strings are passed over, because the reference taken below needs a string.
void text_entries(const trelvik::Json& list) {
    if (!list.is_array()) return;
    for (const trelvik::Json& entry : list)
        if (entry.is_string()) text_label(entry.get_ref<const std::string&>());
}

void preview_contents(PreviewKind kind, const trelvik::Json& value) {
    summary_row(value);
    const std::vector<std::string> impact = preview_impact_lines(kind, value);
    // The first line serves as the box's heading, so index 0 is read only after the empty check.
    // The box lives as long as this block; lines that belong in the frame must be drawn before it
    // ends.
    if (!impact.empty()) {
        FramedBox box(ImVec2(14, 10));
        strong(impact[0]);
        for (std::size_t i = 1; i < impact.size(); ++i) text_label(impact[i]);
    }
    // The next three sections all read from this one member, and each is left out with its heading
    // when its list is empty.
    const trelvik::Json& restore = json_member_or_null(value, "restoreImpact");
    const std::span<const trelvik::Json> profiles = json_array(restore, "profiles");
    if (!profiles.empty()) {
        strong("Teamprofile im gesicherten Stand");
        for (const trelvik::Json& profile : profiles) {
            text_label(json_string(profile, "name"));
            // The two remarks are independent of each other, so one profile can show both, one or
            // neither.
            if (!json_string(profile, "pending").empty()) muted("Offener Teamvorgang wird wiederhergestellt.");
            if (json_flag(profile, "cacheMissing"))
                text_label("Offline-Kopie fehlt. Nach dem Wiederherstellen mit dem Teamdienst verbinden.");
        }
    }
    if (!json_array(restore, "removedProfiles").empty()) {
        strong("Entfallende Teamprofile");
        // The list is fetched again as a JSON value because text_entries takes that and not the
        // span used for the check.
        text_entries(json_member_or_null(restore, "removedProfiles"));
    }
    if (!json_array(restore, "replacedDrafts").empty()) {
        strong("Entfallende offene Teamvorgänge");
        text_entries(json_member_or_null(restore, "replacedDrafts"));
    }
    ImGui::Dummy(ImVec2(0, 2));
    const std::span<const trelvik::Json> servers = json_array(value, "servers");
    // Unlike the sections above, this heading is drawn for an empty list too and then shows a
    // count of 0.
    strong("Enthaltene Server (" + std::to_string(servers.size()) + ")");
    for (std::size_t i = 0; i < servers.size(); ++i) {
        // The index keeps the toolkit IDs of two servers with the same name apart.
        ImGui::PushID(static_cast<int>(i));
        text_label(json_string(servers[i], "name"));
        ImGui::PopID();
    }
}

// The three ways to apply a package; true when one was chosen. After a click
// the remaining buttons are not drawn.
bool import_apply_choices(PageContext app, FooterRow& footer, const trelvik::Json& value) {
    const std::span<const trelvik::Json> entries = json_array(value, "replaceImpact");
    // Sent back with both requests, which differ only in their mode.
    const trelvik::Json& id = json_member_or_null(value, "id");
    if (footer.button("Als neue Einträge importieren")) {
        app.request("apply-import", {{"id", id}, {"mode", "copy"}});
        return true;
    }
    if (footer.button("Vorhandene überspringen")) {
        app.request("apply-import", {{"id", id}, {"mode", "skip"}});
        return true;
    }
    // The empty check comes first, so the button is not even drawn when nothing would be replaced.
    // A click sends no request; it opens a form that is given the entries concerned.
    if (!entries.empty() && footer.button("Ersetzen vorbereiten")) {
        app.dialogs().open_form(replace_servers_form(value, {entries.begin(), entries.end()}));
        return true;
    }
    return false;
}

// Returns true when the preview is to close. The row object is handed on by reference, so the
// import choices and the closing button share one footer.
bool preview_footer(PageContext app, PreviewKind kind, const trelvik::Json& value) {
    FooterRow footer;
    if (kind == PreviewKind::ServerPackage) {
        if (import_apply_choices(app, footer, value)) return true;
    } else if (footer.button("Wiederherstellung vorbereiten")) {
        // The form is opened while the preview is still up; returning true makes
        // import_preview_modal close its own popup in the same frame.
        app.dialogs().open_form(restore_backup_form(value));
        return true;
    }
    return footer.button("Schließen");
}

}  // namespace

// Returns true in the frame in which a choice, the closing button or Escape ends the preview, and
// false while it stays open or is not drawn.
bool import_preview_modal(PageContext app, const std::string& method, const trelvik::Json& value) {
    // Only the previews' replies open the dialog; a backup's is the one that offers a restore.
    const PreviewKind kind = preview_kind(method).value_or(PreviewKind::Backup);
    // A package's footer can hold four buttons where the other kinds have two, and it asks for 744
    // instead of 640.
    const float width = dialog_width(kind == PreviewKind::ServerPackage ? 744 : 640, window_content_size().x);
    if (!begin_themed_modal("preview", width)) return false;
    dialog_title(preview_title(kind));
    const float height = scroll_height(window_content_size().y, 230, 48, 480);
    // The toolkit keeps the scroll position by child ID. With the package's id in it, another
    // preview gets its own position instead of taking over the last one.
    const std::string scroll_id = "preview-contents" + json_member_or_null(value, "id").dump();
    if (ImGui::BeginChild(scroll_id.c_str(), ImVec2(0, height), false)) preview_contents(kind, value);
    // EndChild is due whatever BeginChild returned, whereas the contents are skipped when it
    // returned false. The footer follows outside the child, so it does not scroll away.
    ImGui::EndChild();
    bool closed = preview_footer(app, kind, value);
    if (!closed && plain_escape_pressed()) closed = true;
    // Has to run before end_themed_modal, while the preview is still the current popup.
    if (closed) ImGui::CloseCurrentPopup();
    end_themed_modal();
    return closed;
}

}  // namespace trelvik
