// The members the application reads from "status", "snapshot", "unlock" and the other
// read results, each with the JSON type its reader expects. A member of the wrong type
// reads as empty in the application, so a mismatch would show as lost data, not as an
// error.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "tests/backend/support/backend_client.hpp"

namespace trelvik::testing {
namespace {

// Text also admits the empty string. NonEmptyText is for members such as ids and fingerprints,
// where an empty value would be an error.
enum class Kind { Text, NonEmptyText, Date, Bool, Uint, Number, Array, Object, TextArray };

// `pointer` is a JSON pointer, in which a number selects an array element: "/servers/0/port" is
// the port of the first server.
struct Member {
    const char* pointer;
    Kind kind;
};

// Gives the wording for failure messages. The switch has no default, so a compiler that checks
// enum switches can point out a kind added without a text here.
std::string describe(Kind kind) {
    switch (kind) {
        case Kind::Text: return "text";
        case Kind::NonEmptyText: return "non-empty text";
        case Kind::Date: return "YYYY-MM-DD text";
        case Kind::Bool: return "bool";
        case Kind::Uint: return "non-negative integer";
        case Kind::Number: return "number";
        case Kind::Array: return "array";
        case Kind::Object: return "object";
        case Kind::TextArray: return "array of texts";
    }
    // Reached only by a value outside the enumerators; it also gives the function a return on
    // every path.
    return "?";
}

// Judges the JSON type and converts nothing, as the reader does not either: the text "22" is not a
// Uint. A new kind needs a case here as well as in describe(), or it falls through to false.
bool has_kind(const json& v, Kind kind) {
    switch (kind) {
        case Kind::Text: return v.is_string();
        case Kind::NonEmptyText: return v.is_string() && !v.get<std::string>().empty();
        case Kind::Date:
            // regex_match has to cover the whole text, so "2030-01-31" passes and the same date
            // followed by a time does not. Only the shape is checked, not the calendar.
            return v.is_string() && std::regex_match(v.get<std::string>(), std::regex(R"(\d{4}-\d{2}-\d{2})"));
        case Kind::Bool: return v.is_boolean();
        // The library keeps a parsed 5 as unsigned but one built from an int as signed, so both
        // forms are accepted. -1 fails, and so does 5.0, which is a floating-point value.
        case Kind::Uint: return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
        // Wider than Uint: fractions and negative values pass too.
        case Kind::Number: return v.is_number();
        case Kind::Array: return v.is_array();
        case Kind::Object: return v.is_object();
        case Kind::TextArray:
            // An empty array passes, since there is no element to contradict it.
            return v.is_array() && std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_string(); });
    }
    return false;
}

// Goes through the whole list without stopping, so one run reports every missing or mistyped
// member. Members of `value` that are not listed are ignored.
void expect_members(const json& value, std::initializer_list<Member> members, const std::string& what) {
    for (const auto& m : members) {
        json::json_pointer p(m.pointer);
        // Asked first because at() throws for a path that does not exist, which would end the test
        // at the first gap. An empty array counts as missing for a path through its element 0.
        if (!value.contains(p)) {
            ADD_FAILURE() << what << ": " << m.pointer << " is missing";
            continue;
        }
        EXPECT_TRUE(has_kind(value.at(p), m.kind))
            << what << ": " << m.pointer << " should be " << describe(m.kind) << ", is " << value.at(p).dump();
    }
}

// Holds only what "status" must answer in all three states: before set-up, unlocked and locked. At
// namespace scope the array behind the initializer_list lives as long as the program; a list
// returned from a function would refer to an array already gone.
const std::initializer_list<Member> kStatusMembers = {
    {"/workspace/exists", Kind::Bool},
    {"/workspace/unlocked", Kind::Bool},
    {"/workspace/directory", Kind::NonEmptyText},
    {"/broker/pending", Kind::Array},
    {"/broker/grants", Kind::Array},
    {"/backupError", Kind::Text},
    {"/storeNotice", Kind::Text},
    {"/systemLock/supported", Kind::Bool},
    {"/systemLock/sessionConnected", Kind::Bool},
    {"/systemLock/systemConnected", Kind::Bool},
    {"/today", Kind::Date},
};

