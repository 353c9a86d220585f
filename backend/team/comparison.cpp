/*
 * Splits three versions of a document into small addressable units and compares or merges them
 * unit by unit. units_of lists the units, get reads one from a version and put writes one into the
 * merge result. Comparing and merging walk the same list, so a key reported by compare_documents
 * is the key merge_documents looks up in the choices. Reads go through an Index of pointers into
 * the three inputs, which must stay unchanged while it lives. change_record and value_section then
 * turn the found values into what the application displays, cutting long ones at character
 * boundaries.
 */
#include "backend/team/comparison.hpp"

#include <set>
#include <unordered_map>
#include <stdexcept>

namespace trelvik::backend::team {

namespace {

constexpr const char* kRecordLists[] = {"servers", "keys", "credentials", "templates"};
// Lists inside a record whose elements carry ids, so they merge element by element.
constexpr const char* kNestedLists[] = {"notes", "reminders", "repositories"};
// Maps from a record id to secret content.
constexpr std::pair<const char*, const char*> kSecretMaps[] = {{"privateKeys", "privateKeys"},
                                                               {"attachmentData", "attachments"}};

bool nested_list(std::string_view member) {
    for (auto n : kNestedLists)
        if (member == n) return true;
    return false;
}

bool hidden_field(std::string_view collection, std::string_view field) {
    return (collection == "credentials" && field == "secret") || field == "pem" || field == "passphrase" ||
           (collection == "settings" && field == "backupPassphrase");
}

// Where one compared value lives in a document.
struct Unit {
    // The kind decides which of the fields below are filled, and get and put each branch on it. A
    // new kind needs a case in both, or it would be compared but not merged.
    enum Kind { Record, Member, SubMember, Element, MapEntry, Setting, Whole } kind;
    std::string list;  // the document member
    Json id;           // record id (Record, Member, SubMember, Element)
    std::string member;
    Json sub;  // SubMember: member name text; Element: element id; MapEntry: key text
};

const Json* record_in(const Json& doc, const std::string& list, const Json& id) {
    const Json* items = member(doc, list);
    if (items == nullptr || !items->is_array()) return nullptr;
    for (const auto& r : *items)
        if (r.is_object() && r.contains("id") && r["id"] == id) return &r;
    return nullptr;
}

// Records by id for each (document, list): with 10,000 servers a scan per field would
// make a comparison quadratic.
class Index {
public:
    const Json* find(const Json& doc, const std::string& list, const Json& id) {
        // Tables are keyed by the document's address, so one Index serves all three versions but
        // must not outlive them or see them change. Each table is built on its first lookup.
        auto& table = tables_[{&doc, list}];
        if (!table.built) {
            table.built = true;
            // emplace keeps the first record of a duplicate id, the same one a scan from the front
            // finds. Ids are keyed by their JSON text, so the number 1 and the text "1" stay
            // apart.
            if (const Json* items = member(doc, list); items && items->is_array())
                for (const auto& r : *items)
                    if (r.is_object() && r.contains("id")) table.by_id.emplace(plain(dump(r["id"])), &r);
        }
        auto it = table.by_id.find(plain(dump(id)));
        return it == table.by_id.end() ? nullptr : it->second;
    }

private:
    struct Table {
        bool built = false;
        std::unordered_map<std::string, const Json*> by_id;
    };
    std::map<std::pair<const Json*, std::string>, Table> tables_;
};

// The writable lookup used by put. It scans the document as it is now, because the merge result
// grows and shrinks between writes and stored pointers into it would go stale.
Json* record_in(Json& doc, const std::string& list, const Json& id) {
    return const_cast<Json*>(record_in(static_cast<const Json&>(doc), list, id));
}

// Finds a list element by id. The position is written only on a hit, so a caller's starting value
// survives a miss.
const Json* element_in(const Json& record, const std::string& list, const Json& id, std::size_t* index = nullptr) {
    const Json* items = member(record, list);
    if (items == nullptr || !items->is_array()) return nullptr;
    for (std::size_t i = 0; i < items->size(); ++i) {
        const Json& e = (*items)[i];
        if (e.is_object() && e.contains("id") && e["id"] == id) {
            if (index) *index = i;
            return &e;
        }
    }
    return nullptr;
}

// A value missing at any level of its path comes back as nullopt. Absence is thus a state that
// compares like any other, and a deletion counts as a change just as an edit does.
std::optional<Json> get(const Json& doc, const Unit& u, Index& index) {
    auto opt = [](const Json* v) { return v ? std::optional<Json>(*v) : std::nullopt; };
    // Hides the free function of the same name, so that the cases below use the index instead of a
    // scan.
    auto record_in = [&](const Json& d, const std::string& list, const Json& id) { return index.find(d, list, id); };
    switch (u.kind) {
        case Unit::Record: return opt(record_in(doc, u.list, u.id));
        case Unit::Member: {
            const Json* r = record_in(doc, u.list, u.id);
            return r ? opt(member(*r, u.member)) : std::nullopt;
        }
        case Unit::SubMember: {
            const Json* r = record_in(doc, u.list, u.id);
            const Json* m = r ? member(*r, u.member) : nullptr;
            return m && m->is_object() ? opt(member(*m, u.sub.get<std::string>())) : std::nullopt;
        }
        case Unit::Element: {
            const Json* r = record_in(doc, u.list, u.id);
            return r ? opt(element_in(*r, u.member, u.sub)) : std::nullopt;
        }
        case Unit::MapEntry:
        case Unit::Setting: {
            const Json* m = member(doc, u.list);
            return m && m->is_object() ? opt(member(*m, u.sub.get<std::string>())) : std::nullopt;
        }
        case Unit::Whole: return opt(member(doc, u.list));
    }
    return std::nullopt;
}

// The counterpart of get: a value is written at the unit's place, and nullopt removes what is
// there. Replacing happens in place, so the order of a list is kept, while new records and
// elements go to the end.
void put(Json& doc, const Unit& u, const std::optional<Json>& value) {
    auto set_or_erase = [&](Json& object, const std::string& key) {
        if (value) object[key] = *value;
        else object.erase(key);
    };
    switch (u.kind) {
        case Unit::Record: {
            // Indexing a missing member inserts null, which the next line turns into an empty
            // list. The same pattern serves the objects and nested lists below.
            Json& items = doc[u.list];
            if (!items.is_array()) items = Json::array();
            for (std::size_t i = 0; i < items.size(); ++i)
                if (items[i].is_object() && items[i].contains("id") && items[i]["id"] == u.id) {
                    if (value) items[i] = *value;
                    else items.erase(i);
                    return;
                }
            // Reached only when no record has this id: a removal then has nothing left to do.
            if (value) items.push_back(*value);
            return;
        }
        case Unit::Member:
        case Unit::SubMember:
        case Unit::Element: {
            Json* r = record_in(doc, u.list, u.id);
            if (r == nullptr) return;  // the record itself was removed by the other side's choice
            if (u.kind == Unit::Member) return set_or_erase(*r, u.member);
            if (u.kind == Unit::SubMember) {
                Json& m = (*r)[u.member];
                if (!m.is_object()) m = Json::object();
                return set_or_erase(m, u.sub.get<std::string>());
            }
            Json& items = (*r)[u.member];
            if (!items.is_array()) items = Json::array();
            std::size_t index = 0;
            if (element_in(*r, u.member, u.sub, &index)) {
                if (value) items[index] = *value;
                else items.erase(index);
            } else if (value) {
                items.push_back(*value);
            }
            return;
        }
        case Unit::MapEntry:
        case Unit::Setting: {
            Json& m = doc[u.list];
            if (!m.is_object()) m = Json::object();
            return set_or_erase(m, u.sub.get<std::string>());
        }
        case Unit::Whole:
            if (value) doc[u.list] = *value;
            else doc.erase(u.list);
            return;
    }
}

// Carries a unit's address next to its description. units_of leaves before, mine and theirs in the
// change empty; compare_documents fills them, and merge_documents needs only the key.
struct Described {
    Unit unit;
    Change change;
};

// Takes the first name that is not empty, looking in mine, then theirs, then before, so a record
// deleted locally still shows a readable title. The id stands in when none has a name.
std::string title_of(const Json* a, const Json* b, const Json* c, const Json& id) {
    for (const Json* r : {a, b, c})
        if (r)
            if (auto name = text_member(*r, "name"); name && !name->empty()) return std::string(*name);
    return id.is_string() ? id.get<std::string>() : plain(dump(id));
}

// Every unit of the three documents, each once, in the order mine, theirs, before.
std::vector<Described> units_of(const Json& before, const Json& mine, const Json& theirs, Index& index) {
    auto record_in = [&](const Json& d, const std::string& list, const Json& id) { return index.find(d, list, id); };
    std::vector<Described> out;
    std::set<std::string> seen;
    const Json* docs[] = {&mine, &theirs, &before};
    // The first unit with a given key wins and later ones are dropped. The id part of a key is
    // JSON text, quotes included: the host of server s1 gets servers:"s1":host, and its vnc port
    // servers:"s1":vnc.port.
    auto add = [&](Unit u, std::string collection, std::string title, std::string field, std::string key_tail) {
        std::string key = collection + ":" + key_tail;
        if (!seen.insert(key).second) return;
        Change c;
        c.key = key;
        c.collection = std::move(collection);
        c.title = std::move(title);
        c.hidden = hidden_field(c.collection, field) || c.collection == "privateKeys" || c.collection == "attachments";
        c.field = std::move(field);
        out.push_back({std::move(u), std::move(c)});
    };
    for (const char* list : kRecordLists) {
        std::vector<Json> ids;
        std::set<std::string> id_seen;
        for (const Json* d : docs)
            if (const Json* items = member(*d, list); items && items->is_array())
                for (const auto& r : *items)
                    if (r.is_object() && r.contains("id") && id_seen.insert(plain(dump(r["id"]))).second)
                        ids.push_back(r["id"]);
        for (const Json& id : ids) {
            const Json* in_mine = record_in(mine, list, id);
            const Json* in_theirs = record_in(theirs, list, id);
            const Json* in_before = record_in(before, list, id);
            std::string title = title_of(in_mine, in_theirs, in_before, id);
            std::string id_text = plain(dump(id));
            // A record missing from any version is handled as one unit, so adding or deleting it
            // is a single decision. Two sides that add the same id with different content
            // therefore conflict as a whole.
            if (!in_mine || !in_theirs || !in_before) {
                add(Unit{Unit::Record, list, id, "", nullptr}, list, title, "", id_text);
                continue;
            }
            std::vector<std::string> members;
            std::set<std::string> member_seen;
            for (const Json* r : {in_mine, in_theirs, in_before})
                for (auto it = r->begin(); it != r->end(); ++it)
                    if (it.key() != "id" && member_seen.insert(it.key()).second) members.push_back(it.key());
            for (const auto& m : members) {
                const Json* vm = member(*in_mine, m);
                const Json* vt = member(*in_theirs, m);
                const Json* vb = member(*in_before, m);
                // A side without the member passes the test, so a list that exists only in mine is
                // still split into its elements.
                auto all = [&](auto pred) {
                    for (const Json* v : {vm, vt, vb})
                        if (v && !pred(*v)) return false;
                    return true;
                };
                if (nested_list(m) && all([](const Json& v) { return v.is_array(); })) {
                    std::vector<Json> element_ids;
                    std::set<std::string> element_seen;
                    for (const Json* v : {vm, vt, vb})
                        if (v)
                            for (const auto& e : *v)
                                if (e.is_object() && e.contains("id") &&
                                    element_seen.insert(plain(dump(e["id"]))).second)
                                    element_ids.push_back(e["id"]);
                    for (const Json& eid : element_ids) {
                        // The position serves only the displayed field name and comes from the
                        // first version that holds the element, in the order mine, theirs, before.
                        // An element fourth in mine reads notes[3]. The key uses the element's id
                        // instead, so reordering a list does not change which choice belongs to
                        // it.
                        std::size_t index = 0;
                        if (!element_in(*in_mine, m, eid, &index) && !element_in(*in_theirs, m, eid, &index))
                            element_in(*in_before, m, eid, &index);
                        add(Unit{Unit::Element, list, id, m, eid}, list, title, m + "[" + std::to_string(index) + "]",
                            id_text + ":" + m + ":" + plain(dump(eid)));
                    }
                    continue;
                }
                if (all([](const Json& v) { return v.is_object(); }) && (vm || vt || vb)) {
                    std::vector<std::string> subs;
                    std::set<std::string> sub_seen;
                    for (const Json* v : {vm, vt, vb})
                        if (v)
                            for (auto it = v->begin(); it != v->end(); ++it)
                                if (sub_seen.insert(it.key()).second) subs.push_back(it.key());
                    // Only an object present in all three is split by member. If one side lacks
                    // it, the loop falls through to a single Member unit, so that removing the
                    // object takes the member away; erasing its parts one by one would leave an
                    // empty object behind.
                    if (vm && vt && vb) {
                        for (const auto& s : subs)
                            add(Unit{Unit::SubMember, list, id, m, s}, list, title, m + "." + s,
                                id_text + ":" + m + "." + s);
                        continue;
                    }
                }
                add(Unit{Unit::Member, list, id, m, nullptr}, list, title, m, id_text + ":" + m);
            }
        }
    }
    // The unit addresses the document by the first name of the pair, while the change and its key
    // show the second: attachmentData is stored, attachments is reported.
    for (auto [list, collection] : kSecretMaps) {
        for (const Json* d : docs)
            if (const Json* m = member(*d, list); m && m->is_object())
                for (auto it = m->begin(); it != m->end(); ++it)
                    add(Unit{Unit::MapEntry, list, nullptr, "", it.key()}, collection, it.key(), "", it.key());
    }
    for (const Json* d : docs)
        if (const Json* m = member(*d, "settings"); m && m->is_object())
            for (auto it = m->begin(); it != m->end(); ++it)
                add(Unit{Unit::Setting, "settings", nullptr, "", it.key()}, "settings", "Einstellungen", it.key(),
                    it.key());
    // Compared as one value, so edits to it on both sides conflict unless they are equal. The unit
    // is added even when no version has the member; three absent values are equal and drop out
    // later.
    add(Unit{Unit::Whole, "hostPins", nullptr, "", nullptr}, "hostPins", "Hostschlüssel", "", "all");
    return out;
}

}  // namespace

// The same edit on both sides is no conflict. With before 22 and mine 2222, theirs 2222 agrees,
// theirs 22 is a change by mine alone, and theirs 2022 conflicts.
bool Change::conflict() const { return mine != before && theirs != before && mine != theirs; }

std::vector<Change> compare_documents(const Json& before, const Json& mine, const Json& theirs) {
    std::vector<Change> out;
    // Shared by the listing and the reads below, so each record list of a version is indexed once
    // for the whole comparison.
    Index index;
    for (auto& d : units_of(before, mine, theirs, index)) {
        d.change.before = get(before, d.unit, index);
        d.change.mine = get(mine, d.unit, index);
        d.change.theirs = get(theirs, d.unit, index);
        // Equal edits on both sides are still reported, since both differ from before; only units
        // that neither side touched are left out.
        if (d.change.mine == d.change.before && d.change.theirs == d.change.before) continue;
        out.push_back(std::move(d.change));
    }
    return out;
}

Json merge_documents(const Json& before, const Json& mine, const Json& theirs,
                     const std::map<std::string, std::string>& choices) {
    // Writes go to this copy alone. The index keeps pointing into the untouched inputs, and each
    // decision is made on the original values, not on a half-merged state.
    Json result = theirs;
    // Whole records first, so that the fields of a record taken from mine find it.
    Index index;
    auto units = units_of(before, mine, theirs, index);
    for (int pass = 0; pass < 2; ++pass) {
        for (auto& d : units) {
            if ((d.unit.kind == Unit::Record) != (pass == 0)) continue;
            auto b = get(before, d.unit, index), m = get(mine, d.unit, index), t = get(theirs, d.unit, index);
            if (m == b || m == t) continue;  // theirs already holds the result
            // Mine differs from both others here, so a change in theirs makes this a conflict, the
            // same condition as Change::conflict.
            if (t != b) {
                auto it = choices.find(d.change.key);
                std::string choice = it == choices.end() ? "" : it->second;
                // An unknown word counts as no choice at all. Throwing discards the partial
                // result, so a caller gets a complete merge or none.
                if (choice != "mine" && choice != "theirs")
                    throw std::invalid_argument("Für jedes widersprüchliche Feld eine Fassung auswählen.");
                if (choice == "theirs") continue;
            }
            // Either only mine changed the unit or the choice fell on mine. An absent value in
            // mine is carried over too, as a removal.
            put(result, d.unit, m);
        }
    }
    return result;
}

std::string value_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    // Invalid UTF-8 is replaced during the dump, where the default handling would throw and lose
    // the whole comparison over one bad text.
    return plain(value.dump(2, ' ', false, Json::error_handler_t::replace));
}

