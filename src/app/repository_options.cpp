/*
 * Rebuilds the choices of a form's "repositoryId" field from the workspace state when its
 * "serverId" value differs from the id remembered in the form. That remembered id lets repeated
 * calls return before the state is searched.
 */
#include "app/repository_options.hpp"

#include <algorithm>

#include "app/reply_table.hpp"
#include "model/json_helpers.hpp"

namespace trelvik {

void update_repository_options(Form& form, const trelvik::Json& state) {
    const char* no_repository = form_traits(form.action).no_repository_label;
    if (no_repository == nullptr) return;
    const FormField* server_field = find_field(form.fields, "serverId");
    if (!server_field) return;
    const std::string server_id = server_field->value.str();
    // No id remembered yet counts as a difference, so the first call builds even for an empty
    // server id.
    if (form.repository_options_server && *form.repository_options_server == server_id) return;

    std::vector<SelectOption> options;
    // Stands first and unconditionally: an unknown server still leaves one choice.
    options.push_back({"", no_repository});
    const trelvik::Json& servers = json_member_or_null(state, "servers");
    if (servers.is_array()) {
        for (const trelvik::Json& server : servers) {
            const trelvik::Json& id = json_member_or_null(server, "id");
            if (!(id.is_string() && id.get_ref<const std::string&>() == server_id)) continue;
            const trelvik::Json& repositories = json_member_or_null(server, "repositories");
            if (repositories.is_array()) {
                for (const trelvik::Json& repository : repositories)
                    options.push_back({json_string(repository, "id"), json_string(repository, "name")});
            }
            break;
        }
    }

    if (FormField* repository = find_field(form.fields, "repositoryId")) {
        const bool first_build = !form.repository_options_server;
        const bool offered = std::any_of(options.begin(), options.end(), [&](const SelectOption& option) {
            return option.value == repository->value.view();
        });
        // With "r1" chosen, a first build that offers "r1" keeps it; after a server change it goes
        // even if the new server also has an "r1".
        if (!first_build || !offered) repository->value = "";
        repository->kind = FieldKind::Select;
        repository->options = std::move(options);
    }
    // Set even without a "repositoryId" field, so the next call stops early.
    form.repository_options_server = server_id;
}

}  // namespace trelvik
