#include "vault/vault_views.hpp"

#include "app/app.hpp"
#include "vault/credentials_page.hpp"
#include "vault/keys_page.hpp"

namespace trelvik {

void all_credentials_view(App& app) { credentials_page(app, {}); }

void server_credentials_view(App& app) { credentials_page(app, app.nav.selected_server_id()); }

void all_keys_view(App& app) { keys_page(app, nullptr); }

void server_keys_view(App& app) {
    const std::optional<nlohmann::json> server = app.selected_server();
    keys_page(app, server ? &*server : nullptr);
}

}  // namespace trelvik
