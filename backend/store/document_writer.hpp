#pragma once
// The one way to change a store's document: every call changes what it names and adds
// that name to a DocChange, which the next commit writes (as one journal record) and
// the record texts are renewed from. No reference to the document or to one of its
// lists is handed out, so a change that the journal would not carry does not compile;
// a record is handed out for changing in place only once it is named by its id, and
// the whole document only for a rewrite that says why.
#include <functional>
#include <string_view>
#include <vector>

#include "backend/json.hpp"
#include "backend/records/id_index.hpp"
#include "backend/store/record_cache.hpp"

namespace trelvik::backend {

class DocumentWriter {
public:
    // Changes that reach across the document, written whole.
    enum class WholeRewrite {
        PackageImport,  // servers, keys, credentials and their secrets at once
    };

    // `ids` finds the records of the document's lists (one index for the document's life).
    DocumentWriter(Json& doc, DocChange& change, IdIndex& ids) noexcept : doc_(doc), change_(change), ids_(ids) {}

    const Json& doc() const noexcept { return doc_; }
    // The record of a list ("servers") by id; nullptr when there is none.
    const Json* find(std::string_view list, const Json& id) const;
    // One record of a list for changing in place; nullptr (and nothing named) when it is gone.
    Json* change_record(std::string_view list, const Json& id);
    // Every record of a list that `pick` selects, for changing in place; each is named
    // by its id (a list with a record that has none is written whole).
    std::vector<Json*> change_where(std::string_view list, const std::function<bool(const Json&)>& pick);
    // Appends a new record (its id new to the list) to a list of records ("servers").
    void add(std::string_view list, Json record);
    // Sets a member of a map of records ("privateKeys").
    void put(std::string_view map, const JsonText& name, Json value);
    // Removes the record with this id from a list of records.
    void drop(std::string_view list, const Json& id);
    // Removes a member of a map of records.
    void drop(std::string_view map, const JsonText& name);
    // Replaces a member of the document whole ("settings", "hostPins").
    void replace_section(std::string_view name, Json value);
    // Sets one member of a section (the backup bookkeeping in "settings"); the section is
    // written as replaced.
    void set_in_section(std::string_view section, std::string_view name, Json value);
    // The whole document for changing, written whole.
    Json& rewrite_whole(WholeRewrite reason);

private:
    Json& doc_;
    DocChange& change_;
    IdIndex& ids_;
};

}  // namespace trelvik::backend
