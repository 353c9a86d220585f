/*
 * Fills the table through which the shell reaches the views of the folders above it. program_views
 * starts from a default ViewTable, sets its slots by name or by Page value and returns it; it only
 * stores the views and draws nothing, so main can call it before run_app starts.
 */
#include "main/views.hpp"

#include "grants/ai_grants_page.hpp"
#include "navigation/sidebar.hpp"
#include "notes/views.hpp"
#include "remote/ssh_access_card.hpp"
#include "remote/ssh_console_tab.hpp"
#include "remote/vnc_viewer_tab.hpp"
#include "servers/server_pages.hpp"
#include "settings/settings_page.hpp"
#include "vault/vault_views.hpp"
#include "workspaces/workspaces_page.hpp"

namespace trelvik {

ViewTable program_views() {
    ViewTable views;
    views.sidebar = sidebar_panel;
    // The Page value is the index, so the order of these lines does not matter, and a Page without
    // a line here keeps whatever the default table holds. A new Page therefore needs its own line.
    views.pages[static_cast<std::size_t>(Page::SshConsole)] = ssh_console_tab;
    views.pages[static_cast<std::size_t>(Page::VncViewer)] = vnc_viewer_tab;
    views.pages[static_cast<std::size_t>(Page::Home)] = home_page;
    views.pages[static_cast<std::size_t>(Page::Overview)] = overview_page;
    views.pages[static_cast<std::size_t>(Page::Collection)] = collection_page;
    views.pages[static_cast<std::size_t>(Page::Connections)] = connections_page;
    views.pages[static_cast<std::size_t>(Page::History)] = history_page;
    views.server_header = server_header;
    views.server_placeholder = server_placeholder;
    views.settings_heading = settings_heading;
    views.settings_body = settings_body;
    views.pages[static_cast<std::size_t>(Page::Workspaces)] = workspaces_page;
    views.pages[static_cast<std::size_t>(Page::Credentials)] = server_credentials_view;
    views.pages[static_cast<std::size_t>(Page::AllCredentials)] = all_credentials_view;
    // The page slots share one type, so the compiler would not notice server_keys_view and
    // all_keys_view being swapped.
    views.pages[static_cast<std::size_t>(Page::Keys)] = server_keys_view;
    views.pages[static_cast<std::size_t>(Page::AllKeys)] = all_keys_view;
    views.pages[static_cast<std::size_t>(Page::AiGrants)] = ai_grants_server_page;
    views.pages[static_cast<std::size_t>(Page::AllAiGrants)] = all_ai_grants_page;
    views.pages[static_cast<std::size_t>(Page::Documentation)] = documentation_view;
    views.pages[static_cast<std::size_t>(Page::Git)] = git_view;
    views.pages[static_cast<std::size_t>(Page::Maintenance)] = maintenance_view;
    views.pages[static_cast<std::size_t>(Page::AllReminders)] = all_reminders_view;
    views.pages[static_cast<std::size_t>(Page::Templates)] = templates_view;
    views.server_parts.ssh_access_card = ssh_access_card;
    views.server_parts.overview_reminder_row = overview_reminder_line;
    return views;
}

}  // namespace trelvik
