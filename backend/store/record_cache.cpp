/*
 * Keeps the JSON text of a document in pieces, one per record of a list or member of a map, so
 * that a change writes afresh only what it touches. build() cuts the document into sections, and
 * update() then brings the sections in line with a changed document while it writes the matching
 * operations. The document, the state and snapshots are put together from the kept texts without
 * dumping the records again. Section sizes and size_ are carried along with the texts, so a buffer
 * can be reserved at its full length. After clear(), update() refuses until build() has run.
 */
#include "backend/store/record_cache.hpp"

#include <algorithm>

#include "backend/store/document.hpp"

namespace trelvik::backend {

namespace {

// Maps of the document whose members are records of their own; every other object is
// small and kept whole.
bool is_record_map(const std::string& name) {
    const DocumentMember* m = document_member(name);
    return m != nullptr && m->kind == MemberKind::RecordMap;
}

// The list's member withheld from the state, when its records hold a secret.
const DocumentMember* strips_records(const std::string& name) {
    // Hands back the member itself instead of a flag, since the callers go on to pass its secret
    // to write_without_secret.
    const DocumentMember* m = document_member(name);
    return m != nullptr && m->kind == MemberKind::RecordList && m->state == StateForm::WithoutSecret ? m : nullptr;
}

// The key passes through a Json value so that quotes and escapes come out as they do in a dumped
// document.
void append_key(std::string_view key, JsonText& out) { dump_into(Json(to_text(key)), out); }

// Leaves the operation open: for "put" on servers it writes ["put","servers", and the caller adds
// the arguments and the closing bracket. The comma in front depends on ops being empty at the
// first operation, so ops must hold nothing but operations.
void append_op(JsonText& ops, std::string_view op, const std::string& member) {
    if (!ops.empty()) ops.push_back(',');
    ops.append("[\"");
    ops.append(op);
    ops.append("\",");
    append_key(member, ops);
    ops.push_back(',');
}

// The member of a map sorted by name whose name is `key`, or where it would go.
template <class Members>
auto member_at(Members& members, std::string_view key) {
    // The binary search needs the members sorted by the bytes of their unescaped keys, which is
    // why insertions go exactly where this points.
    return std::lower_bound(members.begin(), members.end(), key,
                            [](const KeptText& text, std::string_view k) { return text.key() < k; });
}

// Whether `at`, as member_at found it, is the member named `key`.
template <class Members>
bool is_named(const Members& members, typename Members::const_iterator at, std::string_view key) {
    // The end has to be ruled out first: a key greater than all those kept gets the end iterator,
    // which must not be read.
    return at != members.end() && at->key() == key;
}

}  // namespace

// The key is the id's JSON text, so the number 7 and the string "7" stay apart: the second keeps
// its quotes.
std::string record_cache_key(const Json& id) { return plain(dump(id)); }

// A piece that isn't empty is taken as the record's text unchecked, so it must be the text that
// value was parsed from; an empty one means the value is dumped here. For lists with a secret the
// entry also records how to show the record without it, as a cut in the text or as a separate
// state text.
RecordCache::Entry RecordCache::make_entry(const std::string& name, const Json& value, std::string_view key,
                                           std::string_view piece) {
    JsonText fresh;
    if (piece.empty()) dump_into(value, fresh);
    const std::string_view text = piece.empty() ? std::string_view(fresh) : piece;
    Entry entry;
    const DocumentMember* m = strips_records(name);
    if (m == nullptr) {
        entry.text = Text(text, key);
        return entry;
    }
    // The state's text is the record's without its secret: where the two differ by one
    // part left out, only where that part stands is kept.
    JsonText state;
    write_without_secret(value, m->secret, state);
    const std::string_view shown(state.data(), state.size());
    // The shorter text must come first: mismatch reads as many characters of the record's text as
    // shown has, and the subtraction below would wrap round otherwise.
    if (shown.size() <= text.size()) {
        const auto differ = std::mismatch(shown.begin(), shown.end(), text.begin());
        const std::size_t at = static_cast<std::size_t>(differ.first - shown.begin());
        const std::size_t cut = text.size() - shown.size();
        // With the text {"id":1,"pw":"x"} of 17 characters and {"id":1} of 8 shown, they differ at
        // 7 and the cut is 9; what follows offset 16 is } in both, so one cut describes the state.
        // Equal texts give a cut of 0.
        if (text.substr(at + cut) == shown.substr(at)) {
            entry.text = Text(text, key, at, cut);
            return entry;
        }
    }
    // Where one cut can't turn the record into its shown form, the state gets a text of its own.
    // write_state prefers it when present, which keeps the secret in the full text out of the
    // state.
    entry.text = Text(text, key);
    entry.state = Text(shown, {});
    return entry;
}

// Chooses how the member is kept: an array whose elements all have distinct ids as a List, a
// record map as a Map. An array that fails this falls back to Whole, one text for everything.
// Without a piece the texts are dumped from the value.
RecordCache::Section RecordCache::make_section(const std::string& name, const Json& value,
                                               const DocumentPieces::Member* piece) {
    Section section;
    if (value.is_array()) {
        section.kind = Section::Kind::List;
        section.entries.reserve(value.size());
        // Pieces are matched to elements by position alone, so a differing count rules them all
        // out.
        const bool cut = piece != nullptr && piece->elements.size() == value.size();
        for (std::size_t i = 0; i < value.size(); ++i) {
            const Json& element = value[i];
            const Json* id = element.is_object() ? member(element, "id") : nullptr;
            if (id == nullptr) {
                section.kind = Section::Kind::Whole;
                break;
            }
            const std::string key = record_cache_key(*id);
            // The index can name one record per key, so a second record with the same id makes the
            // list unfit for updates by key.
            if (section.index.count(key)) {
                section.kind = Section::Kind::Whole;
                break;
            }
            Entry& entry = section.entries.emplace_back(
                make_entry(name, element, key, cut ? piece->elements[i] : std::string_view()));
            // The index key is a view into the entry's own block, not into the local string, which
            // ends with this pass. Moving an entry hands its block on without moving the
            // characters, so the view holds.
            section.index.emplace(entry.text.key(), static_cast<std::uint32_t>(section.entries.size() - 1));
        }
    } else if (value.is_object() && is_record_map(name)) {
        section.kind = Section::Kind::Map;
        // Members are added in the order the value yields them and not sorted here; member_at
        // relies on that being key order.
        section.members.reserve(value.size());
        // The pieces are in the text's order, which is the map's own when the text is
        // the store's; a name that differs (or needs escaping) is written afresh.
        const bool cut = piece != nullptr && piece->members.size() == value.size();
        std::size_t i = 0;
        for (auto it = value.begin(); it != value.end(); ++it, ++i) {
            const std::string_view key = it.key();
            std::string_view quoted = cut ? piece->members[i].first : std::string_view();
            // The quoted name is the key and two quotes: for ab it is 4 characters long. The
            // comparison also catches pieces that stand in another order than the map.
            if (cut && quoted.size() == key.size() + 2 && quoted.substr(1, key.size()) == key &&
                quoted.find('\\') == std::string_view::npos) {
                // Without escapes the quoted name is the text append_key writes.
                JsonText text(quoted.begin(), quoted.end());
                text.push_back(':');
                text.append(piece->members[i].second);
                section.members.emplace_back(text, key);
            } else {
                section.members.push_back(map_member(key, it.value()));
            }
        }
    }
    if (section.kind == Section::Kind::Whole) {
        // The loop may have stopped halfway, and the records taken so far must not linger beside
        // the whole text.
        section.entries.clear();
        section.index.clear();
        JsonText whole;
        dump_into(value, whole);
        section.whole = Text(whole, {});
        const DocumentMember* m = strips_records(name);
        // The whole text still holds the secrets, so a second text without them is made here for
        // write_state.
        if (m != nullptr && value.is_array()) {
            section.whole_state.push_back('[');
            bool first = true;
            for (const auto& record : value) {
                if (!first) section.whole_state.push_back(',');
                first = false;
                write_without_secret(record, m->secret, section.whole_state);
            }
            section.whole_state.push_back(']');
        }
    }
    measure(section);
    return section;
}

// Counts what write_value will write: two brackets, a comma between neighbours and the texts.
// Three records of 10 characters give 2 + 2 + 30 = 34. A map member's text already includes its
// name and colon.
void RecordCache::measure(Section& section) {
    switch (section.kind) {
        case Section::Kind::Whole: section.size = section.whole.size(); return;
        case Section::Kind::List: {
            std::size_t size = 2 + (section.entries.empty() ? 0 : section.entries.size() - 1);
            for (const auto& e : section.entries) size += e.text.size();
            section.size = size;
            return;
        }
        case Section::Kind::Map: {
            std::size_t size = 2 + (section.members.empty() ? 0 : section.members.size() - 1);
            for (const auto& text : section.members) size += text.size();
            section.size = size;
            return;
        }
    }
}

// Adds the braces, the commas and each quoted name with its colon to the section sizes. For
// {"a":[1,2]} that is 2 + 0 + 3 + 1 + 5 = 11. The section sizes must be up to date before this
// runs.
void RecordCache::measure_all() {
    std::size_t size = 2 + (sections_.empty() ? 0 : sections_.size() - 1);
    for (const auto& [name, section] : sections_) size += dump(Json(to_text(name))).size() + 1 + section.size;
    size_ = size;
}

// pieces may be null, and then all texts are dumped from doc. When given, they must come from the
// text doc was parsed from, since record texts are taken over without comparing them to the
// values.
void RecordCache::build(const Json& doc, const DocumentPieces* pieces) {
    clear();
    // The pieces by the member they belong to: the text's members are the document's
    // when it was parsed from them. Only the records of lists and maps are taken from
    // them; members kept whole are small, and are written afresh in case the reader
    // completed them (normalise_document).
    std::map<std::string, const DocumentPieces::Member*> piece_of;
    if (pieces != nullptr && pieces->members.size() == doc.size()) {
        for (const auto& member : pieces->members) {
            std::string_view quoted = member.name;
            // A name with escapes can't be compared to the plain member name, so its section is
            // simply built from the value.
            if (quoted.find('\\') != std::string_view::npos) continue;
            piece_of.emplace(std::string(quoted.substr(1, quoted.size() - 2)), &member);
        }
    }
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const std::string name = plain(it.key());
        auto found = piece_of.find(name);
        sections_.emplace(name, make_section(name, it.value(), found != piece_of.end() ? found->second : nullptr));
    }
    measure_all();
    // Set last: if building a section throws, built_ is still false from clear() and update()
    // refuses the half-filled cache.
    built_ = true;
}

