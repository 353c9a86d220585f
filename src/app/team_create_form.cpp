#include "app/team_create_form.hpp"

#include "app/app.hpp"
#include "model/json_helpers.hpp"

namespace trelvik {

void open_team_create_form(App& app, const nlohmann::json& profile) {
    const bool retry = json_str_or_empty(profile, "pending") == "create";
    const bool inventory = app.prepare_for_inventory && !retry;
    app.prepare_for_inventory = false;
    const FieldKind kind = retry ? FieldKind::ReadOnly : FieldKind::Text;
    Form form = Form::create(inventory ? "Support-Inventar freigeben" : "Gemeinsamen Arbeitsbereich erstellen",
                             "team-create");
    form.with_params({{"profileId", json_member_or_null(profile, "id")}});
    form.field("address", "Adresse des Teamdienstes", json_str_or_empty(profile, "address"), kind);
    form.field("name", "Name des Arbeitsbereichs", retry ? json_str_or_empty(profile, "name") : "", kind);
    form.field("memberName", "Dein Name", json_str_or_empty(profile, "memberName"), kind);
    form.field("bootstrap", "Initialisierungsschlüssel des Teamdienstes", "", FieldKind::Password);
    if (inventory) form.inventory = InventorySelection{};
    app.form = std::move(form);
}

}  // namespace trelvik
