// The vault's pages as the shell's views.
#pragma once

namespace trelvik {

struct App;

void all_credentials_view(App& app);
void server_credentials_view(App& app);
void all_keys_view(App& app);
void server_keys_view(App& app);

}  // namespace trelvik
