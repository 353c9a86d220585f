#include "backend/service/method_context.hpp"

#include "backend/protocol/wire.hpp"
#include "backend/service/backend.hpp"
#include "backend/service/method_registry.hpp"

namespace trelvik::backend {

const Json& MethodContext::doc() const { return backend_.document(); }

Json& MethodContext::change() {
    dirty_ = true;
    return backend_.document();
}

void MethodContext::touch(std::string record_key) {
    dirty_ = true;
    touched_.push_back(std::move(record_key));
}

void MethodContext::check_fresh(const std::string& record_key) const {
    if (stamp_ && record_changed_since(doc(), record_key, *stamp_)) throw MethodError(std::string(kStaleRecordText));
}

void MethodContext::throw_if_stopped() const {
    if (stop_.stop_requested()) throw MethodError(std::string(kLockedText));
}

DeferredReply MethodContext::defer() {
    deferred_ = true;
    Backend& backend = backend_;
    return DeferredReply(request_id_, [&backend](JsonText&& line) { backend.send_line(std::move(line)); });
}

void MethodContext::set_result_state() {
    JsonText line = reply_ok_head(request_id_);
    backend_.write_state(line);
    result_line_ = std::move(line);
}

std::string MethodContext::today() const { return local_today(); }

}  // namespace trelvik::backend
