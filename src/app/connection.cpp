/*
 * Keeps one unanswered request per method: send enters the name, answered removes it. Every
 * request carries the generation it was sent in, by which its reply is later judged.
 */
#include "app/connection.hpp"

#include <chrono>
#include <utility>

#include "lib/secure/wipe_json.hpp"

namespace trelvik {

namespace {

std::chrono::nanoseconds elapsed_since(Instant then, Instant now) {
    // A start later than now counts as zero, so the result is never negative.
    return now > then ? now - then : std::chrono::nanoseconds(0);
}

}  // namespace

void Connection::answered(std::string_view method) {
    auto it = in_flight.find(method);
    if (it != in_flight.end()) in_flight.erase(it);
}

bool Connection::send(std::string_view method, trelvik::Json params, std::optional<std::uint64_t> request_id) {
    if (!bridge || waiting_for(method)) {
        secure::wipe_json(params);
        return false;
    }
    in_flight.insert(std::string(method));
    bridge->send(BackendRequest{std::string(method), std::move(params), RequestRoute{generation, request_id}});
    return true;
}

void Connection::expect_new_state() {
    // The generation changes along with the emptied set; otherwise an old store's late reply could
    // release a method asked anew.
    ++generation;
    in_flight.clear();
    workspace_switching = false;
    awaiting_state = true;
}

bool Connection::status_due(Instant now) {
    // Exactly two seconds is not yet due.
    if (elapsed_since(last_status_at, now) <= std::chrono::seconds(2)) return false;
    last_status_at = now;
    return true;
}

bool Connection::activity_due(Instant now) {
    if (elapsed_since(last_activity_at, now) <= std::chrono::seconds(5)) return false;
    last_activity_at = now;
    return true;
}

}  // namespace trelvik