void RecordCache::clear() noexcept {
    sections_.clear();
    size_ = 0;
    built_ = false;
}

// Returns false when the change can't be told as drops and puts by key; the caller then makes the
// section anew. Each such return comes before anything is added to ops, but entries may already
// have been moved out, so the section must not be used after it. Unless the list is walked, just
// the named records are looked at, so named has to cover those that changed.
bool RecordCache::update_list(const std::string& name, Section& section, const Json& value,
                              const std::set<std::string>& named, bool walk, JsonText& ops) {
    if (!value.is_array()) return false;
    auto put_op = [&](const Entry& entry) {
        append_op(ops, "put", name);
        append_key(entry.text.key(), ops);
        ops.push_back(',');
        ops.append(entry.text.text());
        ops.push_back(']');
    };
    // Equal counts also mean that an old position taken from the index is a valid position in
    // value.
    if (!walk && value.size() == section.entries.size()) {
        // Records changed in place: each named one is still where it was.
        for (const auto& key : named) {
            auto found = section.index.find(key);
            if (found == section.index.end()) {
                walk = true;
                break;
            }
            const Json& element = value[found->second];
            const Json* id = element.is_object() ? member(element, "id") : nullptr;
            // A different id at the old position means that records moved or were exchanged though
            // the count stayed the same; the walk below sorts that out.
            if (id == nullptr || record_cache_key(*id) != key) {
                walk = true;
                break;
            }
        }
        if (!walk) {
            // Starts after all named keys have been checked, so falling back to the walk can't
            // leave some of the records already replaced and written to ops.
            for (const auto& key : named) {
                // The index names the record by a view into its text: it moves to the new one.
                auto node = section.index.extract(key);
                Entry& entry = section.entries[node.mapped()];
                // The number of records stays the same, so brackets and commas don't count: a
                // record going from 40 to 46 characters takes a section of 134 to 140.
                section.size -= entry.text.size();
                // Lets go of the old text, so the node's key may point at freed memory until it is
                // set below; it goes back into the index only after that.
                entry = make_entry(name, value[node.mapped()], key);
                section.size += entry.text.size();
                node.key() = entry.text.key();
                section.index.insert(std::move(node));
                put_op(entry);
            }
            return true;
        }
    }
    // Members came or went: walk the list, reusing the texts of records not named.
    std::vector<Entry> next;
    next.reserve(value.size());
    std::unordered_map<std::string_view, std::uint32_t> next_index;
    std::vector<bool> kept(section.entries.size(), false);
    std::vector<std::size_t> puts;
    bool in_order = true, appending = false;
    std::size_t last_old = 0;
    for (const auto& element : value) {
        const Json* id = element.is_object() ? member(element, "id") : nullptr;
        if (id == nullptr) return false;
        const std::string key = record_cache_key(*id);
        if (next_index.count(key)) return false;
        Entry entry;
        auto old = section.index.find(key);
        if (old != section.index.end()) {
            // Operations carry a key but no position, so the records that stay must keep their
            // order and new ones must follow them all. From a, b, c the list a, c, d passes, while
            // c, a and a, d, b don't.
            if (appending || old->second < last_old) in_order = false;
            last_old = old->second;
            kept[old->second] = true;
            // A kept record that isn't named keeps its old text even if its value differs, which
            // is why callers must name the changed ones.
            if (named.count(key)) {
                entry = make_entry(name, element, key);
                puts.push_back(next.size());
            } else {
                entry = std::move(section.entries[old->second]);
            }
        } else {
            appending = true;
            entry = make_entry(name, element, key);
            // A new record is put whether or not it was named, since the walk itself found it.
            puts.push_back(next.size());
        }
        next_index.emplace(entry.text.key(), static_cast<std::uint32_t>(next.size()));
        next.push_back(std::move(entry));
    }
    // The keys of the records that went, before their texts go with them.
    std::vector<std::string> drops;
    // Only texts of kept records were moved out above, so those of the records that went can still
    // be read. The keys are copied because replacing the entries releases them.
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (!kept[i]) drops.emplace_back(section.entries[i].text.key());
    section.index = std::move(next_index);
    section.entries = std::move(next);
    measure(section);
    // The entries are right at this point, but the order can't be expressed by key; update()
    // answers with a "whole" operation for the list.
    if (!in_order) return false;
    for (const auto& key : drops) {
        append_op(ops, "drop", name);
        append_key(key, ops);
        ops.push_back(']');
    }
    for (std::size_t i : puts) put_op(section.entries[i]);
    return true;
}

