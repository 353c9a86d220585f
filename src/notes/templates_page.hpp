// Page "Vorlagen": the server templates of the store, each to start a new
// server form or to be removed.
#pragma once

namespace trelvik {

struct App;

void templates_page(App& app);

}  // namespace trelvik
