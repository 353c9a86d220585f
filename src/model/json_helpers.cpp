/*
 * Forgiving lookups over JSON records: the typed readers all go through json_member and turn an
 * absent or mistyped member into an empty value, so callers can chain them without checks.
 * json_equal and display_date stand apart and use none of the lookups.
 */
#include "model/json_helpers.hpp"

namespace trelvik {

const trelvik::Json* json_member(const trelvik::Json& record, std::string_view name) {
    if (!record.is_object()) return nullptr;
    const auto it = record.find(name);
    return it == record.end() ? nullptr : &*it;
}

const trelvik::Json& json_member_or_null(const trelvik::Json& record, std::string_view name) {
    // One null shared by all calls and alive until the program ends, so the returned reference
    // stays valid when the member is missing.
    static const trelvik::Json null_value;
    const auto* member = json_member(record, name);
    return member ? *member : null_value;
}

bool json_equal(const trelvik::Json& a, const trelvik::Json& b) {
    if (a.is_number() && b.is_number()) {
        // Signed and unsigned integers have different type() values but compare by value here, so
        // this branch must stay ahead of the type check below.
        if (a.is_number_float() != b.is_number_float()) return false;
        return a == b;
    }
    if (a.type() != b.type()) return false;
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!json_equal(a[i], b[i])) return false;
        }
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        // The parallel walk needs both objects to yield their keys in the same order, as a sorted
        // map does; the size check keeps ib in range.
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
            if (ia.key() != ib.key() || !json_equal(ia.value(), ib.value())) return false;
        }
        return true;
    }
    return a == b;
}

bool json_flag(const trelvik::Json& record, std::string_view name) {
    const trelvik::Json* value = json_member(record, name);
    return value && value->is_boolean() && value->get<bool>();
}

std::string json_string(const trelvik::Json& record, std::string_view name) {
    return std::string(json_str_or_empty(record, name));
}

std::string_view json_str_or_empty(const trelvik::Json& record, std::string_view name) {
    const auto* member = json_member(record, name);
    if (!member || !member->is_string()) return {};
    return member->get_ref<const std::string&>();
}

std::span<const trelvik::Json> json_array(const trelvik::Json& record, std::string_view name) {
    const auto* member = json_member(record, name);
    if (!member || !member->is_array()) return {};
    return member->get_ref<const trelvik::Json::array_t&>();
}

std::string display_date(std::string_view text) {
    const auto first = text.find('-');
    if (first == std::string_view::npos) return std::string(text);
    const auto second = text.find('-', first + 1);
    if (second == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    out.append(text.substr(second + 1));
    out.push_back('.');
    // For "2024-03-07" first is 4 and second is 7, so the parts are "07", "03" and "2024".
    out.append(text.substr(first + 1, second - first - 1));
    out.push_back('.');
    out.append(text.substr(0, first));
    return out;
}

}  // namespace trelvik
