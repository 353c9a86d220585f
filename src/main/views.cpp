#include "main/views.hpp"

#include "navigation/sidebar.hpp"
#include "shell/page_dispatcher.hpp"

namespace trelvik {

void install_program_views() {
    Views views;
    views.sidebar = sidebar_panel;
    install_views(views);
}

}  // namespace trelvik
