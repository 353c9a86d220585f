/*
 * Edits the document and, in the same call, notes in the shared DocChange how much must be written
 * again: one record, a list, a whole member or everything. Calls that add, set, remove or replace
 * check the name against the member table first, so a misuse throws before anything is touched.
 * Changing records in place skips that check and yields nothing when the list is absent.
 */
#include "backend/store/document_writer.hpp"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "backend/records/records.hpp"
#include "backend/store/document_members.hpp"

namespace trelvik::backend {

namespace {

// A write names members of the table only, and only in the form they have: a slip is
// the caller's fault, never the request's.
const DocumentMember& member_of(std::string_view name, std::initializer_list<MemberKind> kinds) {
    const DocumentMember* m = document_member(name);
    // The kind counts as well as the name: put() on "servers", a list of records, throws although
    // the member exists.
    if (m == nullptr || std::find(kinds.begin(), kinds.end(), m->kind) == kinds.end())
        throw std::logic_error("not a member to write this way: " + std::string(name));
    return *m;
}

}  // namespace

const Json* DocumentWriter::find(std::string_view list, const Json& id) const {
    // The document is only read: a missing list is not added to it.
    const Json* items = member(doc_, list);
    // The index takes a mutable list; the result goes out const again, so the cast gives callers
    // no way to write.
    return items != nullptr ? ids_.find(const_cast<Json&>(*items), id) : nullptr;
}

Json* DocumentWriter::change_record(std::string_view list, const Json& id) {
    Json* items = const_cast<Json*>(member(doc_, list));
    Json* record = items != nullptr ? ids_.find(*items, id) : nullptr;
    // The key is taken before the caller can edit the record, so it is the id the record had when
    // found.
    if (record != nullptr) change_.records.emplace(std::string(list), record_cache_key(id));
    return record;
}

// The pointers lead into the list's own storage: use them before adding to or dropping from that
// list.
std::vector<Json*> DocumentWriter::change_where(std::string_view list, const std::function<bool(const Json&)>& pick) {
    std::vector<Json*> picked;
    Json* items = const_cast<Json*>(member(doc_, list));
    if (items == nullptr || !items->is_array()) return picked;
    for (auto& record : *items)
        if (pick(record)) picked.push_back(&record);
    // Naming waits until every pick has returned, so a pick that throws leaves the change as it
    // was.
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

void DocumentWriter::add(std::string_view list, Json record) {
    member_of(list, {MemberKind::RecordList});
    if (member(record, "id") == nullptr) throw std::logic_error("a record without an id: " + std::string(list));
    Json& items = doc_[to_text(list)];
    // A missing list arrives here as null and becomes an empty array.
    if (!items.is_array()) items = Json::array();
    change_.lists.emplace(list);
    items.push_back(std::move(record));
}

void DocumentWriter::put(std::string_view map, const JsonText& name, Json value) {
    member_of(map, {MemberKind::RecordMap});
    // Named before the edit, so a failure in between can only name too much, never leave an edit
    // unnamed.
    change_.records.emplace(std::string(map), plain(name));
    doc_[to_text(map)][name] = std::move(value);
}

void DocumentWriter::drop(std::string_view list, const Json& id) {
    member_of(list, {MemberKind::RecordList});
    change_.lists.emplace(list);
    erase_record(doc_[to_text(list)], id);
}

void DocumentWriter::drop(std::string_view map, const JsonText& name) {
    member_of(map, {MemberKind::RecordMap});
    change_.records.emplace(std::string(map), plain(name));
    Json& members = doc_[to_text(map)];
    if (members.is_object()) members.erase(name);
}

void DocumentWriter::replace_section(std::string_view name, Json value) {
    member_of(name, {MemberKind::Section, MemberKind::RecordList, MemberKind::RecordMap});
    change_.sections.emplace(name);
    doc_[to_text(name)] = std::move(value);
}

void DocumentWriter::set_in_section(std::string_view section, std::string_view name, Json value) {
    member_of(section, {MemberKind::Section});
    change_.sections.emplace(section);
    Json& members = doc_[to_text(section)];
    if (!members.is_object()) members = Json::object();
    members[to_text(name)] = std::move(value);
}

Json& DocumentWriter::rewrite_whole(WholeRewrite) {
    // Edits through the returned reference cannot be followed, so everything counts as changed
    // beforehand.
    change_.everything = true;
    return doc_;
}

}  // namespace trelvik::backend
