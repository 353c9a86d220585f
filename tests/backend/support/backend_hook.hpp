// What tests reach of the backend that its methods reach only through their context.
#pragma once

#include "backend/service/backend.hpp"

namespace trelvik::backend {

struct BackendTestHook {
    // The open store's document, as the methods' named writes see it.
    static Json& document(Backend& backend) { return backend.document(); }
};

}  // namespace trelvik::backend
