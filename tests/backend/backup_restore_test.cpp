// Full backups, their previews and the restore, through the real program: a backup
// restored into a fresh data folder gives back every record; a backup of the older
// kind (written by Debian's age) is read as well; the previous
// version opens with its own passphrase; bad files and a full disk change nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>

#include "lib/age/age.hpp"
#include "tests/backend/support/backend_client.hpp"
#include "tests/support/process.hpp"

namespace trelvik::testing {
namespace {

const std::string kNewPass = "eine ganz neue Passphrase";
const std::string kBackupPass = "Sicherungs-Passphrase";

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void spit(const std::filesystem::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Every file of a data folder with its bytes: "untouched" means equal maps.
std::map<std::string, std::string> files_of(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename() != "vault.lock") files[e.path().filename().string()] = slurp(e.path());
    return files;
}

std::vector<std::string> names(const json& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.value("name", ""));
    return out;
}

std::string add_server(BackendProcess& b, const std::string& name) {
    return write_stamped(
               b, "save-server",
               {{"server",
                 {{"name", name}, {"host", name + ".example"}, {"port", 22}, {"protocol", "SSH"}, {"user", "root"}}}})
        .get<std::string>();
}

// An age passphrase file with the given plaintext, as another program would write it.
void age_file(const std::filesystem::path& p, const std::string& plaintext, const std::string& pass) {
    secure::SecureBytes file;
    ASSERT_EQ(age::encrypt_with_passphrase(secure::as_bytes(pass), secure::as_bytes(plaintext), file, 4),
              age::Error::None);
    spit(p, std::string(file.begin(), file.end()));
}

class Backups : public ::testing::Test {
protected:
    TempDir dir;   // where backups and other files go
    TempDir data;  // the store
};

TEST_F(Backups, RestoredIntoAFreshFolderEveryRecordIsEqual) {
    const auto file = dir.path() / "voll.qvbackup";
    json before;
    {
        BackendProcess b({data.path()});
        create_store(b, kPass);
        std::string sid = add_server(b, "db-1");
        add_server(b, "web-1");
        write_stamped(b, "save-credential",
                      {{"credential",
                        {{"name", "root db-1"},
                         {"kind", "password"},
                         {"username", "root"},
                         {"serverId", sid},
                         {"secret", "geheim-123"}}}});
        write_stamped(b, "generate-key",
                      {{"serverId", sid}, {"name", "deploy"}, {"expectedKeyId", ""}, {"confirmed", true}});
        write_stamped(b, "save-note", {{"serverId", sid}, {"note", {{"title", "Zugang"}, {"text", "über VPN"}}}});
        json note = b.result("snapshot")["servers"][0]["notes"][0];
        spit(dir.path() / "anhang.bin", std::string("\0\x01Anhang\xff", 9));
        write_stamped(b, "attach",
                      {{"serverId", sid}, {"note", note["id"]}, {"path", (dir.path() / "anhang.bin").string()}});
        write_stamped(
            b, "save-reminder",
            {{"serverId", sid},
             {"reminder", {{"title", "Patchen"}, {"kind", "maintenance"}, {"due", "2026-01-31"}, {"repeatDays", 30}}}});
        write_stamped(b, "save-repository",
                      {{"serverId", sid}, {"repository", {{"name", "infra"}, {"remote", "git@host:infra.git"}}}});
        write_stamped(b, "save-template", {{"id", sid}, {"name", "Datenbank"}});
        b.result("save-settings", {{"backupContext", "local"}, {"settings", {{"idleMinutes", 7}}}});
        before = b.result("snapshot");

        b.result("backup", {{"backupContext", "local"}, {"path", file.string()}, {"password", kBackupPass}});
        json after = b.result("snapshot");
        EXPECT_EQ(after["settings"]["lastBackupPath"], file.string());
        EXPECT_NE(after["settings"]["lastBackupAt"], "");
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // An age file under the backup passphrase, as Debian's age reads it.
        auto peer = test::run_on_terminal({"age", "-d", "-o", (dir.path() / "klar.json").string(), file.string()},
                                          {{"Enter passphrase", kBackupPass}});
        ASSERT_EQ(peer.exit_code, 0) << peer.out;
        json plain = json::parse(slurp(dir.path() / "klar.json"));
        EXPECT_EQ(plain["format"], "trelvik-backup");
        EXPECT_EQ(plain["version"], 1);
        EXPECT_EQ(plain["document"]["credentials"][0]["secret"], "geheim-123");
    }

    TempDir fresh;
    BackendProcess b({fresh.path()});
    EXPECT_EQ(b.result("status")["workspace"]["exists"], false);
    json preview = b.result("preview-backup", {{"path", file.string()}, {"password", kBackupPass}});
    EXPECT_EQ(names(preview["servers"]), (std::vector<std::string>{"db-1", "web-1"}));
    EXPECT_EQ(preview["keys"], 1);
    EXPECT_EQ(preview["privateKeys"], 1);
    EXPECT_EQ(preview["credentials"], 1);
    EXPECT_EQ(preview["notes"], 1);
    EXPECT_EQ(preview["attachments"], 1);
    EXPECT_EQ(preview["restoreImpact"]["targetKnown"], false);

    EXPECT_NE(b.error("restore-backup", {{"id", preview["id"]}, {"password", kNewPass}}).find("Bestätigung"),
              std::string::npos);
    EXPECT_NE(
        b.error("restore-backup", {{"id", preview["id"]}, {"password", "kurz"}, {"confirmed", true}}).find("12 bis"),
        std::string::npos);
    EXPECT_NE(
        b.error("restore-backup", {{"id", "restore-0"}, {"password", kNewPass}, {"confirmed", true}}).find("Vorschau"),
        std::string::npos);
    b.result("restore-backup", {{"id", preview["id"]}, {"password", kNewPass}, {"confirmed", true}});
    json status = b.result("status");
    EXPECT_EQ(status["workspace"]["exists"], true);
    EXPECT_EQ(status["workspace"]["unlocked"], false);
    // The preview is used up.
    EXPECT_NE(b.error("restore-backup", {{"id", preview["id"]}, {"password", kNewPass}, {"confirmed", true}})
                  .find("Vorschau"),
              std::string::npos);

    json restored = b.result("unlock", {{"create", false}, {"password", kNewPass}});
    for (const char* list : {"servers", "keys", "credentials", "privateKeyIds", "hostPins", "templates", "audit"})
        EXPECT_EQ(restored[list], before[list]) << list;
    EXPECT_EQ(restored["settings"]["idleMinutes"], 7);
    EXPECT_EQ(restored["settings"]["backupDirectory"], "");
    // The secrets and attachment contents came along.
    EXPECT_EQ(b.result("reveal-credential", {{"id", restored["credentials"][0]["id"]}}), "geheim-123");
    json att = restored["servers"][0]["notes"][0]["attachments"][0];
    b.result("export-attachment", {{"id", att["id"]}, {"path", (dir.path() / "zurück.bin").string()}});
    EXPECT_EQ(slurp(dir.path() / "zurück.bin"), std::string("\0\x01Anhang\xff", 9));
}

// Restoring over a store keeps the replaced one as the previous version, which opens
// with its own passphrase and can itself be restored.
TEST_F(Backups, TheReplacedStoreBecomesThePreviousVersion) {
    const auto file = dir.path() / "b.qvbackup";
    {
        TempDir other;
        BackendProcess b({other.path()});
        create_store(b, "Passphrase des anderen");
        add_server(b, "aus-der-sicherung");
        b.result("backup", {{"backupContext", ""}, {"path", file.string()}, {"password", kBackupPass}});
    }
    BackendProcess b({data.path()});
    create_store(b, kPass);
    add_server(b, "lokal-1");
    add_server(b, "lokal-2");
    write_stamped(b, "save-credential", {{"credential", {{"name", "c"}, {"kind", "password"}, {"secret", "s"}}}});

    json preview = b.result("preview-backup", {{"path", file.string()}, {"password", kBackupPass}});
    json impact = preview["restoreImpact"];
    EXPECT_EQ(impact["targetKnown"], true);
    EXPECT_EQ(impact["removedServers"], 2);
    EXPECT_EQ(impact["removedCredentials"], 1);
    b.result("restore-backup", {{"id", preview["id"]}, {"password", kNewPass}, {"confirmed", true}});
    EXPECT_EQ(b.result("status")["workspace"]["unlocked"], false);
    EXPECT_NE(b.error("unlock", {{"create", false}, {"password", kPass}}).find("falsch"), std::string::npos);
    EXPECT_EQ(names(b.result("unlock", {{"create", false}, {"password", kNewPass}})["servers"]),
              std::vector<std::string>{"aus-der-sicherung"});
    b.result("lock");

    // The previous version is the replaced store, under its own passphrase only.
    EXPECT_NE(b.error("preview-previous", {{"password", kNewPass}}).find("ersetzten Tresor"), std::string::npos);
    EXPECT_NE(b.error("preview-previous", {{"password", "ganz falsch"}}).find("falsch"), std::string::npos);
    json previous = b.result("preview-previous", {{"password", kPass}});
    EXPECT_EQ(names(previous["servers"]), (std::vector<std::string>{"lokal-1", "lokal-2"}));
    EXPECT_EQ(previous["credentials"], 1);
    EXPECT_EQ(previous["restoreImpact"]["targetKnown"], false);

    // It survives a restart and a bookkeeping change (a backup) of the restored store.
    b.result("unlock", {{"create", false}, {"password", kNewPass}});
    b.result("backup",
             {{"backupContext", "local"}, {"path", (dir.path() / "c.qvbackup").string()}, {"password", kBackupPass}});
    b.result("lock");
    BackendProcess again({data.path()});
    previous = again.result("preview-previous", {{"password", kPass}});
    again.result("restore-backup", {{"id", previous["id"]}, {"password", "noch eine Passphrase"}, {"confirmed", true}});
    EXPECT_EQ(names(again.result("unlock", {{"create", false}, {"password", "noch eine Passphrase"}})["servers"]),
              (std::vector<std::string>{"lokal-1", "lokal-2"}));
}

TEST_F(Backups, ThePreviousVersionOpensAfterOneMoreWrite) {
    BackendProcess b({data.path()});
    EXPECT_EQ(b.error("preview-previous", {{"password", kPass}}).find("APP_LOCKED"), std::string::npos);
    create_store(b, kPass);
    EXPECT_NE(b.error("preview-previous", {{"password", kPass}}).find("keinen vorherigen Stand"), std::string::npos);
    add_server(b, "eins");
    add_server(b, "zwei");
    // A backup notes its time in the settings without pushing out the previous version.
    b.result("backup",
             {{"backupContext", "local"}, {"path", (dir.path() / "b.qvbackup").string()}, {"password", kBackupPass}});

    json unlocked_preview = b.result("preview-previous", {{"password", kPass}});
    EXPECT_EQ(unlocked_preview["restoreImpact"]["targetKnown"], true);
    EXPECT_EQ(unlocked_preview["restoreImpact"]["removedServers"], 1);
    b.result("lock");
    EXPECT_NE(b.error("preview-previous", {{"password", "nicht diese"}}).find("falsch"), std::string::npos);
    json preview = b.result("preview-previous", {{"password", kPass}});
    EXPECT_EQ(names(preview["servers"]), std::vector<std::string>{"eins"});
    EXPECT_EQ(preview["restoreImpact"]["profiles"], json::array());

    // A lock ends the preview, as it does in the application.
    b.result("lock");
    EXPECT_NE(b.error("restore-backup", {{"id", preview["id"]}, {"password", kNewPass}, {"confirmed", true}})
                  .find("Vorschau"),
              std::string::npos);
    preview = b.result("preview-previous", {{"password", kPass}});
    b.result("restore-backup", {{"id", preview["id"]}, {"password", kNewPass}, {"confirmed", true}});
    EXPECT_EQ(names(b.result("unlock", {{"create", false}, {"password", kNewPass}})["servers"]),
              std::vector<std::string>{"eins"});
}

// The older kind of backup: an age passphrase file holding the earlier program's
// store document.
TEST_F(Backups, ALegacyBackupWrittenByAgeIsRestored) {
    json legacy = {
        {"servers", {{{"id", "s1"}, {"name", "alt-server"}, {"host", "10.0.0.5"}, {"port", 22}, {"protocol", "SSH"}}}},
        {"credentials", {{{"id", "c1"}, {"name", "root"}, {"kind", "password"}, {"secret", "alt-geheim"}}}}};
    spit(dir.path() / "legacy.json", legacy.dump());
    const auto file = dir.path() / "alt.qvbackup";
    auto made =
        test::run_on_terminal({"age", "-p", "-o", file.string(), (dir.path() / "legacy.json").string()},
                              {{"Enter passphrase", "alte Sicherung"}, {"Confirm passphrase", "alte Sicherung"}});
    ASSERT_EQ(made.exit_code, 0) << made.out;

    BackendProcess b({data.path()});
    EXPECT_NE(b.error("preview-backup", {{"path", file.string()}, {"password", "falsche"}}).find("Passphrase"),
              std::string::npos);
    json preview = b.result("preview-backup", {{"path", file.string()}, {"password", "alte Sicherung"}});
    EXPECT_EQ(names(preview["servers"]), std::vector<std::string>{"alt-server"});
    EXPECT_EQ(preview["credentials"], 1);
    b.result("restore-backup", {{"id", preview["id"]}, {"password", kNewPass}, {"confirmed", true}});
    json state = b.result("unlock", {{"create", false}, {"password", kNewPass}});
    EXPECT_EQ(state["servers"][0]["host"], "10.0.0.5");
    EXPECT_EQ(b.result("reveal-credential", {{"id", "c1"}}), "alt-geheim");
}

// A backup of the older kind is decrypted once, by the backend itself: it opens with
// no helper program beside the backend.
TEST_F(Backups, ALegacyBackupIsReadWithoutAHelper) {
    TempDir bin;
    std::filesystem::copy_file(BackendProcess::program(), bin.path() / "Trelvik.Backend");
    const auto file = dir.path() / "alt.qvbackup";
    age_file(file, json{{"servers", {{{"id", "s1"}, {"name", "alt"}}}}}.dump(), "alte Sicherung");
    const char* build = std::getenv("TRELVIK_BUILD_DIR");
    std::string saved = build != nullptr ? build : "";
    ::setenv("TRELVIK_BUILD_DIR", bin.path().c_str(), 1);
    {
        BackendProcess b({data.path()});
        json preview = b.result("preview-backup", {{"path", file.string()}, {"password", "alte Sicherung"}});
        EXPECT_EQ(names(preview["servers"]), std::vector<std::string>{"alt"});
    }
    if (build != nullptr) ::setenv("TRELVIK_BUILD_DIR", saved.c_str(), 1);
    else ::unsetenv("TRELVIK_BUILD_DIR");
}

// The header of a passphrase file with the given scrypt work factor, and bytes after it.
std::string scrypt_header(const std::string& factor) {
    return "age-encryption.org/v1\n-> scrypt " + std::string(22, 'A') + " " + factor + "\n" + std::string(43, 'A') +
           "\n--- " + std::string(43, 'A') + "\n";
}

// The header is checked first, on the lock screen too: a file that asks for more scrypt
// work than our backups use is refused before any derivation (factor 22 would take 4 GiB
// and most of a minute, longer than a reply is awaited here), and a file that is no
// passphrase file is refused before a large rest is read (the sparse files are larger
// than any backup read whole).
TEST_F(Backups, TheHeaderIsCheckedBeforeTheFileIsReadOrAKeyDerived) {
    std::string random(200, '\0');
    for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>(i * 131 + 7);
    auto sparse = [&](const char* name, const std::string& head) {
        const auto p = dir.path() / name;
        spit(p, head);
        std::filesystem::resize_file(p, 1100ull * 1024 * 1024);
        return p;
    };
    struct Case {
        std::filesystem::path file;
        const char* expected;
    } cases[] = {
        {dir.path() / "f22.qvbackup", "Arbeitsfaktor 22, höchstens 20"},
        {dir.path() / "f21.qvbackup", "Arbeitsfaktor 21, höchstens 20"},
        {sparse("gross22.qvbackup", scrypt_header("22")), "Arbeitsfaktor 22, höchstens 20"},
        {sparse("gross-fremd.qvbackup", "kein age\n"), "keine verschlüsselte Sicherung"},
    };
    spit(cases[0].file, scrypt_header("22") + random);
    spit(cases[1].file, scrypt_header("21") + random);
    BackendProcess b({data.path()});
    for (const auto& c : cases)
        EXPECT_NE(b.error("preview-backup", {{"path", c.file.string()}, {"password", kBackupPass}}).find(c.expected),
                  std::string::npos)
            << c.file;
    EXPECT_TRUE(files_of(data.path()).empty());
}

// Bad files are refused with a clear error, and neither the store nor its files change.
TEST_F(Backups, BadBackupsChangeNothing) {
    BackendProcess b({data.path()});
    create_store(b, kPass);
    add_server(b, "bleibt");
    const auto good = dir.path() / "gut.qvbackup";
    b.result("backup", {{"backupContext", "local"}, {"path", good.string()}, {"password", kBackupPass}});
    std::string bytes = slurp(good);
    spit(dir.path() / "halb.qvbackup", bytes.substr(0, bytes.size() / 2));
    spit(dir.path() / "fremd.qvbackup", "Das ist keine Sicherung.\n");
    age_file(dir.path() / "neuer.qvbackup", R"({"document":{},"format":"trelvik-backup","version":2})", kBackupPass);
    age_file(dir.path() / "kaputt.qvbackup", R"({"format":"trelvik-backup","version":1})", kBackupPass);
    age_file(dir.path() / "liste.qvbackup", "[1,2,3]", kBackupPass);
    std::filesystem::create_directory(dir.path() / "ordner.qvbackup");
    auto files_before = files_of(data.path());

    struct Case {
        const char* file;
        const char* password;
        const char* expected;
    } cases[] = {
        {"gut.qvbackup", "falsche Passphrase", "Passphrase der Sicherung ist falsch"},
        {"halb.qvbackup", kBackupPass.c_str(), "unvollständig oder beschädigt"},
        {"fremd.qvbackup", kBackupPass.c_str(), "keine verschlüsselte Sicherung"},
        {"neuer.qvbackup", kBackupPass.c_str(), "neueren Version"},
        {"kaputt.qvbackup", kBackupPass.c_str(), "beschädigt"},
        {"liste.qvbackup", kBackupPass.c_str(), "keine Sicherung von Trelvik Pro"},
        {"ordner.qvbackup", kBackupPass.c_str(), "normale Datei"},
        {"fehlt.qvbackup", kBackupPass.c_str(), "nicht geöffnet"},
    };
    for (const auto& c : cases) {
        std::string error =
            b.error("preview-backup", {{"path", (dir.path() / c.file).string()}, {"password", c.password}});
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.file << ": " << error;
        EXPECT_EQ(error.find("APP_LOCKED"), std::string::npos) << c.file;
    }
    EXPECT_NE(b.error("preview-backup", {{"path", "relativ.qvbackup"}, {"password", kBackupPass}}).find("Pfad"),
              std::string::npos);
    EXPECT_EQ(files_of(data.path()), files_before);
    EXPECT_EQ(names(b.result("snapshot")["servers"]), std::vector<std::string>{"bleibt"});
}

TEST_F(Backups, ABackupNeverGoesOverTheStoreOrIntoItsFolder) {
    BackendProcess b({data.path()});
    create_store(b, kPass);
    add_server(b, "bleibt");
    auto files_before = files_of(data.path());
    for (const char* name : {"vault.age", "vault.key", "sicherung.qvbackup"}) {
        std::string error = b.error(
            "backup", {{"backupContext", "local"}, {"path", (data.path() / name).string()}, {"password", kBackupPass}});
        EXPECT_NE(error.find("Datenverzeichnis"), std::string::npos) << name << ": " << error;
    }
    EXPECT_NE(b.error("backup", {{"backupContext", "team-1"},
                                 {"path", (dir.path() / "x.qvbackup").string()},
                                 {"password", kBackupPass}})
                  .find("anderen Arbeitsbereich"),
              std::string::npos);
    EXPECT_NE(b.error("backup",
                      {{"backupContext", "local"}, {"path", (dir.path() / "x.qvbackup").string()}, {"password", ""}})
                  .find("Passphrase"),
              std::string::npos);
    EXPECT_EQ(files_of(data.path()), files_before);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.qvbackup"));
    b.result("lock");
    EXPECT_NE(
        b.error("backup",
                {{"backupContext", "local"}, {"path", (dir.path() / "x.qvbackup").string()}, {"password", kBackupPass}})
            .find("APP_LOCKED"),
        std::string::npos);
}

// A full disk (here: a file size limit below the backup's size) fails the backup and
// the restore with the disk-full text, leaves no partial file, and keeps the store.
TEST_F(Backups, AFullDiskLeavesNoFileAndTheStoreAsItWas) {
    const auto file = dir.path() / "gross.qvbackup";
    {
        BackendProcess b({data.path()});
        create_store(b, kPass);
        std::string sid = add_server(b, "bleibt");
        write_stamped(b, "save-note",
                      {{"serverId", sid}, {"note", {{"title", "viel"}, {"text", std::string(300 * 1024, 'x')}}}});
        b.result("backup", {{"backupContext", "local"}, {"path", file.string()}, {"password", kBackupPass}});
    }
    auto files_before = files_of(data.path());
    BackendProcess b({data.path(), {}, 64 * 1024});
    b.result("unlock", {{"create", false}, {"password", kPass}});
    TempDir out;
    std::string error = b.error(
        "backup",
        {{"backupContext", "local"}, {"path", (out.path() / "b.qvbackup").string()}, {"password", kBackupPass}});
    EXPECT_NE(error.find("Speicherplatz"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));

    json preview = b.result("preview-backup", {{"path", file.string()}, {"password", kBackupPass}});
    error = b.error("restore-backup", {{"id", preview["id"]}, {"password", kNewPass}, {"confirmed", true}});
    EXPECT_NE(error.find("Speicherplatz"), std::string::npos) << error;
    b.result("lock");
    auto files_after = files_of(data.path());
    EXPECT_EQ(files_after["vault.key"], files_before["vault.key"]);
    EXPECT_EQ(files_after["vault.age"], files_before["vault.age"]);
    EXPECT_EQ(names(b.result("unlock", {{"create", false}, {"password", kPass}})["servers"]),
              std::vector<std::string>{"bleibt"});
}

// A lock while the backup's key is derived wins: the reply is the locked error and no
// file appears. The work factor makes the derivation long enough for the lock, which
// the backend answers at once, to come first. The store itself is made at the tests'
// small factor, which its key file keeps, so that only the backup's derivation is long;
// that one runs to its end before the reply, which on a busy machine takes a while.
TEST_F(Backups, ALockDuringTheBackupWritesNoFile) {
    {
        BackendProcess made({data.path()});
        create_store(made, kPass);
    }
    BackendProcess b({data.path(), {{"TRELVIK_SCRYPT_LOG_N", "19"}}});
    b.result("unlock", {{"create", false}, {"password", kPass}});
    const auto file = dir.path() / "b.qvbackup";
    auto backup = b.send("backup", {{"backupContext", "local"}, {"path", file.string()}, {"password", kBackupPass}});
    b.result("lock");
    json reply = b.reply(backup, std::chrono::minutes(5));
    EXPECT_EQ(reply["ok"], false);
    EXPECT_NE(reply.value("error", "").find("APP_LOCKED"), std::string::npos) << reply.dump();
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(Backups, TheRecoveryInventoryHoldsNoSecret) {
    BackendProcess b({data.path()});
    create_store(b, kPass);
    std::string sid = add_server(b, "db-1");
    write_stamped(b, "save-credential",
                  {{"credential",
                    {{"name", "root"},
                     {"kind", "password"},
                     {"username", "admin"},
                     {"serverId", sid},
                     {"secret", "Geheimwert-42"}}}});
    write_stamped(b, "generate-key",
                  {{"serverId", sid}, {"name", "deploy"}, {"expectedKeyId", ""}, {"confirmed", true}});
    write_stamped(b, "save-repository",
                  {{"serverId", sid},
                   {"repository", {{"name", "infra"}, {"remote", "https://git:Token-99@git.example/infra.git"}}}});
    b.result("save-settings", {{"backupContext", ""},
                               {"settings",
                                {{"backupDirectory", dir.path().string()},
                                 {"backupPassphrase", "Plan-Passphrase-7"},
                                 {"backupHours", 24},
                                 {"backupRetention", 3}}}});
    json state = b.result("snapshot");
    const auto file = dir.path() / "Trelvik-Inventar.json";
    EXPECT_NE(b.error("export-inventory", {{"path", file.string()}}).find("Bestätigung"), std::string::npos);
    b.result("export-inventory", {{"path", file.string()}, {"confirmed", true}});

    std::string text = slurp(file);
    for (const char* secret :
         {"Geheimwert-42", "Token-99", "Plan-Passphrase-7", "PRIVATE KEY", "privateKeys", "secret"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    json inventory = json::parse(text);
    EXPECT_EQ(inventory["format"], "trelvik-inventory");
    json server = inventory["servers"][0];
    EXPECT_EQ(server["host"], "db-1.example");
    EXPECT_EQ(server["user"], "root");
    EXPECT_EQ(server["key"]["fingerprint"], state["keys"][0]["fingerprint"]);
    EXPECT_EQ(server["repositories"][0]["remote"], "https://git@git.example/infra.git");
    EXPECT_EQ(inventory["credentials"][0]["username"], "admin");
    EXPECT_EQ(inventory["keys"][0]["publicKey"], state["keys"][0]["publicKey"]);
}

}  // namespace
}  // namespace trelvik::testing
