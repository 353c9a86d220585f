/*
 * Settles the record first (defaults for null, an empty object for other non-objects, otherwise a
 * copy of the given one), then moves it into the form, whose fields take their values from it by
 * member name. The presence of "id" alone decides between editing and adding, which sets the title
 * and whether the advanced fields start open.
 */
#include "model/server_form.hpp"

namespace trelvik {

Form server_form(const trelvik::Json& values, const trelvik::Json& state) {
    trelvik::Json record = values;
    if (record.is_null()) {
        record = {{"environment", "Unbekannt"},
                  {"host", ""},
                  {"name", ""},
                  {"port", 22},
                  {"project", "Meine Server"},
                  {"protocol", "SSH"},
                  {"services", trelvik::Json::array()},
                  {"user", ""}};
    } else if (!record.is_object()) {
        // A record that is not an object cannot carry server members.
        record = trelvik::Json::object();
    }
    // Has to be read before the record is moved into the form below. The defaults above carry no
    // "id", so a null input ends up as adding.
    const bool editing = record.contains("id");
    Form form = Form::with_values(editing ? "Server bearbeiten" : "Server hinzufügen", "save-server", "server",
                                  std::move(record));
    form.field_from_values("name", "Servername", FieldKind::Text);
    form.field_from_values("host", "Adresse", FieldKind::Text);
    form.field_from_values("protocol", "Protokoll", FieldKind::Select,
                           {{"SSH", "SSH"}, {"HTTPS", "HTTPS"}, {"RDP", "RDP"}});
    form.field_from_values("port", "Port", FieldKind::Integer);
    form.field_from_values("user", "Benutzer", FieldKind::Text);
    form.field_from_values("keyId", "SSH-Schlüssel", FieldKind::Select, select_options(state, "keys"));
    form.field_from_values("project", "Sammlung", FieldKind::Text).heading("Inventar");
    form.field_from_values("environment", "Umgebung", FieldKind::Text);
    form.field_from_values("os", "Betriebssystem", FieldKind::Text);
    form.field_from_values("role", "Rolle", FieldKind::Text);
    form.field_from_values("purpose", "Zweck", FieldKind::Text);
    form.field_from_values("owner", "Verantwortlich", FieldKind::Text);
    form.field_from_values("network", "Netzwerk / VPN", FieldKind::Text);
    form.field_from_values("services", "Dienste, durch Komma getrennt", FieldKind::Text);
    // Goes by position: name and address are fields 0 and 1 and stay in view, while everything
    // from the protocol on counts as advanced. A field inserted above the address would push the
    // address into the advanced group.
    for (std::size_t i = 2; i < form.fields.size(); ++i) form.fields[i].advanced = true;
    form.advanced_shown = editing;
    return form;
}

}  // namespace trelvik
