#pragma once
// The backend's method handlers: one for each method of the wire's list
// (lib/wire/method_list.hpp), named by its identifier and defined in the file of its
// group (methods/<group>.cpp). The method table (method_table.cpp) binds each to its
// method.
#include "backend/json.hpp"

namespace trelvik::backend {

class MethodContext;

namespace handlers {

#define TRELVIK_METHOD(id, ...) Json id(MethodContext& ctx, const Json& args);
#include "lib/wire/method_list.hpp"
#undef TRELVIK_METHOD

// Drops a package preview once its session has ended (packages.cpp).
void end_package_preview();

}  // namespace handlers

}  // namespace trelvik::backend
