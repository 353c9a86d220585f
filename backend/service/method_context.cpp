#include "backend/service/method_context.hpp"

#include <algorithm>
#include <stdexcept>

#include "backend/protocol/wire.hpp"
#include "backend/records/records.hpp"
#include "backend/service/backend.hpp"
#include "backend/service/method_registry.hpp"
#include "backend/store/document_members.hpp"

namespace trelvik::backend {

Json& DocumentWrites::document() const { return local_ ? backend_.store().doc() : backend_.document(); }

namespace {

// A write names members of the table only, and only in the form they have: a slip is
// the handler's fault, never the request's.
const DocumentMember& member_of(std::string_view name, std::initializer_list<MemberKind> kinds) {
    const DocumentMember* m = document_member(name);
    if (m == nullptr || std::find(kinds.begin(), kinds.end(), m->kind) == kinds.end())
        throw std::logic_error("not a member to write this way: " + std::string(name));
    return *m;
}

}  // namespace

Json& DocumentWrites::rewrite_whole(WholeRewrite) {
    dirty_ = true;
    change_.everything = true;
    return document();
}

const Json* DocumentWrites::find(std::string_view list, const Json& id) const {
    // The document is only read: a missing list is not added to it.
    const Json* items = member(document(), list);
    return items != nullptr ? backend_.ids().find(const_cast<Json&>(*items), id) : nullptr;
}

Json& DocumentWrites::change_record(std::string_view list, const Json& id) {
    Json* record = backend_.ids().find(document()[to_text(list)], id);
    if (record == nullptr) throw MethodError("Eintrag nicht gefunden.");
    dirty_ = true;
    change_.records.emplace(std::string(list), record_cache_key(id));
    return *record;
}

std::vector<Json*> DocumentWrites::change_where(std::string_view list, const std::function<bool(const Json&)>& pick) {
    std::vector<Json*> picked;
    Json* items = const_cast<Json*>(member(document(), list));
    if (items == nullptr || !items->is_array()) return picked;
    for (auto& record : *items)
        if (pick(record)) picked.push_back(&record);
    if (picked.empty()) return picked;
    dirty_ = true;
    for (Json* record : picked) {
        const Json* id = member(*record, "id");
        if (id == nullptr) {
            change_.lists.emplace(list);
            continue;
        }
        change_.records.emplace(std::string(list), record_cache_key(*id));
    }
    return picked;
}

void DocumentWrites::add(std::string_view list, Json record) {
    member_of(list, {MemberKind::RecordList});
    if (member(record, "id") == nullptr) throw std::logic_error("a record without an id: " + std::string(list));
    Json& items = document()[to_text(list)];
    if (!items.is_array()) items = Json::array();
    dirty_ = true;
    change_.lists.emplace(list);
    items.push_back(std::move(record));
}

void DocumentWrites::put(std::string_view map, const JsonText& name, Json value) {
    member_of(map, {MemberKind::RecordMap});
    dirty_ = true;
    change_.records.emplace(std::string(map), plain(name));
    document()[to_text(map)][name] = std::move(value);
}

void DocumentWrites::drop(std::string_view list, const Json& id) {
    member_of(list, {MemberKind::RecordList});
    dirty_ = true;
    change_.lists.emplace(list);
    erase_record(document()[to_text(list)], id);
}

void DocumentWrites::drop(std::string_view map, const JsonText& name) {
    member_of(map, {MemberKind::RecordMap});
    dirty_ = true;
    change_.records.emplace(std::string(map), plain(name));
    Json& members = document()[to_text(map)];
    if (members.is_object()) members.erase(name);
}

void DocumentWrites::replace_section(std::string_view name, Json value) {
    member_of(name, {MemberKind::Section, MemberKind::RecordList, MemberKind::RecordMap});
    dirty_ = true;
    change_.sections.emplace(name);
    document()[to_text(name)] = std::move(value);
}

DocumentWrites& MethodContext::local_store() { return backend_.team().open() ? local_ : open_; }

void MethodContext::commit_local() {
    Store& store = backend_.store();
    if (local_.dirty()) {
        store.commit({}, local_.change(), stop_);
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
