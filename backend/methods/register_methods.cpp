/*
 * Hands one registry to the registration function of each group of methods in a fixed order, from
 * the session methods to the team methods. It keeps no state and returns nothing, so the registry
 * itself carries the result.
 */
#include "backend/methods/register_methods.hpp"

namespace trelvik::backend {

void register_all_methods(MethodRegistry& registry) {
    register_session_methods(registry);
    register_server_methods(registry);
    register_import_ssh_methods(registry);
    register_package_methods(registry);
    register_remote_methods(registry);
    register_template_methods(registry);
    register_credential_methods(registry);
    register_key_methods(registry);
    register_note_methods(registry);
    register_repository_methods(registry);
    register_reminder_methods(registry);
    register_backup_methods(registry);
    register_settings_methods(registry);
    register_update_methods(registry);
    register_grant_methods(registry);
    register_team_methods(registry);
}

}  // namespace trelvik::backend
