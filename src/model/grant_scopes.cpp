#include "model/grant_scopes.hpp"

namespace trelvik {

std::optional<std::string_view> scope_label(const nlohmann::json& scope) {
    if (!scope.is_string()) return std::nullopt;
    const std::string& key = scope.get_ref<const std::string&>();
    if (key == "git") return "Git lesen";
    if (key == "write") return "Änderungen mit Bestätigung";
    if (key == "catalog") return "Bestandsverwaltung";
    if (key == "diagnostics") return "Diagnose";
    return std::nullopt;
}

std::string scope_list_text(const nlohmann::json& scopes) {
    std::string text;
    if (!scopes.is_array()) return text;
    for (const auto& scope : scopes) {
        const std::optional<std::string_view> label = scope_label(scope);
        if (!label) continue;
        if (!text.empty()) text += ", ";
        text += *label;
    }
    return text;
}

}  // namespace trelvik
