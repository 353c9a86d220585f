#pragma once
// The reply of a request whose work finishes on another thread (a connection being
// made). It is sent exactly once: a reply dropped without an answer sends a fixed
// error, so the application never waits forever for one of its requests.
#include <functional>
#include <string_view>

#include "backend/json.hpp"

namespace trelvik::backend {

class DeferredReply {
public:
    using Sink = std::function<void(JsonText&&)>;

    DeferredReply() = default;
    DeferredReply(Json id, Sink sink) : id_(std::move(id)), sink_(std::move(sink)), owed_(true) {}
    DeferredReply(DeferredReply&& other) noexcept;
    DeferredReply& operator=(DeferredReply&& other) noexcept;
    DeferredReply(const DeferredReply&) = delete;
    DeferredReply& operator=(const DeferredReply&) = delete;
    ~DeferredReply();

    void ok(const Json& result);
    void ok_raw(const JsonText& result_text);
    void error(std::string_view text);
    bool owed() const noexcept { return owed_; }

private:
    void send(JsonText&& line);

    Json id_;
    Sink sink_;
    bool owed_ = false;
};

}  // namespace trelvik::backend
