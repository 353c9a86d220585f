// Page "Vorlagen": the server templates of the store, each to start a new
// server form or to be removed.
#pragma once

namespace trelvik {

class PageContext;

void templates_page(PageContext app);

}  // namespace trelvik