namespace {

// Byte length of the first `chars` characters of a UTF-8 text.
std::size_t prefix_bytes(const std::string& text, std::size_t chars) {
    std::size_t i = 0, n = 0;
    // Each round takes one lead byte and then its continuation bytes, which have the form
    // 10xxxxxx. For "äb" and one character the result is 2 bytes, never the middle of the ä.
    while (i < text.size() && n < chars) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        ++n;
    }
    return i;
}

}  // namespace

Json change_record(const Change& c) {
    Json out{
        {"key", c.key}, {"collection", c.collection}, {"title", c.title}, {"field", c.field}, {"hidden", c.hidden}};
    Json info = Json::object();
    auto side = [&](const char* name, const std::optional<Json>& value) {
        // A side without the value gets no member at all, which lets the reader tell "absent" from
        // an empty text. This holds for hidden values too.
        if (!value) return;
        if (c.hidden) {
            out[name] = "Geheimer Inhalt";
            info[name] = Json{{"truncated", false}};
            return;
        }
        std::string text = value_text(*value);
        std::size_t cut = prefix_bytes(text, kPreviewChars);
        // A text of exactly kPreviewChars characters is not cut. A short value keeps its JSON
        // type, so a number stays a number, while a long object or list is passed on as the start
        // of its text.
        if (cut < text.size()) {
            out[name] = text.substr(0, cut);
            info[name] = Json{{"truncated", true}};
        } else {
            out[name] = *value;
            info[name] = Json{{"truncated", false}};
        }
    };
    side("before", c.before);
    side("mine", c.mine);
    side("theirs", c.theirs);
    out["valueInfo"] = std::move(info);
    return out;
}

Json value_section(const std::string& text, std::size_t offset, std::size_t max_bytes) {
    // An offset past the end gives an empty last section. One inside a character moves back to its
    // first byte, so no section begins with a broken character.
    offset = std::min(offset, text.size());
    while (offset > 0 && offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) --offset;
    // In "aäb", 4 bytes long, a section of 2 from offset 0 would split the ä, so it ends at 1; the
    // next one, from 1 to 3, holds the ä. A max_bytes of at least 4 fits any UTF-8 character and
    // so keeps nextOffset moving until it reaches totalLength.
    std::size_t end = std::min(text.size(), offset + max_bytes);
    while (end < text.size() && end > offset && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return Json{{"offset", offset},
                {"text", text.substr(offset, end - offset)},
                {"nextOffset", end},
                {"totalLength", text.size()}};
}

}  // namespace trelvik::backend::team
