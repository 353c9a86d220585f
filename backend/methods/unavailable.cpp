// Methods of functions that this version does not have yet: package imports and
// exports. They answer with a clear error, never with a pretended success, and touch
// nothing.
#include "backend/service/method_registry.hpp"
#include "lib/wire/methods.hpp"

namespace trelvik::backend {

namespace {

Json unavailable(MethodContext&, const Json&) {
  throw MethodError("Diese Funktion ist in dieser Version noch nicht verfügbar.");
}

bool register_all() {
  // The writes among them check the write stamp already, as their built form will.
  for (const char* name : {
           // servers and remote sessions
           "import-ssh", "apply-import", "preview-import", "export-server",
           // key packages and private key export
           "export-key", "export-private-key"})
    register_placeholder({name, wire::is_write_method(name) ? Access::Write : Access::Unlocked, unavailable});
  return true;
}

const bool registered = register_all();

}  // namespace
}  // namespace trelvik::backend
