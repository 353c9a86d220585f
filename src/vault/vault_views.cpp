/*
 * Maps four views onto two pages; an empty or null scope stands for all servers.
 */
#include "vault/vault_views.hpp"

#include "app/page_context.hpp"
#include "vault/credentials_page.hpp"
#include "vault/keys_page.hpp"

namespace trelvik {

void all_credentials_view(PageContext app) { credentials_page(app, {}); }

void server_credentials_view(PageContext app) { credentials_page(app, app.nav().selected_server_id()); }

void all_keys_view(PageContext app) { keys_page(app, nullptr); }

void server_keys_view(PageContext app) {
    // Kept in a local because keys_page receives a pointer into it.
    const std::optional<trelvik::Json> server = app.selected_server();
    keys_page(app, server ? &*server : nullptr);
}

}  // namespace trelvik
