/*
 * Holds the table of document members and the two ways to read it: whole, as a span, or one row by
 * its name in the document. The table is constant and its order is checked while compiling, so a
 * misplaced row stops the build.
 */
#include "backend/store/document_members.hpp"

#include <algorithm>
#include <array>

namespace trelvik::backend {

namespace {

// Shown rows are ordered by their name in the state, the third field, not by the first. In the
// scalar rows {} fills the place of the secret, so that the number reaches `initial`: 1 for
// format, 0 for revision.
constexpr std::array kMembers{
    DocumentMember{"audit", MemberKind::RecordList, "audit", StateForm::NewestFirst},
    DocumentMember{"", MemberKind::Computed, "context", StateForm::Context},
    DocumentMember{"credentials", MemberKind::RecordList, "credentials", StateForm::WithoutSecret, "secret"},
    DocumentMember{"hostPins", MemberKind::RecordList, "hostPins", StateForm::AsIs},
    DocumentMember{"keys", MemberKind::RecordList, "keys", StateForm::AsIs},
    DocumentMember{"privateKeys", MemberKind::RecordMap, "privateKeyIds", StateForm::Names},
    DocumentMember{"servers", MemberKind::RecordList, "servers", StateForm::AsIs},
    DocumentMember{"settings", MemberKind::Section, "settings", StateForm::WithoutSecret, "backupPassphrase"},
    DocumentMember{"templates", MemberKind::RecordList, "templates", StateForm::AsIs},
    DocumentMember{"attachmentData", MemberKind::RecordMap, "", StateForm::Hidden},
    DocumentMember{"format", MemberKind::Scalar, "", StateForm::Hidden, {}, 1},
    DocumentMember{"revision", MemberKind::Scalar, "", StateForm::Hidden, {}, 0},
    DocumentMember{"revisions", MemberKind::RecordMap, "", StateForm::Hidden},
    // The device's access to shared stores, with its identity for each: the state shows
    // them without it, in the context.
    DocumentMember{"teamProfiles", MemberKind::RecordList, "", StateForm::Hidden},
};

// Fails on a shown row after a hidden one, and on a name not greater than the one before, which
// also catches duplicates. With "settings" placed before "servers", the latter compares smaller
// and the result is false.
constexpr bool shown_members_sorted() {
    std::string_view last;
    bool hidden_seen = false;
    for (const auto& m : kMembers) {
        if (m.state_name.empty()) {
            hidden_seen = true;
            continue;
        }
        if (hidden_seen || m.state_name <= last) return false;
        last = m.state_name;
    }
    return true;
}
static_assert(shown_members_sorted(), "the state's members must come first, in sorted order");

}  // namespace

std::span<const DocumentMember> document_members() noexcept { return kMembers; }

const DocumentMember* document_member(std::string_view name) noexcept {
    // The computed row has an empty name, so without this test a search for "" would find the
    // context.
    if (name.empty()) return nullptr;
    auto found = std::find_if(kMembers.begin(), kMembers.end(), [&](const auto& m) { return m.name == name; });
    return found != kMembers.end() ? &*found : nullptr;
}

}  // namespace trelvik::backend
