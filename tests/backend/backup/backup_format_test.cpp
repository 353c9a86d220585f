// The backup envelope and the older kind's bare document.
#include <gtest/gtest.h>

#include "backend/backup/backup_format.hpp"
#include "backend/service/method_registry.hpp"
#include "backend/store/document.hpp"

namespace trelvik::backend::backup {
namespace {

std::span<const std::uint8_t> bytes(const JsonText& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string refusal(const std::function<void()>& f) {
    try {
        f();
    } catch (const MethodError& e) {
        return e.what();
    }
    return "(accepted)";
}

TEST(BackupFormat, TheDocumentComesBackWhole) {
    Json doc = new_document();
    doc["servers"].push_back(Json{{"id", "s"}, {"name", "ä-Server"}});
    doc["attachmentData"]["a"] = "AAEC";
    doc["settings"]["backupPassphrase"] = "p";
    JsonText text = backup_payload(doc, "17.12.2026 08:00");
    Json envelope = Json::parse(text);
    EXPECT_EQ(envelope["format"], "trelvik-backup");
    EXPECT_EQ(envelope["version"], 1);
    EXPECT_EQ(envelope["created"], "17.12.2026 08:00");
    auto back = read_payload(bytes(text));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, doc);
}

TEST(BackupFormat, EnvelopesThatCannotBeRead) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {R"({"document":{},"format":"trelvik-backup","version":2})", "neueren Version"},
        {R"({"document":{},"format":"trelvik-backup","version":0})", "beschädigt"},
        {R"({"document":{},"format":"trelvik-backup","version":"1"})", "beschädigt"},
        {R"({"format":"trelvik-backup","version":1})", "beschädigt"},
        {R"({"document":[],"format":"trelvik-backup","version":1})", "beschädigt"},
    };
    for (const auto& c : cases) {
        JsonText text = c.text;
        EXPECT_NE(refusal([&] { read_payload(bytes(text)); }).find(c.expected), std::string::npos) << c.text;
    }
}

// Anything that is not our envelope may be a backup of the older kind.
TEST(BackupFormat, OtherBytesAreNoEnvelope) {
    for (const char* text : {"", "kein JSON", "[1]", R"({"servers":[]})", R"({"format":"anderes","version":1})"}) {
        JsonText t = text;
        EXPECT_FALSE(read_payload(bytes(t))) << text;
    }
}

TEST(BackupFormat, TheOlderKindIsABareStoreDocument) {
    JsonText legacy = R"({"servers":[{"id":"1","name":"alt"}],"credentials":[]})";
    Json doc = read_legacy_payload(bytes(legacy));
    EXPECT_EQ(doc["servers"][0]["name"], "alt");
    EXPECT_TRUE(doc["keys"].is_array());  // filled in like any older document
    EXPECT_TRUE(doc["settings"].contains("idleMinutes"));

    for (const char* text : {"", "[]", "{}", R"({"servers":"x"})", R"({"name":"irgendwas"})", "\"text\""}) {
        JsonText t = text;
        EXPECT_NE(refusal([&] { read_legacy_payload(bytes(t)); }).find("keine Sicherung von Trelvik Pro"),
                  std::string::npos)
            << text;
    }
}

// The header decides before anything is derived: one passphrase stanza at a work
// factor no higher than our backups use.
TEST(BackupFormat, TheHeaderIsCheckedBeforeAnyDerivation) {
    auto header = [](const std::string& stanza) -> JsonText {
        std::string text = "age-encryption.org/v1\n-> " + stanza + "\n" + std::string(43, 'A') + "\n--- " +
                           std::string(43, 'A') + "\n";
        return JsonText(text.begin(), text.end());
    };
    const std::string salt(22, 'A');
    struct Case {
        JsonText head;
        const char* expected;  // nullptr: accepted
    } cases[] = {
        {header("scrypt " + salt + " 20"), nullptr},
        {header("scrypt " + salt + " 4"), nullptr},
        {header("scrypt " + salt + " 21"), "Arbeitsfaktor 21, höchstens 20"},
        {header("scrypt " + salt + " 22"), "Arbeitsfaktor 22, höchstens 20"},
        {header("X25519 " + std::string(43, 'A')), "keine verschlüsselte Sicherung"},
        {"age-encryption.org/v1\n-> scrypt " + JsonText(salt.begin(), salt.end()) + " 22\n",
         "keine verschlüsselte Sicherung"},  // cut off before the MAC line
        {"Das ist keine Sicherung.\n", "keine verschlüsselte Sicherung"},
    };
    for (const auto& c : cases) {
        std::string refused = refusal([&] { check_header(bytes(c.head)); });
        if (c.expected == nullptr) EXPECT_EQ(refused, "(accepted)") << c.head;
        else EXPECT_NE(refused.find(c.expected), std::string::npos) << c.head << ": " << refused;
    }
}

}  // namespace
}  // namespace trelvik::backend::backup
