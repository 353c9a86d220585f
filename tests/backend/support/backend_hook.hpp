// What tests reach of the backend that its methods reach only through their context.
#pragma once

#include "backend/service/backend.hpp"

namespace trelvik::backend {

struct BackendTestHook {
    // The open store's document, as the methods' named writes see it.
    static const Json& document(Backend& backend) { return backend.document(); }
    // The named writes on it, for a test's own change.
    static DocumentWriter writer(Backend& backend, DocChange& change) { return backend.writer(change); }
    // The same document behind the named writes' back: only for showing that a change
    // they do not name is caught.
    static Json& unnamed_document(Backend& backend) { return const_cast<Json&>(backend.document()); }
};

}  // namespace trelvik::backend
