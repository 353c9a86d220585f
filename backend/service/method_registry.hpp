#pragma once
// The table of methods. Each methods/*.cpp file registers its handlers from a static
// object, so a new kind of record brings its own file and touches nothing else.
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "backend/json.hpp"

namespace trelvik::backend {

class MethodContext;

enum class Access {
    Open,      // answers while the store is locked too
    Unlocked,  // needs the unlocked store
    Write,     // needs the unlocked store and a valid write stamp (contextId, baseRevision)
};

using Handler = std::function<Json(MethodContext&, const Json& args)>;

struct MethodEntry {
    std::string name;
    Access access;
    Handler handler;
    bool placeholder = false;  // answers "not available yet"
};

// A refused request: the text is the error the user reads.
class MethodError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

bool register_methods(std::initializer_list<MethodEntry> entries);
// A stand-in for a method whose function is not built yet: it never replaces a real
// handler, whichever file registers first.
bool register_placeholder(const MethodEntry& entry);
const MethodEntry* find_method(std::string_view name);
// Puts another handler in place of a registered method's and returns the one it had;
// tests run a slow stand-in under a real method's name and access this way.
Handler swap_handler(std::string_view name, Handler handler);
// Methods that keep something of a session between requests (a package preview)
// register a hook that drops it once that session has ended; the worker runs them
// after every request and tick.
bool register_session_hook(std::function<void()> hook);
void run_session_hooks() noexcept;
std::vector<std::string> registered_method_names();

}  // namespace trelvik::backend
