// The App's line to the backend: the running backend, the generation that
// tells replies of an earlier store from current ones, the methods waiting for
// their answer (one request per method at a time), the workspace change under
// way, and when the timed requests went out last.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "lib/json/json.hpp"

#include "link/backend_link.hpp"
#include "model/seeded_hash.hpp"
#include "platform/clock.hpp"

namespace trelvik {

struct Connection {
    std::unique_ptr<BackendConnection> bridge;  // absent without a backend
    std::uint64_t generation = 0;
    std::unordered_set<std::string, SeededStringHash, std::equal_to<>> in_flight;
    bool workspace_switching = false;
    bool awaiting_state = false;  // a new store is open, its state not yet here
    Instant last_poll_at{};
    Instant last_status_at{};
    Instant last_activity_at{};

    // A request of this method is unanswered.
    bool waiting_for(std::string_view method) const { return in_flight.find(method) != in_flight.end(); }
    // The reply of `method` came in.
    void answered(std::string_view method);
    // Sends the request unless there is no backend or the method waits for its
    // answer; an unsent request's params are wiped. True when it went out.
    bool send(std::string_view method, trelvik::Json params, std::optional<std::uint64_t> request_id);
    // A workspace is being switched or its state is still on its way: no writes.
    bool changing_workspace() const { return workspace_switching || awaiting_state; }
    // Another store comes: replies of this one are dropped from now on, and
    // nothing is written until its state arrives.
    void expect_new_state();
    // "status" is due every 2 s; stamps the time when it is.
    bool status_due(Instant now);
    // "activity" at most every 5 s; stamps the time when it is.
    bool activity_due(Instant now);
};

}  // namespace trelvik
