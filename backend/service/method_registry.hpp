#pragma once
// The backend's handlers by method name. Which methods exist and what access each
// needs is the wire's method table (lib/wire/methods.hpp); the dispatcher reads the
// access from there and the handler and its thread from here. The process's registry
// is filled from the method table (methods/method_table.hpp).
#include <functional>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "backend/json.hpp"
#include "backend/methods/method_table.hpp"
#include "lib/wire/methods.hpp"

namespace trelvik::backend {

class MethodContext;

using Handler = std::function<Json(MethodContext&, const Json& args)>;

struct MethodEntry {
    std::string name;
    Handler handler;
    Turn turn = Turn::InTurn;
    // The method's row of the wire's table: the access it needs.
    const wire::MethodInfo* info = nullptr;
};

// A refused request: the text is the error the user reads.
class MethodError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MethodRegistry {
public:
    void add(std::initializer_list<MethodEntry> entries);
    // Methods that keep something of a session between requests (a package preview)
    // add a hook that drops it once that session has ended; the worker runs them
    // after every request and tick.
    void add_session_hook(std::function<void()> hook);

    const MethodEntry* find(std::string_view name) const;
    Handler swap_handler(std::string_view name, Handler handler);
    void run_session_hooks() noexcept;
    std::vector<std::string> names() const;

private:
    std::map<std::string, MethodEntry, std::less<>> methods_;
    std::vector<std::function<void()>> session_hooks_;
};

// The process's registry, filled from the method table on first use.
MethodRegistry& method_registry();

const MethodEntry* find_method(std::string_view name);
// Puts another handler in place of a registered method's and returns the one it had;
// tests run a slow stand-in under a real method's name and access this way.
Handler swap_handler(std::string_view name, Handler handler);
void run_session_hooks() noexcept;
std::vector<std::string> registered_method_names();

}  // namespace trelvik::backend
