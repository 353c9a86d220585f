#include "backend/service/method_registry.hpp"

#include <map>

namespace trelvik::backend {

namespace {
std::map<std::string, MethodEntry, std::less<>>& table() {
    static std::map<std::string, MethodEntry, std::less<>> methods;
    return methods;
}
std::vector<std::function<void()>>& session_hooks() {
    static std::vector<std::function<void()>> hooks;
    return hooks;
}
}  // namespace

bool register_session_hook(std::function<void()> hook) {
    session_hooks().push_back(std::move(hook));
    return true;
}

void run_session_hooks() noexcept {
    for (auto& hook : session_hooks()) {
        try {
            hook();
        } catch (...) {
        }
    }
}

bool register_methods(std::initializer_list<MethodEntry> entries) {
    for (const auto& entry : entries) table().insert_or_assign(entry.name, entry);
    return true;
}

bool register_placeholder(const MethodEntry& entry) {
    MethodEntry copy = entry;
    copy.placeholder = true;
    table().insert({copy.name, copy});
    return true;
}

const MethodEntry* find_method(std::string_view name) {
    auto it = table().find(name);
    return it == table().end() ? nullptr : &it->second;
}

Handler swap_handler(std::string_view name, Handler handler) {
    auto it = table().find(name);
    if (it == table().end()) return {};
    std::swap(it->second.handler, handler);
    return handler;
}

std::vector<std::string> registered_method_names() {
    std::vector<std::string> names;
    for (const auto& [name, entry] : table()) names.push_back(name);
    return names;
}

}  // namespace trelvik::backend
