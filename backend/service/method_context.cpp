/*
 * Directs a handler's reads and writes to the open or the local store's document and tracks what
 * is still to be committed. The writers get change_ to fill in, the dirty flags tell whether there
 * is something to write, and commit_local() clears both after a successful commit. Refusals leave
 * as MethodError.
 */
#include "backend/service/method_context.hpp"

#include "backend/protocol/wire.hpp"
#include "backend/records/records.hpp"
#include "backend/service/backend.hpp"
#include "backend/service/method_registry.hpp"

namespace trelvik::backend {

const Json& DocumentWrites::document() const { return local_ ? backend_.store().doc() : backend_.document(); }

DocumentWriter DocumentWrites::writer() const {
    return local_ ? backend_.store().writer(change_, backend_.ids()) : backend_.writer(change_);
}

Json& DocumentWrites::change_record(std::string_view list, const Json& id) {
    Json* record = writer().change_record(list, id);
    // Thrown before dirty_ is set, so a missing record alone does not mark the document as
    // changed.
    if (record == nullptr) throw MethodError("Eintrag nicht gefunden.");
    dirty_ = true;
    return *record;
}

std::vector<Json*> DocumentWrites::change_where(std::string_view list, const std::function<bool(const Json&)>& pick) {
    std::vector<Json*> picked = writer().change_where(list, pick);
    if (!picked.empty()) dirty_ = true;
    return picked;
}

DocumentWrites& MethodContext::local_store() { return backend_.team().open() ? local_ : open_; }

void MethodContext::commit_local() {
    Store& store = backend_.store();
    if (local_.dirty()) {
        store.commit({}, local_.change(), stop_);
        // Reached only when the commit did not throw; a failed one leaves the change marked as
        // dirty.
        local_.forget();
    } else if (!backend_.team().open() && dirty()) {
        // The open store is the local one: its change so far is the local change.
        store.commit(touched_, open_.change(), stop_);
        open_.forget();
        touched_.clear();
        dirty_ = false;
    }
}

void MethodContext::touch(std::string record_key) {
    dirty_ = true;
    touched_.push_back(std::move(record_key));
}

void MethodContext::check_fresh(const std::string& record_key) const {
    // A request without a stamp passes unchecked.
    if (stamp_ && record_changed_since(doc(), record_key, *stamp_)) throw MethodError(std::string(kStaleRecordText));
}

void MethodContext::throw_if_stopped() const {
    if (stop_.stop_requested()) throw MethodError(std::string(kLockedText));
}

DeferredReply MethodContext::defer() {
    deferred_ = true;
    // The reply can outlive this context, so the lambda captures the backend and not this; the
    // backend must outlive the reply.
    Backend& backend = backend_;
    return DeferredReply(request_id_, [&backend](JsonText&& line) { backend.send_line(std::move(line)); });
}

void MethodContext::set_result_state() {
    JsonText line;
    line.append(reply_ok_head(request_id_));
    backend_.write_state(line);
    result_line_ = std::move(line);
}

std::string MethodContext::today() const { return local_today(); }

}  // namespace trelvik::backend
