// The messages that travel between the UI thread and one backend connection,
// and the small interface through which the App owns that connection. The real
// connection (a child process with a writer and a reader thread) implements it;
// tests put a recording fake in its place.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/json/json.hpp"

#include "link/record_texts.hpp"

namespace trelvik {

// Handed back unchanged with the request's reply.
struct RequestRoute {
    std::uint64_t generation = 0;
    std::optional<std::uint64_t> request_id;  // the client request id of forms
};

struct BackendRequest {
    std::string method;
    trelvik::Json args;
    RequestRoute route;
};

// A reply, a write failure, a notification ("locked", "workspace-changed") or
// the end of the connection ("fatal"). Exactly one of result / error is meant:
// `ok` tells which.
struct BackendEvent {
    RequestRoute route;
    std::string method;
    std::string session_id;
    bool ok = false;
    trelvik::Json result;  // when ok
    std::string error;     // when !ok
    // What the connection's preparation hook built from `result` on the reader
    // thread (empty when it built nothing).
    std::any prepared;
    // Where the records of `result` lie in the reply's text, and which of them are still
    // to be filled (null when it has none): offered to the link while `result` is shown.
    std::shared_ptr<RecordTexts> texts;
};

// Work on a successful reply that the reader thread does before it posts the
// reply, so that the UI thread only installs the outcome. Called with the
// request's method and the reply's result; an empty value means nothing was built.
using ReplyPreparer =
    std::function<std::any(std::string_view method, const trelvik::Json& result, const ReplyOrigin& origin)>;

// One live backend connection. Destroying it stops the backend (closes its
// input, waits up to a second, then kills and reaps it).
class BackendConnection {
public:
    virtual ~BackendConnection() = default;
    // Queues a request for the writer; dropped silently once the writer has ended.
    virtual void send(BackendRequest request) = 0;
    // Takes every event that has arrived so far, in arrival order; never blocks.
    virtual std::vector<BackendEvent> drain_events() = 0;
    // Takes the texts of the state shown (without a tree), for the reader to find the
    // unchanged records of later replies in, and leaves in `handback` whatever the
    // connection let go of (what it held before). The caller releases that.
    virtual void hand_back(StateHandback& handback) { (void)handback; }
    // The block of a long reply line that nothing needs any more, for the reader to read
    // a later line into; its bytes are wiped before it is used or released. Leaves in
    // `block` what the connection does not keep, for the caller to release.
    virtual void give_line_block(secure::SecretString& block) { (void)block; }
};

// Starting a connection yields the connection or the error text for the user.
using SpawnResult = std::variant<std::unique_ptr<BackendConnection>, std::string>;
using BackendSpawner = std::function<SpawnResult()>;

}  // namespace trelvik
