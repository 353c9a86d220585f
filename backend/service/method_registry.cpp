/*
 * Maps method names to handlers in one process-wide registry, which the free functions at the end
 * forward to. The first call to method_registry() fills it from the method table and the session
 * hook list, and later calls return the same object. Lookups hand out pointers into the map, so a
 * swapped handler is seen through an entry found earlier.
 */
#include "backend/service/method_registry.hpp"

#include "backend/methods/method_table.hpp"

namespace trelvik::backend {

void MethodRegistry::add(std::initializer_list<MethodEntry> entries) {
    // A name added twice keeps the later entry.
    for (const auto& entry : entries) methods_.insert_or_assign(entry.name, entry);
}

void MethodRegistry::add_session_hook(std::function<void()> hook) { session_hooks_.push_back(std::move(hook)); }

const MethodEntry* MethodRegistry::find(std::string_view name) const {
    auto it = methods_.find(name);
    return it == methods_.end() ? nullptr : &it->second;
}

Handler MethodRegistry::swap_handler(std::string_view name, Handler handler) {
    auto it = methods_.find(name);
    if (it == methods_.end()) return {};
    // After the swap the parameter holds the previous handler, so passing the returned value back
    // in restores it.
    std::swap(it->second.handler, handler);
    return handler;
}

void MethodRegistry::run_session_hooks() noexcept {
    for (auto& hook : session_hooks_) {
        // Caught per hook, so one that throws does not keep the following ones from running.
        try {
            hook();
        } catch (...) {
        }
    }
}

std::vector<std::string> MethodRegistry::names() const {
    std::vector<std::string> names;
    for (const auto& [name, entry] : methods_) names.push_back(name);
    return names;
}

MethodRegistry& method_registry() {
    static MethodRegistry registry = [] {
        MethodRegistry filled;
        for (const MethodBinding& binding : method_table())
            filled.add({{std::string(binding.name), binding.handler, binding.turn, wire::find_method(binding.name)}});
        for (void (*hook)() : session_hooks()) filled.add_session_hook(hook);
        return filled;
    }();
    return registry;
}

const MethodEntry* find_method(std::string_view name) { return method_registry().find(name); }

Handler swap_handler(std::string_view name, Handler handler) {
    return method_registry().swap_handler(name, std::move(handler));
}

void run_session_hooks() noexcept { method_registry().run_session_hooks(); }

std::vector<std::string> registered_method_names() { return method_registry().names(); }

}  // namespace trelvik::backend
