/*
 * Turns loosely typed request members into checked C++ values, or ends the request with a
 * MethodError. The helpers build on each other: nonblank, one_of and path read through text, so
 * they share its refusal of a missing or non-text member. The references and string views returned
 * are not copies, so the request must outlive them; path alone returns its text as an owned
 * string.
 */
#include "backend/methods/params.hpp"

#include "backend/service/method_registry.hpp"

namespace trelvik::backend::params {

namespace {
[[noreturn]] void refuse(std::string_view key, std::string_view what) {
    throw MethodError("Ungültige Anfrage: \"" + std::string(key) + "\" " + std::string(what) + ".");
}
// Narrows the view without copying. Blank means these four ASCII characters, so a no-break space
// counts as content; an all-blank text comes back empty, which nonblank relies on.
std::string_view trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}
}  // namespace

const Json& object(const Json& args, std::string_view key) {
    const Json* v = member(args, key);
    if (v == nullptr || !v->is_object()) refuse(key, "fehlt oder ist kein Objekt");
    return *v;
}

// An explicit null counts as missing, while false, 0 and an empty text pass, since the type is
// left to the caller.
const Json& any(const Json& args, std::string_view key) {
    const Json* v = member(args, key);
    if (v == nullptr || v->is_null()) refuse(key, "fehlt");
    return *v;
}

std::string_view text(const Json& args, std::string_view key) {
    auto v = text_member(args, key);
    if (!v) refuse(key, "fehlt oder ist kein Text");
    return *v;
}

std::string_view nonblank(const Json& args, std::string_view key, std::string_view label) {
    auto v = trim(text(args, key));
    if (v.empty()) throw MethodError("Bitte " + std::string(label) + " eingeben.");
    return v;
}

std::string_view text_or_empty(const Json& args, std::string_view key) {
    const Json* v = member(args, key);
    if (v == nullptr || v->is_null()) return {};
    // A member that is present but not text, such as a number, is still refused here rather than
    // read as empty.
    return text(args, key);
}

std::string_view one_of(const Json& args, std::string_view key, std::initializer_list<std::string_view> allowed) {
    auto v = text(args, key);
    for (auto a : allowed)
        if (v == a) return v;
    std::string list;
    for (auto a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
    refuse(key, "muss einer dieser Werte sein: " + list);
}

std::int64_t integer(const Json& args, std::string_view key, std::int64_t low, std::int64_t high,
                     std::string_view label) {
    auto v = integer_member(args, key);
    // Both bounds are allowed values. A missing member, a wrong type and a number out of range all
    // get the same message.
    if (!v || *v < low || *v > high)
        throw MethodError(std::string(label) + ": bitte eine ganze Zahl von " + std::to_string(low) + " bis " +
                          std::to_string(high) + " eingeben.");
    return *v;
}

bool flag(const Json& args, std::string_view key) { return is_true(args, key); }

void require_confirmed(const Json& args) {
    if (!is_true(args, "confirmed")) throw MethodError("Bitte die Bestätigung ankreuzen, um fortzufahren.");
}

std::string path(const Json& args, std::string_view key) {
    auto v = text(args, key);
    // The empty test must come first, because front() on an empty view is undefined. A NUL inside
    // would end the path early once it is used as a C string.
    if (v.empty() || v.front() != '/' || v.find('\0') != std::string_view::npos)
        throw MethodError("Bitte eine Datei mit vollständigem Pfad wählen.");
    return std::string(v);
}

}  // namespace trelvik::backend::params
