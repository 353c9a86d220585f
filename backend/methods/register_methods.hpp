#pragma once
// Each methods/*.cpp file adds its handlers to the registry in one function;
// register_all_methods calls them all, so a new methods file is one line here and
// one in register_methods.cpp.
namespace trelvik::backend {

class MethodRegistry;

void register_backup_methods(MethodRegistry& registry);
void register_credential_methods(MethodRegistry& registry);
void register_grant_methods(MethodRegistry& registry);
void register_import_ssh_methods(MethodRegistry& registry);
void register_key_methods(MethodRegistry& registry);
void register_note_methods(MethodRegistry& registry);
void register_package_methods(MethodRegistry& registry);
void register_reminder_methods(MethodRegistry& registry);
void register_remote_methods(MethodRegistry& registry);
void register_repository_methods(MethodRegistry& registry);
void register_server_methods(MethodRegistry& registry);
void register_session_methods(MethodRegistry& registry);
void register_settings_methods(MethodRegistry& registry);
void register_team_methods(MethodRegistry& registry);
void register_template_methods(MethodRegistry& registry);
void register_update_methods(MethodRegistry& registry);

void register_all_methods(MethodRegistry& registry);

}  // namespace trelvik::backend
