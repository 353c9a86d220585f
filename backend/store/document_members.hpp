#pragma once
// The members of the store's document and how the state the application reads shows
// each. Building a document, upgrading an older one, keeping its text record by record
// and writing the state all follow this one list: a member added here is added to all
// of them, and none of them can show a secret the list withholds.
#include <cstdint>
#include <span>
#include <string_view>

namespace trelvik::backend {

enum class MemberKind {
    Scalar,      // an integer ("revision")
    RecordList,  // an array of records with an "id" each: the journal puts and drops them by id
    RecordMap,   // an object whose members are records of their own ("privateKeys")
    Section,     // an object kept and replaced whole ("settings")
    Computed,    // not in the document: made for the state ("context")
};

enum class StateForm {
    Hidden,         // stays in the backend
    AsIs,           //
    WithoutSecret,  // each record of a list, or the section, less the member named by `secret`
    NewestFirst,    // the access log: kept oldest first, listed newest first
    Names,          // only the names of a map's members ("privateKeyIds")
    Context,        // the store's context, which the document does not hold
};

struct DocumentMember {
    std::string_view name;  // in the document; empty for a computed member
    MemberKind kind;
    std::string_view state_name;  // in the state; empty when hidden
    StateForm state;
    std::string_view secret = {};  // WithoutSecret: the member withheld from the state
    std::int64_t initial = 0;      // Scalar: its value in a new document
};

// Members shown in the state come first, sorted by their name in the state (the order
// in which every object the backend writes lists its members); the hidden ones follow.
std::span<const DocumentMember> document_members() noexcept;
// The member of the document with this name; nullptr when the document has none.
const DocumentMember* document_member(std::string_view name) noexcept;

}  // namespace trelvik::backend