// Brings a sorted map in line with value. A walk compares all names to find members that came or
// went; without it only the named keys are looked at. Named members that exist are put even when
// their value is the same.
void RecordCache::update_map(Section& section, const Json& value, const std::set<std::string>& named, bool walk,
                             JsonText& ops, const std::string& name) {
    // The size follows each member that came, went or changed: measuring the whole map
    // again would cost every write the length of every record's revision.
    auto put = [&](std::string_view key, const Json& member_value) {
        auto at = member_at(section.members, key);
        Text text = map_member(key, member_value);
        if (is_named(section.members, at, key)) {
            section.size -= at->size();
            section.size += text.size();
            *at = std::move(text);
        } else {
            // Each member but the first brings a comma: an empty map has size 2, a first member of
            // 7 makes it 9, and a second of 7 makes it 17.
            section.size += text.size() + (section.members.empty() ? 0 : 1);
            section.members.insert(at, std::move(text));
        }
        append_op(ops, "put", name);
        append_key(key, ops);
        ops.push_back(',');
        dump_into(member_value, ops);
        ops.push_back(']');
    };
    auto drop = [&](const std::string& key) {
        auto at = member_at(section.members, key);
        if (is_named(section.members, at, key)) {
            // The reverse of the insertion: a comma goes too, unless this was the only member.
            // Both the size and the count must be read before the erase.
            section.size -= at->size() + (section.members.size() > 1 ? 1 : 0);
            section.members.erase(at);
        }
        append_op(ops, "drop", name);
        append_key(key, ops);
        ops.push_back(']');
    };
    auto kept = [&](std::string_view key) { return is_named(section.members, member_at(section.members, key), key); };
    if (walk) {
        // Names are gathered as copies first, because drop() erases from the vector being walked
        // and releases the text a view would point into.
        std::vector<std::string> gone;
        for (const auto& text : section.members)
            if (!value.contains(to_text(text.key()))) gone.emplace_back(text.key());
        for (const auto& key : gone) drop(key);
        for (auto it = value.begin(); it != value.end(); ++it) {
            const std::string_view key = it.key();
            // Named members are left to the loop below, so that a new one which is also named is
            // put once.
            if (!kept(key) && !named.count(std::string(key))) put(key, it.value());
        }
    }
    // A named member missing from value is dropped if it is still kept. One the walk has already
    // dropped is no longer found, so it gets no second operation.
    for (const auto& key : named) {
        auto it = value.find(to_text(key));
        if (it != value.end()) put(key, *it);
        else if (kept(key)) drop(key);
    }
}

