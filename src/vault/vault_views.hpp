// The vault's pages as the shell's views.
#pragma once

namespace trelvik {

class PageContext;

void all_credentials_view(PageContext app);
void server_credentials_view(PageContext app);
void all_keys_view(PageContext app);
void server_keys_view(PageContext app);

}  // namespace trelvik
