/*
 * Draws the open form as one modal and edits it in place, returning just the wish to submit or to
 * close. In each frame the banner comes first, then a region that is disabled while the form may
 * not be edited, then status lines and the footer. Side requests, such as a generated password or
 * an invitation check, are left in the form's pending fields instead of being sent here. The order
 * inside the body matters, since a changed inventory selection must clear the confirmation before
 * the checkbox is drawn. Scroll height and first focus are remembered in ImGui's state storage,
 * keyed by the form's id.
 */
#include "shell/form_dialog.hpp"

#include <algorithm>

#include "app/reply_table.hpp"
#include "app/shell_context.hpp"
#include "model/json_helpers.hpp"
#include "look/spinner.hpp"
#include "look/theme.hpp"
#include "look/widgets.hpp"
#include "look/dialog_parts.hpp"
#include "look/field_editors.hpp"
#include "shell/form_panels_placeholder.hpp"
#include "model/key_forms.hpp"
#include "app/repository_options.hpp"
#include "look/secret_input.hpp"
#include "model/remaining_validity.hpp"
#include "platform/access_tree.hpp"
#include "platform/toolkit_state.hpp"

namespace trelvik {

namespace {

constexpr float kFocusMargin = 28;

// A key assignment, not a removal: its notice follows the key summary.
bool assigns_key(const Form& form) {
    // This test decides three things together: where the notice goes, whether the key summary is
    // drawn, and whether confirming needs an expected key.
    return form_traits(form.action).shows_key_summary && !json_flag(form.params, "remove");
}

constexpr float kLongNotice = 240;

void notice(const std::string& text) {
    // The 24 is the box's horizontal padding of 12 on both sides, so the text is measured at the
    // width it will wrap to. The lower bound of 1 matters because CalcTextSize does not wrap at a
    // width of zero or less.
    const float width = std::max(ImGui::GetContentRegionAvail().x - 24, 1.0f);
    const bool long_text = ImGui::CalcTextSize(text.c_str(), nullptr, false, width).y > kLongNotice;
    {
        FramedBox box(ImVec2(12, 8));
        // A long list (thousands of hosts to import) scrolls in a box of its own, so
        // that what follows it (the confirmation, the buttons) stays in view.
        if (long_text) ImGui::BeginChild("notice-list", ImVec2(0, kLongNotice), false);
        text_label(text);
        if (long_text) ImGui::EndChild();
    }
    ImGui::Dummy(ImVec2(0, 4));
}

// Scrolls the current window so that the rectangle shows with a margin.
void keep_visible(ImVec2 min, ImVec2 max) {
    const WindowGeometry window = current_window_geometry();
    const float scroll = window.scroll_y;
    // Screen positions become scroll content positions by taking off the window's origin and
    // adding the scroll. With window.y 100, scroll 50 and min.y 110, top is 110 - 100 + 50 - 28 =
    // 32; that is above 50, so the window scrolls to 32.
    const float top = min.y - window.y + scroll - kFocusMargin;
    const float bottom = max.y - window.y + scroll + kFocusMargin;
    const float height = window.height;
    // The top edge is tested first, so when both edges lie outside the view the start of the
    // editor is shown. Near the top of the form the margin would make the offset negative, hence
    // the clamp to 0.
    if (top < scroll) ImGui::SetScrollY(std::max(top, 0.0f));
    else if (bottom > scroll + height) ImGui::SetScrollY(bottom - height);
}

// Fields that take typed text; the first of them takes the keyboard when a form opens.
bool takes_text(FieldKind kind) {
    return kind == FieldKind::Text || kind == FieldKind::Password || kind == FieldKind::Multiline ||
           kind == FieldKind::Integer;
}

void draw_fields(Form& form) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID opened_key = ImGui::GetID("first-field-focused");
    // The flag lives in the storage of the body's child window, whose id includes the form's id,
    // so another form gets its own first focus. It is set even if no text field is found, so a
    // field revealed later does not seize the keyboard.
    bool focus_first = !storage->GetBool(opened_key, false);
    storage->SetBool(opened_key, true);
    bool toggle_drawn = false;
    for (std::size_t i = 0; i < form.fields.size(); ++i) {
        FormField& field = form.fields[i];
        // The toggle is drawn once, just before the first advanced field, and not at all in a form
        // without one. Ordinary fields after it stay visible when the section is folded.
        if (field.advanced && !toggle_drawn) {
            toggle_drawn = true;
            ImGui::PushID("advanced-fields-toggle");
            disclosure_toggle(form_traits(form.action).advanced_label, form.advanced_shown);
            ImGui::PopID();
        }
        if (field.advanced && !form.advanced_shown) continue;
        // The index keeps widgets of equally labelled fields apart. Skipped advanced fields still
        // count, so unfolding the section does not change the ids of the others.
        ImGui::PushID(static_cast<int>(i));
        if (field.heading) {
            ImGui::Dummy(ImVec2(0, 6));
            section_heading(field.heading->c_str());
        }
        if (focus_first && takes_text(field.kind)) {
            // SetKeyboardFocusHere targets the next widget submitted, so it must come before the
            // row.
            ImGui::SetKeyboardFocusHere();
            focus_first = false;
        }
        // The group turns label and editor into one item, so that the activation test and the
        // rectangle below cover the whole row.
        ImGui::BeginGroup();
        field_row(field);
        ImGui::EndGroup();
        // The group reports the editor inside it that took the keyboard (Tab).
        if (ImGui::IsItemActivated()) keep_visible(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        ImGui::PopID();
    }
}

void draw_generator(Form& form) {
    // Dereferenced without a test: form_body calls this just when the form has a generator.
    PasswordGeneratorOptions& generator = *form.generator;
    ImGui::PushID("form-generator");
    disclosure_toggle("Passwort erzeugen", generator.open);
    if (generator.open) {
        labelled_checkbox("Klassisches VNC: 8 ASCII-Zeichen", generator.vnc);
        password_generator_options(generator, !generator.vnc);
        if (plain_button("Neues Passwort ins Formular einsetzen"))
            form.pending_generate = generate_password_params(form);
        text_label("Wird erst mit Zugang speichern übernommen. Ändert kein Passwort auf dem Server.");
    }
    ImGui::PopID();
}

void draw_confirmation(Form& form) {
    // An invitation form shows either the check button or, once checked, the address. The code is
    // sent along with the form's id, and with an empty code the button is disabled.
    if (form_traits(form.action).needs_checked_invitation) {
        const FormField* invitation = find_field(form.fields, "invitation");
        const std::string code = invitation ? invitation->value.str() : std::string();
        if (!invitation_checked(form)) {
            ImGui::BeginDisabled(code.empty());
            if (plain_button("Einladung prüfen"))
                form.pending_invitation_check = trelvik::Json{{"requestId", form.id}, {"invitation", code}};
            ImGui::EndDisabled();
            text_label("Vor dem Beitritt die Adresse des Teamdienstes prüfen.");
        } else {
            // The preview is dereferenced on the strength of invitation_checked, so that function
            // must not return true without one.
            text_label("Teamdienst: " + form.invitation_preview->address);
        }
    }
    ImGui::Dummy(ImVec2(0, 10));
    // Disabling blocks a new tick but does not clear an old one, so code that makes a tick
    // outdated has to reset `confirmed` itself.
    ImGui::BeginDisabled(!confirmation_enabled(form));
    labelled_checkbox(form.confirmation->c_str(), form.confirmed);
    ImGui::EndDisabled();
}

void form_body(PageContext app, Form& form) {
    const bool notice_first = !assigns_key(form);
    if (form.message && notice_first) notice(*form.message);
    draw_fields(form);
    // A tick applied to the earlier selection, so a change withdraws it. This runs before
    // draw_confirmation, so the checkbox already appears empty in the same frame.
    if (form.inventory && inventory_preview_panel(*form.inventory, app.state())) form.confirmed = false;
    if (form.generator) draw_generator(form);
    if (assigns_key(form)) {
        // The fields were drawn just above and may have been edited in this frame, so the options
        // are updated again before the summary uses the form.
        update_repository_options(form, app.state());
        assign_key_form_summary(form, app.state());
        if (form.message) notice(*form.message);
    }
    if (form.confirmation) draw_confirmation(form);
}

// The body's scroll area fits its content up to the limit; the content height
// is the one measured in the previous frame.
void scrolled_body(PageContext app, Form& form, float limit) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID measured_key = ImGui::GetID("form-body-height");
    const float measured = storage->GetFloat(measured_key, limit);
    // A measured height of 180 under a limit of 400 gives 180, and 900 gives 400 with scrolling.
    // The first frame has no measurement and takes the limit. At least 1 is needed because
    // BeginChild reads a height of 0 as "fill the remaining space".
    const float height = std::max(1.0f, std::min(measured, limit));
    // Flattened into the dialog: Tab goes on from the last field to the buttons.
    if (ImGui::BeginChild("form-body", ImVec2(0, height), false, ImGuiWindowFlags_NavFlattened)) {
        form_body(app, form);
        // The cursor position counts from the top of the content, scroll included, so scrolling
        // does not alter the result. The spacing ImGui adds after the last item is taken off, or
        // the area would be too tall by that much. `storage` was fetched before BeginChild and so
        // belongs to the dialog.
        storage->SetFloat(measured_key, ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
    }
    ImGui::EndChild();
}

void error_area(const Form& form) {
    // Form 7 with its second error gives "form-error/7/2"; the same string scopes the ImGui ids
    // and names the accessibility node.
    const std::string scope = "form-error/" + std::to_string(form.id) + "/" + std::to_string(form.error_count);
    ImGui::PushID(scope.c_str());
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float text_height = ImGui::CalcTextSize(form.error.c_str(), nullptr, false, width).y;
    // The area grows with the wrapped text up to 72 and scrolls beyond that; the 2 extra leaves a
    // little room below the last line.
    if (ImGui::BeginChild("error", ImVec2(0, std::min(text_height + 2, 72.0f)), false)) {
        ImGui::PushStyleColor(ImGuiCol_Text, current_palette().danger.vec4());
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(form.error.c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    ImGui::EndChild();
    // A new id for every error, so that a repeated text is announced again.
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 size = ImGui::GetItemRectSize();
    // After EndChild the child itself is the last item, so the rectangle read above is the visible
    // error area and not the full length of the text.
    access_node(scope, "alert", form.error, {}, true, std::nullopt, AccessRect{min.x, min.y, size.x, size.y});
    ImGui::PopID();
}

void busy_line(const char* text) {
    spinner();
    ImGui::SameLine();
    text_label(text, false);
}

// The text wraps beside the button, which keeps to the right edge of a narrow dialog.
void approval_banner(ShellContext app, const trelvik::Json& approval, std::size_t count) {
    const char* button = "Anfrage prüfen";
    const float button_width = ImGui::CalcTextSize(button).x + 2 * ImGui::GetStyle().FramePadding.x;
    const float start_x = ImGui::GetCursorPosX();
    const float available = ImGui::GetContentRegionAvail().x;
    ImGui::AlignTextToFramePadding();
    // With 400 available, a button of 120 and a spacing of 8, the text wraps 272 after the start
    // and the button begins at 280. Both limits are clamped so that a very narrow dialog does not
    // produce a negative width or offset.
    ImGui::PushTextWrapPos(start_x + std::max(available - button_width - ImGui::GetStyle().ItemSpacing.x, 1.0f));
    text_label(std::to_string(count) + " offene KI-Anfrage(n) · " + app.target_label(approval) + " · noch " +
                   remaining_validity_text(approval, app.unix_seconds()),
               false);
    ImGui::PopTextWrapPos();
    ImGui::SameLine(start_x + std::max(available - button_width, 0.0f));
    // Only the id is stored; the approval dialog itself is drawn once choose_dialog picks it.
    if (plain_button(button)) app.dialogs().shown_approval = json_string(approval, "id");
}

bool has_password_field(const Form& form) {
    return std::any_of(form.fields.begin(), form.fields.end(),
                       [](const FormField& field) { return field.kind == FieldKind::Password; });
}

}  // namespace

float form_dialog_max_width(const Form& form) { return form.fields.size() > 2 || form.inventory ? 580.0f : 464.0f; }

float form_body_max_height(float content_height, bool has_error) {
    // A content height of 700 gives 492, or 428 with an error. At 300 it gives 92, and with an
    // error 28, which is raised to 64 so that some of the body stays usable.
    return std::max(64.0f, content_height - 208.0f - (has_error ? 64.0f : 0.0f));
}

bool confirmation_enabled(const Form& form) {
    // The inventory test comes first and applies to every action; the expected key is asked for in
    // assignments only, so a removal can be confirmed without it.
    if (form.inventory && !form.inventory->preview) return false;
    if (assigns_key(form) && !json_member_or_null(form.params, "expectedKeyId").is_string()) return false;
    return true;
}

bool submit_enabled(const Form& form, bool busy, const FormFrameFlags& flags) {
    // A form without an inventory or a confirmation passes those tests. join_ready was worked out
    // before the fields were drawn, which is why the footer checks the invitation again.
    return !busy && !flags.lease_pending && flags.writable && flags.join_ready &&
           (!form.inventory || form.inventory->preview) && (!form.confirmation || form.confirmed);
}

trelvik::Json generate_password_params(const Form& form) {
    const PasswordGeneratorOptions generator = form.generator.value_or(PasswordGeneratorOptions{});
    return {{"requestId", form.id},     {"length", generator.length}, {"lower", generator.lower},
            {"upper", generator.upper}, {"digits", generator.digits}, {"symbols", generator.symbols},
            {"vnc", generator.vnc}};
}

FormFrameResult form_modal_body(ShellContext app, Form& form, const trelvik::Json* approval, std::size_t approval_count,
                                const FormFrameFlags& flags) {
    FormFrameResult result;
    const ImVec2 content = window_content_size();
    // This leaves before any id is pushed or tab stop begun, and the default result asks for
    // nothing, so the form simply stays open.
    if (!begin_themed_modal("form", dialog_width(form_dialog_max_width(form), content.x))) return result;
    ImGui::PushID(static_cast<int>(form.id));
    // Tab reaches every control of the form in order, not only its text fields.
    show_keyboard_after_tab();
    begin_tab_stops();
    // Read once, so that the disabled region, the busy line and the footer agree within the frame.
    const bool busy = app.waiting_for(form.action);

    if (approval) approval_banner(app, *approval, approval_count);

    update_repository_options(form, app.state());
    // The region covers title, body and error but neither the banner nor the footer, so an
    // approval can be opened and the dialog closed while an operation runs.
    ImGui::BeginDisabled(busy || flags.lease_pending || !flags.writable);
    dialog_title(form.title);
    scrolled_body(app, form, form_body_max_height(content.y, !form.error.empty()));
    if (!form.error.empty()) error_area(form);
    ImGui::EndDisabled();
    // Repeated after drawing, because the body may have changed the fields the options depend on.
    update_repository_options(form, app.state());

    if (flags.lease_pending && flags.writable) busy_line("Ausgangsstand wird gesichert \u2026");
    if (!flags.writable) text_label("Dieser Arbeitsbereich ist schreibgeschützt. Deine Eingaben bleiben erhalten.");
    if (busy) busy_line("Vorgang läuft \u2026");

    {
        FooterRow footer;
        // The code may have changed in this very frame, after the flags were worked out.
        const bool join_current = !form_traits(form.action).needs_checked_invitation || invitation_checked(form);
        if (footer.button(std::string(form_submit_label(form)).c_str(),
                          submit_enabled(form, busy, flags) && join_current))
            result.submit_requested = true;
        if (footer.button(busy ? "Dialog schließen" : "Abbrechen")) result.close_requested = true;
        // The draft button needs a write form and a non-empty string under context.pending. The
        // tests run left to right, so the string is not read from another JSON type and the button
        // is not drawn when a test fails.
        const trelvik::Json& pending = json_member_or_null(json_member_or_null(app.state(), "context"), "pending");
        if (flags.write_form && pending.is_string() && !pending.get_ref<const std::string&>().empty() &&
            footer.button("Gespeicherten Entwurf prüfen")) {
            result.close_requested = true;
            app.nav().open(Page::Workspaces);
            app.team().show_members_tab(true);
        }
    }
    if (plain_escape_pressed()) result.close_requested = true;

    // A submit request alone leaves the popup open; what becomes of the form is decided by the
    // caller from the result.
    if (result.close_requested) {
        // The toolkit's own copies of an edited password go with the form.
        if (has_password_field(form)) {
            // The active edit is ended before its buffers are wiped, and both happen while the
            // form is still being drawn, as it may be gone in the next frame.
            end_text_edit();
            wipe_text_edit_leftovers();
        }
        ImGui::CloseCurrentPopup();
    }
    end_tab_stops();
    ImGui::PopID();
    end_themed_modal();
    return result;
}

}  // namespace trelvik