// Returns false when the cache can't follow the change, because it isn't built, everything changed
// or the set of members differs. Those checks come before the first section is changed, so the
// cache and ops are then as they were, and the caller needs a build() to catch up.
bool RecordCache::update(const Json& doc, const DocChange& change, JsonText& ops) {
    if (!built_ || change.everything || !doc.is_object() || doc.size() != sections_.size()) return false;
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (!sections_.count(plain(it.key()))) return false;

    std::map<std::string, std::set<std::string>> named;
    for (const auto& [list, key] : change.records) named[list].insert(key);
    // A section named in any of the three ways is handled once, with the strongest form winning:
    // whole before walk, walk before single records.
    std::set<std::string> touched = change.sections;
    for (const auto& list : change.lists) touched.insert(list);
    for (const auto& [list, keys] : named) touched.insert(list);
    for (const auto& name : touched)
        if (!sections_.count(name)) return false;

    for (const auto& name : touched) {
        Section& section = sections_.at(name);
        const Json& value = doc.at(to_text(name));
        const bool whole = change.sections.count(name) > 0;
        const bool walk = change.lists.count(name) > 0;
        const std::set<std::string> none;
        const auto& keys = named.count(name) ? named.at(name) : none;
        bool done = false;
        if (!whole && section.kind == Section::Kind::List) {
            done = update_list(name, section, value, keys, walk, ops);
        } else if (!whole && section.kind == Section::Kind::Map && value.is_object()) {
            update_map(section, value, keys, walk, ops, name);
            done = true;
        }
        if (!done) {
            // The kind is chosen afresh here, so a list kept whole because of a duplicate id is
            // split into records again once its ids are distinct.
            section = make_section(name, value);
            append_op(ops, "whole", name);
            write_value(section, ops);
            ops.push_back(']');
        }
    }
    // The revision is carried by the journal record itself.
    if (auto found = sections_.find("revision"); found != sections_.end()) {
        // Refreshed on each update even if the change doesn't name it, so that the kept document
        // shows the current number.
        found->second = make_section("revision", doc.at("revision"));
    }
    // Must come after all sections, the revision included, since its length can grow, as from 9 to
    // 10.
    measure_all();
    return true;
}

