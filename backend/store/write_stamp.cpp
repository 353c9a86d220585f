/*
 * Reads the stamp out of a write's arguments, refusing a foreign store before it looks at the
 * revision, and then judges staleness per record by comparing revision numbers.
 */
#include "backend/store/write_stamp.hpp"

#include "backend/store/document.hpp"

namespace trelvik::backend {

StampResult read_write_stamp(const Json& args, std::string_view open_context_id) {
    StampResult out;
    auto context = text_member(args, "contextId");
    if (!context) {
        out.error = "Ungültige Anfrage: \"contextId\" fehlt.";
        return out;
    }
    if (*context != open_context_id) {
        out.error =
            "Das Formular gehört zu einem anderen Arbeitsbereich als dem geöffneten. Bitte das Formular erneut öffnen.";
        return out;
    }
    auto base = integer_member(args, "baseRevision");
    if (!base || *base < 0) {
        out.error = "Ungültige Anfrage: \"baseRevision\" muss eine nicht negative ganze Zahl sein.";
        return out;
    }
    out.stamp = WriteStamp{*base};
    return out;
}

bool record_changed_since(const Json& doc, std::string_view record_key, const WriteStamp& stamp) {
    // With base 7 and a document still at 7 the record lookup is skipped; at document 9, a record
    // at 8 counts as changed and one at 7 does not.
    if (stamp.base_revision >= document_revision(doc)) return false;
    return record_revision(doc, record_key) > stamp.base_revision;
}

}  // namespace trelvik::backend
