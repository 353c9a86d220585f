// The members table is what every reader and writer of the document follows: a new
// document holds each member, and no way of writing the state shows a secret the table
// withholds, whichever member holds it.
#include "backend/store/document_members.hpp"

#include <gtest/gtest.h>

#include "backend/store/document.hpp"
#include "backend/store/record_cache.hpp"

namespace trelvik::backend {
namespace {

// Table names are string views, while the document is looked up by JsonText, so each name is
// copied into that type first.
JsonText key_of(std::string_view name) { return JsonText(name.begin(), name.end()); }

TEST(DocumentMembers, ANewDocumentAndItsStateHoldEveryMemberOfTheTable) {
    const Json doc = new_document();
    const Json state = workspace_state(doc);
    std::size_t stored = 0, shown = 0;
    for (const auto& m : document_members()) {
        if (m.kind != MemberKind::Computed) {
            ++stored;
            EXPECT_TRUE(doc.contains(key_of(m.name))) << m.name;
            // The address is compared, not the content: the lookup must return the table's own
            // entry. Two stored entries of the same name would fail here, since one name can lead
            // to only one of them.
            EXPECT_EQ(document_member(m.name), &m);
        }
        if (m.state != StateForm::Hidden) {
            ++shown;
            EXPECT_TRUE(state.contains(key_of(m.state_name))) << m.state_name;
        }
    }
    // The loop shows that no table member is missing; the equal counts show that nothing beyond
    // the table is there either.
    EXPECT_EQ(doc.size(), stored);
    EXPECT_EQ(state.size(), shown);
    EXPECT_EQ(document_member("unknown"), nullptr);
}

TEST(DocumentMembers, NoStateWriterShowsASecretTheTableWithholds) {
    Json doc = new_document();
    int planted = 0;
    for (const auto& m : document_members()) {
        if (m.kind == MemberKind::Computed || m.kind == MemberKind::Scalar) continue;
        const bool hidden = m.state == StateForm::Hidden || m.state == StateForm::Names;
        if (!hidden && m.state != StateForm::WithoutSecret) continue;
        Json& value = doc[key_of(m.name)];
        // A member withheld whole, or shown by names alone, must not show any field, so an
        // arbitrary one holds the planted text. In the WithoutSecret form only the field the table
        // names is withheld, so the text has to go there.
        const JsonText secret = hidden ? JsonText("value") : key_of(m.secret);
        Json record = {{"id", "r1"}, {secret, "geheim"}};
        if (m.kind == MemberKind::RecordList) value.push_back(record);
        else if (m.kind == MemberKind::RecordMap) value["r1"] = record;
        else value[secret] = "geheim";
        ++planted;
    }
    // Without this floor the searches below would also pass on a document into which nothing was
    // planted.
    ASSERT_GE(planted, 4);

    JsonText text;
    write_workspace_state(doc, text);
    RecordCache cache;
    cache.build(doc);
    JsonText cached;
    cache.write_state(cached, workspace_state(doc).at("context"), public_settings(doc));
    for (const JsonText& written : {dump(workspace_state(doc)), text, cached})
        EXPECT_EQ(written.find("geheim"), JsonText::npos) << written;
    EXPECT_EQ(text, cached);
}

}  // namespace
}  // namespace trelvik::backend
