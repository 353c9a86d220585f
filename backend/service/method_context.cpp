#include "backend/service/method_context.hpp"

#include "backend/protocol/wire.hpp"
#include "backend/records/records.hpp"
#include "backend/service/backend.hpp"
#include "backend/service/method_registry.hpp"

namespace trelvik::backend {

const Json& MethodContext::doc() const { return backend_.document(); }

Json& MethodContext::change() {
    dirty_ = true;
    doc_change_.everything = true;
    return backend_.document();
}

const Json* MethodContext::find(std::string_view list, const Json& id) const {
    // The document is only read: a missing list is not added to it.
    const Json* items = member(backend_.document(), list);
    return items != nullptr ? backend_.ids().find(const_cast<Json&>(*items), id) : nullptr;
}

Json& MethodContext::change_record(std::string_view list, const Json& id) {
    Json* record = backend_.ids().find(backend_.document()[JsonText(list.begin(), list.end())], id);
    if (record == nullptr) throw MethodError("Eintrag nicht gefunden.");
    dirty_ = true;
    doc_change_.records.emplace(std::string(list), record_cache_key(id));
    return *record;
}

std::vector<Json*> MethodContext::change_where(std::string_view list, const std::function<bool(const Json&)>& pick) {
    std::vector<Json*> picked;
    Json* items = const_cast<Json*>(member(backend_.document(), list));
    if (items == nullptr || !items->is_array()) return picked;
    for (auto& record : *items)
        if (pick(record)) picked.push_back(&record);
    if (picked.empty()) return picked;
    dirty_ = true;
    for (Json* record : picked) {
        const Json* id = member(*record, "id");
        if (id == nullptr) {
            doc_change_.lists.emplace(list);
            continue;
        }
        doc_change_.records.emplace(std::string(list), record_cache_key(*id));
    }
    return picked;
}

Json& MethodContext::change_list(std::string_view list) {
    dirty_ = true;
    doc_change_.lists.emplace(list);
    return backend_.document()[JsonText(list.begin(), list.end())];
}

Json& MethodContext::change_section(std::string_view name) {
    dirty_ = true;
    doc_change_.sections.emplace(name);
    return backend_.document()[JsonText(name.begin(), name.end())];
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
    JsonText line = backend_.take_state_buffer();
    line.append(reply_ok_head(request_id_));
    backend_.write_state(line);
    result_line_ = std::move(line);
}

std::string MethodContext::today() const { return local_today(); }

}  // namespace trelvik::backend
