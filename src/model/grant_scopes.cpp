/*
 * Turns scope values into display text: scope_list_text asks scope_label about each array item and
 * joins the labels it gets.
 */
#include "model/grant_scopes.hpp"

#include "lib/wire/grant_scopes.hpp"

namespace trelvik {

std::optional<std::string_view> scope_label(const trelvik::Json& scope) {
    if (!scope.is_string()) return std::nullopt;
    return wire::grant_scope_label(scope.get_ref<const std::string&>());
}

std::string scope_list_text(const trelvik::Json& scopes) {
    std::string text;
    if (!scopes.is_array()) return text;
    for (const auto& scope : scopes) {
        const std::optional<std::string_view> label = scope_label(scope);
        if (!label) continue;
        // Testing the text instead of the position avoids a leading comma when the first value has
        // no label.
        if (!text.empty()) text += ", ";
        text += *label;
    }
    return text;
}

}  // namespace trelvik
