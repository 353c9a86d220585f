#pragma once
// The document's text kept record by record, so that a write re-serialises only what
// it changed: the whole document (compaction), the state the application reads
// ("snapshot") and the journal record of a write are put together from these texts.
// A write names what it changed (DocChange); lists that gained or lost members are
// walked so that additions and removals need no naming, while a changed record must be
// named or its text goes stale (the store's check mode compares with a fresh
// serialisation after every commit). Pure: no files, no keys.
//
// A kept text is never changed once made (a change makes a new one), so a snapshot of
// the document's text holds on to the texts themselves: a compaction writes from it on
// another thread while writes go on.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backend/json.hpp"
#include "backend/store/document_text.hpp"
#include "backend/store/kept_text.hpp"

namespace trelvik::backend {

// What one write changed in the document.
struct DocChange {
    // Anything may have changed: the whole document is written anew.
    bool everything = false;
    // Lists ("servers") and maps ("privateKeys") that may have gained or lost members.
    std::set<std::string> lists;
    // (list or map, key) whose content changed; the key of a list element is the text of
    // its "id" (record_cache_key), of a map member its name.
    std::set<std::pair<std::string, std::string>> records;
    // Members of the document replaced whole ("settings", "hostPins").
    std::set<std::string> sections;

    bool empty() const noexcept { return !everything && lists.empty() && records.empty() && sections.empty(); }
};

// The key of a list element with this id.
std::string record_cache_key(const Json& id);

class RecordCache {
public:
    using Text = KeptText;
    // The document's text as of one moment, for another thread; taking it copies pointers.
    class Snapshot {
    public:
        // The text as write_document wrote it then.
        void write(JsonText& out) const;
        std::size_t size() const noexcept { return size_; }

    private:
        friend class RecordCache;
        struct Part {
            JsonText head;  // ,"name":[ and the like: what stands before the texts
            std::vector<Text> texts;
            char close = 0;  // ] or }, none for a member kept whole
        };
        std::vector<Part> parts_;
        std::size_t size_ = 0;
    };
    Snapshot snapshot() const;

    // Serialises the whole document afresh; with the pieces of the text it was parsed
    // from (document_text.hpp), the records' texts are taken as they stand.
    void build(const Json& doc, const DocumentPieces* pieces = nullptr);
    void clear() noexcept;
    bool built() const noexcept { return built_; }

    // Brings the texts up to date with `doc` after `change` and appends the journal
    // operations that turn the previous document into this one to `ops`, each one a
    // JSON array, separated by commas:
    //   ["put",member,key,value]   a list element (key: its id) or a map member replaced or added
    //   ["drop",member,key]        removed
    //   ["whole",member,value]     the member replaced whole
    // A list whose order changed otherwise than by appending and removing is written whole.
    // False when the change cannot be told operation by operation (a member of the
    // document itself came or went): the caller writes the whole document and builds anew.
    bool update(const Json& doc, const DocChange& change, JsonText& ops);

    // The document's text, as dump_into writes it.
    void write_document(JsonText& out) const;
    // The members of the state the application reads that come from the document, in
    // the order write_workspace_state writes them; `context` and `settings` are the
    // parts written around them.
    void write_state(JsonText& out, const Json& context, const Json& public_settings) const;
    // The first member of the document whose kept text differs from a fresh serialisation
    // (or whose length was miscounted); empty when all agree. For the store's check mode.
    std::string first_stale_member(const Json& doc) const;
    // Length of the document's text.
    std::size_t text_size() const noexcept { return size_; }

private:
    struct Entry {
        Text text;   // key: the record's key; left out of the state: its secret
        Text state;  // the state's text, only where it is not the text less one part
    };
    struct Section {
        enum class Kind { Whole, List, Map } kind = Kind::Whole;
        Text whole;
        JsonText whole_state;        // credentials kept whole: without secrets
        std::vector<Entry> entries;  // List, in order
        // List: key → position; the keys are views into the entries' texts.
        std::unordered_map<std::string_view, std::uint32_t> index;
        std::vector<Text> members;  // Map, sorted by name: "name":value each, key: the name
        std::size_t size = 0;       // text length of the member's value
    };

    static Section make_section(const std::string& name, const Json& value,
                                const DocumentPieces::Member* piece = nullptr);
    // The entry of a list's record; `piece`, when not empty, is its text as it stands.
    static Entry make_entry(const std::string& name, const Json& value, std::string_view key,
                            std::string_view piece = {});
    static void measure(Section& section);
    static void write_value(const Section& section, JsonText& out);
    static Text map_member(std::string_view key, const Json& value);
    // False when the list cannot be updated element by element (the caller writes it whole).
    static bool update_list(const std::string& name, Section& section, const Json& value,
                            const std::set<std::string>& named, bool walk, JsonText& ops);
    static void update_map(Section& section, const Json& value, const std::set<std::string>& named, bool walk,
                           JsonText& ops, const std::string& name);
    void measure_all();

    std::map<std::string, Section> sections_;
    std::size_t size_ = 0;
    bool built_ = false;
};

}  // namespace trelvik::backend
