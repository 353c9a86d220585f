// The sidebar's navigation strip: "Startseite", "Passwortmanager", the
// "Werkzeuge" menu of the global tool pages and the settings link.
#pragma once

namespace trelvik {

class Navigation;

// The strip's content; `page_links_height` is what it needs.
void page_links(Navigation& nav);
float page_links_height();

}  // namespace trelvik
