#include "backend/records/id_index.hpp"

#include "backend/records/records.hpp"

namespace trelvik::backend {

namespace {

const JsonText* text_id(const Json& record) {
    const Json* id = record.is_object() ? member(record, "id") : nullptr;
    return id != nullptr && id->is_string() ? &id->get_ref<const JsonText&>() : nullptr;
}

}  // namespace

IdIndex::Positions& IdIndex::index(const Json& list) {
    for (auto& positions : lists_)
        if (positions.list == &list) return positions;
    Positions& positions = lists_.emplace_back();
    positions.list = &list;
    build(positions);
    return positions;
}

void IdIndex::build(Positions& positions) {
    positions.at.clear();
    const Json& list = *positions.list;
    positions.at.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        if (const JsonText* id = text_id(list[i])) positions.at.emplace(plain(*id), i);
}

Json* IdIndex::checked(Json& list, const Positions& positions, const JsonText& id) {
    auto found = positions.at.find(plain(id));
    if (found == positions.at.end() || found->second >= list.size()) return nullptr;
    Json& record = list[found->second];
    const JsonText* at = text_id(record);
    return at != nullptr && *at == id ? &record : nullptr;
}

Json* IdIndex::find(Json& list, const Json& id) {
    // Numbers and other ids compare as JSON values (1 equals 1.0): those are walked.
    if (!list.is_array() || list.size() < kMinIndexed || !id.is_string()) return find_record(list, id);
    const JsonText& text = id.get_ref<const JsonText&>();
    Positions& positions = index(list);
    if (Json* record = checked(list, positions, text)) return record;
    // Told of every change, the index holds every record: one it does not name is absent.
    if (changes_ == Changes::Told && !positions.at.count(plain(text))) return nullptr;
    // Missed: the list changed since it was indexed, or the record is not there.
    build(positions);
    return checked(list, positions, text);
}

void IdIndex::appended(const Json& list) {
    for (auto& positions : lists_) {
        if (positions.list != &list) continue;
        if (list.empty()) return;
        // The first record of an id is the one found: a later one does not replace it.
        if (const JsonText* id = text_id(list.back())) positions.at.emplace(plain(*id), list.size() - 1);
        return;
    }
}

void IdIndex::moved(const Json& list) {
    std::erase_if(lists_, [&](const Positions& positions) { return positions.list == &list; });
}

}  // namespace trelvik::backend
