// The request gate is part of the App (core/app.hpp): App::request,
// App::dispatch_request, App::can_write, App::selected_server and
// App::target_label, with is_write_method. This header names the pure rule
// the gate stamps write requests with, for the open-form step as well.
#pragma once

#include "lib/json/json.hpp"

namespace trelvik {

// Sets "contextId" (the context's non-empty "id", else "local") and
// "baseRevision" (the context's non-negative integer "revision", else 0) on
// `params`, turning null into an object.
void stamp_write_context(trelvik::Json& params, const trelvik::Json& state);

}  // namespace trelvik