// Must write exactly as many characters as measure() counts; first_stale_member checks the two
// against each other.
void RecordCache::write_value(const Section& section, JsonText& out) {
    switch (section.kind) {
        case Section::Kind::Whole: out.append(section.whole.text()); return;
        case Section::Kind::List: {
            out.push_back('[');
            bool first = true;
            for (const auto& e : section.entries) {
                if (!first) out.push_back(',');
                first = false;
                out.append(e.text.text());
            }
            out.push_back(']');
            return;
        }
        case Section::Kind::Map: {
            out.push_back('{');
            bool first = true;
            for (const auto& text : section.members) {
                if (!first) out.push_back(',');
                first = false;
                out.append(text.text());
            }
            out.push_back('}');
            return;
        }
    }
}

// Keeps name and value as one text, so "ab":1 is stored with its key at offset 1. A key that needs
// escaping differs from its written form, and then KeptText normally holds a copy behind the text.
RecordCache::Text RecordCache::map_member(std::string_view key, const Json& value) {
    JsonText text;
    append_key(key, text);
    text.push_back(':');
    dump_into(value, text);
    return Text(text, key);
}

// Copies no record text: each part shares the kept blocks by count. A later update puts new blocks
// in the cache while the snapshot holds on to the old ones, so its content stays that of this
// moment.
RecordCache::Snapshot RecordCache::snapshot() const {
    Snapshot snapshot;
    snapshot.parts_.reserve(sections_.size());
    for (const auto& [name, section] : sections_) {
        Snapshot::Part& part = snapshot.parts_.emplace_back();
        // The comma belongs to the head of each part after the first, so write() needn't separate
        // the parts itself.
        if (snapshot.parts_.size() > 1) part.head.push_back(',');
        append_key(name, part.head);
        part.head.push_back(':');
        switch (section.kind) {
            case Section::Kind::Whole: part.texts.push_back(section.whole); break;
            case Section::Kind::List:
                part.head.push_back('[');
                part.close = ']';
                part.texts.reserve(section.entries.size());
                for (const auto& e : section.entries) part.texts.push_back(e.text);
                break;
            case Section::Kind::Map:
                part.head.push_back('{');
                part.close = '}';
                part.texts.reserve(section.members.size());
                part.texts.insert(part.texts.end(), section.members.begin(), section.members.end());
                break;
        }
    }
    snapshot.size_ = size_;
    return snapshot;
}