TEST(ResultShapes, StatusLockedAndUnlocked) {
    TempDir data;
    BackendProcess backend({data.path()});
    // No store exists yet, and still every listed member must be there with its type, down to a
    // non-empty directory.
    expect_members(backend.result("status"), kStatusMembers, "status before set-up");
    create_store(backend);
    json status = backend.result("status");
    expect_members(status, kStatusMembers, "status unlocked");
    // Kept out of the common list because this test requires the revision only while the store is
    // unlocked.
    expect_members(status, {{"/workspace/catalogRevision", Kind::Uint}}, "status unlocked");
    EXPECT_EQ(status["workspace"]["unlocked"], true);
    backend.result("lock");
    status = backend.result("status");
    expect_members(status, kStatusMembers, "status locked");
    // Locking must not make the store look absent: "exists" stays true while "unlocked" turns
    // false.
    EXPECT_EQ(status["workspace"]["exists"], true);
    EXPECT_EQ(status["workspace"]["unlocked"], false);
}

TEST(ResultShapes, EveryRecordOfTheWorkspaceState) {
    // Two folders, so that the file to be attached lies outside the backend's own data.
    TempDir data, files;
    BackendProcess backend({data.path()});
    create_store(backend);
    // Stamps the arguments at the moment of each call, after the writes before it have gone
    // through.
    auto write = [&](const std::string& method, json args) {
        return backend.result(method, stamped(backend, std::move(args)));
    };

    // Only some of the server's members are given. Others that the list below expects, such as
    // "project", "favorite" and "archived", have to be filled in by the backend.
    json saved = write("save-server", {{"server",
                                        {{"name", "web"},
                                         {"host", "10.0.0.1"},
                                         {"port", 22},
                                         {"protocol", "SSH"},
                                         {"user", "root"},
                                         {"services", {"nginx"}}}}});
    // Asserted before the conversion in the next statement, which would otherwise throw a type
    // error with a less helpful message.
    ASSERT_TRUE(saved.is_string()) << "save-server must answer with the id as text: " << saved.dump();
    std::string sid = saved;
    // An empty serverId ties the key to no server; it is expected in the top-level "keys" list.
    write("generate-key", {{"serverId", ""}, {"name", "deploy"}});
    write("save-repository", {{"serverId", sid}, {"repository", {{"name", "infra"}, {"remote", "git@h:i.git"}}}});
    write("save-credential",
          {{"credential", {{"name", "root"}, {"kind", "password"}, {"serverId", sid}, {"secret", "s"}}}});
    // The id is looked up in the snapshot, where this is the only credential, and is kept as JSON
    // so that it can go unchanged into the requests that follow.
    json cred_id = backend.result("snapshot")["credentials"][0]["id"];
    // The profile names the credential on purpose: the list below wants a non-empty credentialId
    // here, whereas an empty gatewayId is allowed.
    write("save-vnc-profile", {{"id", sid},
                               {"profile",
                                {{"transport", "ssh"},
                                 {"host", "127.0.0.1"},
                                 {"port", 5900},
                                 {"gatewayId", ""},
                                 {"credentialId", cred_id}}}});
    write("save-note", {{"serverId", sid}, {"note", {{"title", "Zugang"}, {"text", "über VPN"}}}});
    // Notes are nested in their server, and attaching a file needs the ids of both.
    json note_id = backend.result("snapshot")["servers"][0]["notes"][0]["id"];
    auto file = files.path() / "plan.txt";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before "attach" is given its path.
    std::ofstream(file) << "Inhalt";
    write("attach", {{"serverId", sid}, {"note", note_id}, {"path", file.string()}});
    // Gives a due date and a whole number of days, which the list checks as Date and Uint.
    write("save-reminder", {{"serverId", sid},
                            {"reminder",
                             {{"title", "Patchen"},
                              {"kind", "maintenance"},
                              {"due", "2030-01-31"},
                              {"owner", "ops"},
                              {"repeatDays", 7}}}});
    // Made from the server's id and a name alone; the port and protocol that the list expects in
    // the template are therefore not part of this request.
    write("save-template", {{"id", sid}, {"name", "Webserver"}});

    // Taken once, after all the writes. Each kind of record was created once, so index 0 in the
    // paths below is the record from above.
    json state = backend.result("snapshot");
    // The history entry was never written explicitly; it has to come from the writes themselves.
    // Members with nothing to tell yet, such as the last backup's path and time, must still be
    // texts and not null. For "hostPins", "audit" and the lists under "context" only the array
    // itself is checked, as no element is promised here.
    expect_members(state,
                   {
                       {"/context/id", Kind::NonEmptyText},
                       {"/context/name", Kind::Text},
                       {"/context/shared", Kind::Bool},
                       {"/context/readOnly", Kind::Bool},
                       {"/context/revision", Kind::Uint},
                       {"/context/role", Kind::Text},
                       {"/context/connection", Kind::Text},
                       {"/context/pending", Kind::Text},
                       {"/context/pendingDetails", Kind::Object},
                       {"/context/members", Kind::Array},
                       {"/context/invitations", Kind::Array},
                       {"/context/profiles", Kind::Array},

                       {"/servers/0/id", Kind::NonEmptyText},
                       {"/servers/0/name", Kind::Text},
                       {"/servers/0/host", Kind::Text},
                       {"/servers/0/port", Kind::Uint},
                       {"/servers/0/user", Kind::Text},
                       {"/servers/0/protocol", Kind::Text},
                       {"/servers/0/keyId", Kind::Text},
                       {"/servers/0/project", Kind::Text},
                       {"/servers/0/environment", Kind::Text},
                       {"/servers/0/os", Kind::Text},
                       {"/servers/0/role", Kind::Text},
                       {"/servers/0/purpose", Kind::Text},
                       {"/servers/0/owner", Kind::Text},
                       {"/servers/0/network", Kind::Text},
                       {"/servers/0/services", Kind::TextArray},
                       {"/servers/0/favorite", Kind::Bool},
                       {"/servers/0/archived", Kind::Bool},
                       {"/servers/0/history/0/date", Kind::Date},
                       {"/servers/0/history/0/text", Kind::Text},

                       {"/servers/0/notes/0/id", Kind::NonEmptyText},
                       {"/servers/0/notes/0/title", Kind::Text},
                       {"/servers/0/notes/0/text", Kind::Text},
                       {"/servers/0/notes/0/date", Kind::Date},
                       {"/servers/0/notes/0/archived", Kind::Bool},
                       {"/servers/0/notes/0/attachments/0/id", Kind::NonEmptyText},
                       {"/servers/0/notes/0/attachments/0/name", Kind::Text},
                       {"/servers/0/notes/0/attachments/0/size", Kind::Uint},

                       {"/servers/0/reminders/0/id", Kind::NonEmptyText},
                       {"/servers/0/reminders/0/title", Kind::Text},
                       {"/servers/0/reminders/0/kind", Kind::Text},
                       {"/servers/0/reminders/0/due", Kind::Date},
                       {"/servers/0/reminders/0/owner", Kind::Text},
                       {"/servers/0/reminders/0/repeatDays", Kind::Uint},
                       {"/servers/0/reminders/0/done", Kind::Bool},

                       {"/servers/0/repositories/0/id", Kind::NonEmptyText},
                       {"/servers/0/repositories/0/name", Kind::Text},
                       {"/servers/0/repositories/0/remote", Kind::Text},
                       {"/servers/0/repositories/0/path", Kind::Text},
                       {"/servers/0/repositories/0/branch", Kind::Text},
                       {"/servers/0/repositories/0/account", Kind::Text},
                       {"/servers/0/repositories/0/keyId", Kind::Text},
                       {"/servers/0/repositories/0/notes", Kind::Text},
                       {"/servers/0/repositories/0/archived", Kind::Bool},

                       {"/servers/0/vnc/transport", Kind::Text},
                       {"/servers/0/vnc/host", Kind::Text},
                       {"/servers/0/vnc/port", Kind::Uint},
                       {"/servers/0/vnc/gatewayId", Kind::Text},
                       {"/servers/0/vnc/credentialId", Kind::NonEmptyText},

                       {"/keys/0/id", Kind::NonEmptyText},
                       {"/keys/0/name", Kind::Text},
                       {"/keys/0/purpose", Kind::Text},
                       {"/keys/0/fingerprint", Kind::NonEmptyText},
                       {"/keys/0/publicKey", Kind::NonEmptyText},
                       {"/keys/0/type", Kind::NonEmptyText},
                       {"/keys/0/archived", Kind::Bool},

                       {"/credentials/0/id", Kind::NonEmptyText},
                       {"/credentials/0/name", Kind::Text},
                       {"/credentials/0/kind", Kind::Text},
                       {"/credentials/0/username", Kind::Text},
                       {"/credentials/0/serverId", Kind::Text},
                       {"/credentials/0/repositoryId", Kind::Text},
                       {"/credentials/0/url", Kind::Text},

                       {"/privateKeyIds", Kind::TextArray},
                       {"/hostPins", Kind::Array},

                       {"/settings/idleMinutes", Kind::Uint},
                       {"/settings/backupDirectory", Kind::Text},
                       {"/settings/backupHours", Kind::Number},
                       {"/settings/backupRetention", Kind::Number},
                       {"/settings/nextBackupAt", Kind::Text},
                       {"/settings/lastBackupPath", Kind::Text},
                       {"/settings/lastBackupAt", Kind::Text},

                       {"/templates/0/name", Kind::Text},
                       {"/templates/0/port", Kind::Uint},
                       {"/templates/0/protocol", Kind::Text},
                       {"/audit", Kind::Array},
                   },
                   "snapshot");
    EXPECT_EQ(state["servers"][0]["id"], sid);
    // Exactly one id, that of the generated key: neither the server nor the credential may add to
    // this list.
    EXPECT_EQ(state["privateKeyIds"], json::array({state["keys"][0]["id"]}));
    // Only the presence of the id is checked, not its type or content.
    EXPECT_TRUE(state["templates"][0].contains("id"));
    // The snapshot and "status" must name the same revision, as no write lies between the two
    // requests.
    EXPECT_EQ(state["context"]["revision"], backend.result("status")["workspace"]["catalogRevision"]);

    // "unlock" answers with the same state as "snapshot".
    backend.result("lock");
    // Compares the whole state, revision included, so a lock followed by an unlock must change
    // nothing in it. With "create" false the existing store is opened.
    EXPECT_EQ(backend.result("unlock", {{"create", false}, {"password", "correct horse battery staple"}}), state);

    // The read results that the application takes apart.
    EXPECT_TRUE(backend.result("reveal-credential", {{"id", cred_id}}).is_string());
    // The requestId is a number chosen by the caller that comes back with the password, so that an
    // answer can be matched to its request: 12 goes in, and 12 is expected below.
    json generated = backend.result("generate-password", {{"requestId", 12},
                                                          {"length", 24},
                                                          {"lower", true},
                                                          {"upper", true},
                                                          {"digits", true},
                                                          {"symbols", false},
                                                          {"vnc", false}});
    expect_members(generated, {{"/requestId", Kind::Uint}, {"/password", Kind::NonEmptyText}}, "generate-password");
    EXPECT_EQ(generated["requestId"], 12);
}

}  // namespace
}  // namespace trelvik::testing
