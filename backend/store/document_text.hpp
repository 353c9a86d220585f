#pragma once
// The document's text cut along its structure: its members, the elements of its lists
// and the members of its maps. Opening a large store parses the pieces on all cores and
// keeps them as the record texts (record_cache.hpp), which they already are: the store
// writes its document compactly, so that each piece is the serialisation of its value.
// Any other form (spaces between tokens, a document that is no object) is not cut; its
// reader parses it whole. Pure: no files, no keys.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/json.hpp"

namespace trelvik::backend {

struct DocumentPieces {
    struct Member {
        std::string_view name;   // the name's text with its quotes
        std::string_view value;  // the value's text
        // A list's elements, or an object's members as (name with quotes, value).
        std::vector<std::string_view> elements;
        std::vector<std::pair<std::string_view, std::string_view>> members;
    };
    std::vector<Member> members;  // in the order of the text
};

// The pieces of a compact document text; nullopt when the text is not of that form.
std::optional<DocumentPieces> cut_document(std::string_view text);

// The document parsed from its pieces, large lists on several threads; nullopt when a
// piece is not valid JSON (the text is damaged) or two members share a name.
std::optional<Json> parse_pieces(const DocumentPieces& pieces);

}  // namespace trelvik::backend
