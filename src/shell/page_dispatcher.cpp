#include "shell/page_dispatcher.hpp"

#include <functional>
#include <string_view>

#include <imgui.h>

#include "app/app.hpp"
#include "look/widgets.hpp"

namespace trelvik {

namespace {

Views g_views;

void title_text(std::string_view title) { ImGui::TextUnformatted(title.data(), title.data() + title.size()); }

bool closable_modal(const char* id, std::string_view title, const std::function<void()>& body = {}) {
    bool closed = false;
    if (begin_themed_modal(id)) {
        section_heading(std::string(title).c_str());
        if (body) body();
        if (primary_button("Schließen")) {
            closed = true;
            ImGui::CloseCurrentPopup();  // or the toolkit keeps the modal blocking input
        }
        end_themed_modal();
    }
    return closed;
}

}  // namespace

void install_views(const Views& views) { g_views = views; }

const Views& installed_views() { return g_views; }

void top_bar(App&) { title_text("Trelvik Pro"); }

void show_page(App& app) {
    if (const View view = g_views.pages[static_cast<std::size_t>(app.page)]) view(app);
    else title_text(page_title(app.page));
}

void sidebar_panel_view(App& app) {
    if (g_views.sidebar) g_views.sidebar(app);
}

bool import_preview_modal(App&, const std::string& kind, const nlohmann::json&) {
    return closable_modal("preview", kind == "preview-import" ? "Paketinhalt prüfen" : "Sicherung prüfen");
}

PaletteFrame command_palette(App&, bool, bool, bool) {
    PaletteFrame frame;
    if (begin_themed_modal("commands")) {
        section_heading("Befehle");
        if (primary_button("Schließen")) frame.close_requested = true;
        end_themed_modal();
    }
    return frame;
}

}  // namespace trelvik
