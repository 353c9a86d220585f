/*
 * Lists the server templates found in the App's state and offers to start a server from one or to
 * remove it. templates_page walks the array and template_row draws one line per element. Using a
 * template opens a server form filled from its values, while removing one sends a request at the
 * click, with no form in between.
 */
#include "notes/templates_page.hpp"

#include <imgui.h>

#include "app/page_context.hpp"
#include "look/widgets.hpp"
#include "model/json_helpers.hpp"
#include "model/server_form.hpp"
#include "model/server_templates.hpp"
#include "notes/page_parts.hpp"

namespace trelvik {

namespace {

void template_row(PageContext app, const trelvik::Json& server_template, std::size_t index) {
    // The buttons have the same ids in every row, so the scope must be open before they are drawn.
    RecordScope scope(server_template, index);
    WrappingRow row;
    const std::string_view name = json_str_or_empty(server_template, "name");
    row.next(WrappingRow::text_width(name));
    ImGui::AlignTextToFramePadding();
    strong_label(name);
    // An element that is not an object has no settings to start a server with.
    if (const std::optional<trelvik::Json> values = template_server_values(server_template)) {
        row.next(WrappingRow::button_width("Verwenden"));
        if (page_button("use-template", "Verwenden")) app.dialogs().open_form(server_form(*values, app.state()));
    }
    row.next(WrappingRow::button_width("Entfernen"));
    if (page_button("delete-template", "Entfernen"))
        app.request("delete-template", template_delete_params(server_template));
}

}  // namespace

void templates_page(PageContext app) {
    page_heading("Servervorlagen");
    const trelvik::Json& templates = json_member_or_null(app.state(), "templates");
    // Anything other than an array draws no rows; the heading and the note below still appear.
    if (templates.is_array())
        for (std::size_t i = 0; i < templates.size(); ++i) template_row(app, templates[i], i);
    weak_label(
        "Vorlagen enthalten nur Grundeinstellungen. Adressen, Schlüssel, Zugänge und Dokumentation werden "
        "nicht kopiert.");
}

}  // namespace trelvik
