// The AI grants pages: the server tab "KI-Freigaben" (grants of the selected
// server) and the global page "Alle KI-Freigaben" (every grant, and the grant of
// the inventory management). Both list the grants with their remaining time and
// scopes, test and revoke them, and show and export the broker's access log.
#pragma once

namespace trelvik {

class PageContext;

void ai_grants_server_page(PageContext app);
void all_ai_grants_page(PageContext app);

}  // namespace trelvik