void RecordCache::Snapshot::write(JsonText& out) const {
    // size_ was taken along with the texts and covers the braces, names and commas too, so one
    // allocation is enough.
    out.reserve(out.size() + size_);
    out.push_back('{');
    for (const auto& part : parts_) {
        out.append(part.head);
        bool first = true;
        for (const auto& text : part.texts) {
            if (!first && part.close != 0) out.push_back(',');
            first = false;
            out.append(text.text());
        }
        if (part.close != 0) out.push_back(part.close);
    }
    out.push_back('}');
}

// Gives the text that snapshot() followed by write() gives, but reads the live sections, so the
// cache must not change meanwhile.
void RecordCache::write_document(JsonText& out) const {
    out.reserve(out.size() + size_);
    out.push_back('{');
    bool first = true;
    for (const auto& [name, section] : sections_) {
        if (!first) out.push_back(',');
        first = false;
        append_key(name, out);
        out.push_back(':');
        write_value(section, out);
    }
    out.push_back('}');
}

// Checks the cache against a full dump of doc and returns the first member that differs, or an
// empty string if none does. "(members)" means the sets of names differ, "(length)" that just the
// total is off. It dumps the document twice over, which makes it costly on a large one.
std::string RecordCache::first_stale_member(const Json& doc) const {
    if (!doc.is_object() || doc.size() != sections_.size()) return "(members)";
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        auto found = sections_.find(plain(it.key()));
        if (found == sections_.end()) return plain(it.key());
        JsonText fresh, kept;
        dump_into(it.value(), fresh);
        write_value(found->second, kept);
        // The size is checked as well as the text, because update_list and update_map adjust it by
        // differences and could drift while the text is right.
        if (fresh != kept || kept.size() != found->second.size) return plain(it.key());
    }
    JsonText fresh;
    dump_into(doc, fresh);
    if (fresh.size() != size_) return "(length)";
    return {};
}

// Writes the members in the order of document_members() and under their state names. The cache
// must hold a section for each member that is neither Hidden nor Context, or at() throws after
// part of the text is already in out.
void RecordCache::write_state(JsonText& out, const Json& context, const Json& settings) const {
    // size_ doesn't cover the context, so some room is added; it is no limit, as out grows when
    // needed.
    out.reserve(out.size() + size_ + 4096);
    out.push_back('{');
    bool first = true;
    for (const auto& m : document_members()) {
        // Skipped before the comma is written, so a hidden member leaves no gap in the list.
        if (m.state == StateForm::Hidden) continue;
        if (!first) out.push_back(',');
        first = false;
        out.push_back('"');
        // Written between quotes as it stands, so a state name must not contain characters that
        // need escaping.
        out.append(m.state_name);
        out.append("\":");
        if (m.state == StateForm::Context) {
            dump_into(context, out);
            continue;
        }
        const Section& section = sections_.at(std::string(m.name));
        switch (m.state) {
            case StateForm::Hidden:
            case StateForm::Context: break;
            case StateForm::AsIs: write_value(section, out); break;
            case StateForm::NewestFirst:
                if (section.kind == Section::Kind::List) {
                    // Kept oldest first with numbered entries (audit_kept_oldest_first): listed newest first.
                    out.push_back('[');
                    for (auto it = section.entries.rbegin(); it != section.entries.rend(); ++it) {
                        if (it != section.entries.rbegin()) out.push_back(',');
                        out.append(it->text.text());
                    }
                    out.push_back(']');
                } else {
                    write_value(section, out);
                }
                break;
            case StateForm::WithoutSecret:
                if (m.kind != MemberKind::RecordList) {
                    // A section: the caller's copy without its secret (public_settings).
                    dump_into(settings, out);
                } else if (section.kind == Section::Kind::List) {
                    out.push_back('[');
                    bool first_record = true;
                    for (const auto& e : section.entries) {
                        if (!first_record) out.push_back(',');
                        first_record = false;
                        // An entry has a state text only where make_entry found no single cut;
                        // otherwise the record's text is written around its cut.
                        if (e.state) out.append(e.state.text());
                        else e.text.append_shown(out);
                    }
                    out.push_back(']');
                } else {
                    // The list is kept as one text with the secrets in it, so the version
                    // make_section wrote without them is used.
                    out.append(section.whole_state);
                }
                break;
            case StateForm::Names: {
                out.push_back('[');
                // Only the keys go out, not the values. A section that isn't kept as a map gives
                // an empty list.
                if (section.kind == Section::Kind::Map) {
                    bool first_name = true;
                    for (const auto& text : section.members) {
                        if (!first_name) out.push_back(',');
                        first_name = false;
                        append_key(text.key(), out);
                    }
                }
                out.push_back(']');
                break;
            }
        }
    }
    out.push_back('}');
}

}  // namespace trelvik::backend
