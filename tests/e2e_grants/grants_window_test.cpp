#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../e2e/window_driver.hpp"
#include "tests/backend/support/backend_client.hpp"
#include "tests/support/json_lines.hpp"
#include "tests/support/process.hpp"

namespace trelvik::testing {
namespace {

const char* kPassphrase = "korrekt-pferd-batterie";

// An AI client as the grant's configuration starts it: the backend's relay with
// the grant's token, spoken to in JSON-RPC lines.
class McpClient {
public:
    explicit McpClient(const json& configuration) {
        const json& entry = configuration["mcpServers"].begin().value();
        std::vector<std::string> args = {entry["command"].get<std::string>()};
        for (const auto& arg : entry["args"]) args.push_back(arg.get<std::string>());
        test::ChildOptions options{.argv = args, .in = test::Stream::pipe, .out = test::Stream::pipe};
        for (const auto& [name, value] : entry["env"].items()) options.env.emplace_back(name, value.get<std::string>());
        process_ = test::Child(options);
        if (process_.started()) reader_ = std::make_unique<test::JsonLineReader>(process_.take_out());
    }
    ~McpClient() {
        process_.close_in();
        process_.stop(SIGTERM, std::chrono::seconds(30));
        reader_.reset();
    }
    bool started() const { return process_.started(); }

    void send(const json& message) {
        const std::string line = message.dump() + "\n";
        ASSERT_TRUE(test::write_all(process_.in(), line));
    }
    void call(int id, const std::string& method, const json& params) {
        send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    }
    // The answer with this id, or null after the time.
    json wait_answer(int id, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return reader_->wait_for([&](const json& line) { return line.is_object() && line.value("id", -1) == id; },
                                 timeout);
    }
    // The answer with this id, or null.
    json answer(int id) { return wait_answer(id, std::chrono::milliseconds(0)); }

private:
    test::Child process_;
    std::unique_ptr<test::JsonLineReader> reader_;
};

// The text of a tool result's first content item.
std::string tool_text(const json& answer) {
    const json& content = answer["result"]["content"];
    return content.is_array() && !content.empty() ? content[0].value("text", "") : "";
}

class GrantsWindow : public WindowTest {
protected:
    FakeBackend folder;  // only its private folder: data, access dump, the runtime folder

    void SetUp() override {
        open_display();
        if (IsSkipped() || HasFatalFailure()) return;
        // The broker's socket needs a private runtime folder.
        const auto runtime = folder.dir() / "run";
        std::filesystem::create_directory(runtime);
        ::chmod(runtime.c_str(), 0700);
        saved_runtime_ =
            std::getenv("XDG_RUNTIME_DIR") ? std::optional<std::string>(std::getenv("XDG_RUNTIME_DIR")) : std::nullopt;
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("TRELVIK_SESSION_WATCH", "", 1);
        create_store_with_server();
    }
    void TearDown() override {
        if (saved_runtime_) ::setenv("XDG_RUNTIME_DIR", saved_runtime_->c_str(), 1);
        else ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("TRELVIK_SESSION_WATCH");
    }

    // The store the window opens: one server, made through the backend beforehand.
    void create_store_with_server() {
        seed_store_with_server(
            folder.dir() / "data" / "TrelvikProNative", kPassphrase,
            {{"name", "web01"}, {"host", "10.0.0.1"}, {"port", 22}, {"protocol", "SSH"}, {"user", "root"}});
    }

    // Picks `item` from the menu that `opener` opens. A click that falls into the
    // frame in which the menu first appears closes it again, so the menu is
    // opened again until the pick has taken.
    template <typename Done>
    static bool choose(UserWindow& window, const std::string& role, const std::string& opener, const std::string& item,
                       Done done) {
        return eventually(
            [&] {
                if (done()) return true;
                if (!window.node("menuitem", item).is_null()) window.click("menuitem", item);
                else if (!window.node(role, opener).is_null()) window.click(role, opener);
                eventually([&] { return done() || !window.node("menuitem", item).is_null(); }, 2);
                return done();
            },
            60);
    }

private:
    std::optional<std::string> saved_runtime_;
};

TEST_F(GrantsWindow, GrantFromTheServerTabThenRefuseAndAcceptAClientsProposal) {
    UserWindow window(folder);
    ASSERT_TRUE(window.open());
    ASSERT_TRUE(window.unlock(kPassphrase));
    ASSERT_TRUE(window.shows("text", "Lokaler verschlüsselter Bestand"));

    // The server, then its tab "KI-Freigaben" behind "Weitere Bereiche".
    ASSERT_TRUE(eventually([&] { return !window.node_starting("row", "Server öffnen, web01").is_null(); }));
    window.click_node(window.node_starting("row", "Server öffnen, web01"));
    ASSERT_TRUE(window.shows("tab", "Weitere Bereiche"));
    ASSERT_TRUE(choose(window, "tab", "Weitere Bereiche", "KI-Freigaben",
                       [&] { return !window.node("button", "Für KI freigeben").is_null(); }));
    EXPECT_TRUE(window.shows("heading", "KI-Freigaben"));
    EXPECT_TRUE(window.shows("heading", "Zugriffsprotokoll"));
    EXPECT_TRUE(window.node("button", "Bestandsverwaltung per MCP freigeben").is_null());
    keep_screenshot("grants-server-tab");

    // The grant form: changes with confirmation.
    ASSERT_TRUE(
        window.click_until("button", "Für KI freigeben", [&] { return !window.node("combobox", "Umfang").is_null(); }));
    const std::string write_scope = "Zusätzlich Änderungen mit Einzelbestätigung";
    ASSERT_TRUE(choose(window, "combobox", "Umfang", write_scope,
                       [&] { return window.node("combobox", "Umfang").value("value", "") == write_scope; }));
    EXPECT_EQ(window.node("combobox", "KI-Client").value("value", ""), "Codex");
    keep_screenshot("grants-form");
    ASSERT_TRUE(window.click_until("button", "Bestätigen",
                                   [&] { return !window.node("textbox", "KI-Client verbinden").is_null(); }));

    // The output dialog carries the configuration for the client.
    const std::string text = window.node("textbox", "KI-Client verbinden").value("value", "");
    const std::string intro =
        "Diesen MCP-Eintrag im gewählten Client konfigurieren. Die App muss geöffnet und entsperrt bleiben.\n\n";
    ASSERT_EQ(text.substr(0, intro.size()), intro);
    const json configuration = json::parse(text.substr(intro.size()), nullptr, false);
    ASSERT_TRUE(configuration.is_object()) << text;
    const json& entry = configuration["mcpServers"]["trelvik-web01"];
    ASSERT_TRUE(entry.is_object()) << configuration.dump();
    EXPECT_EQ(entry["args"][0], "--mcp");
    EXPECT_EQ(entry["args"][1], "--socket");
    EXPECT_TRUE(entry["env"]["TRELVIK_MCP_TOKEN"].is_string());
    // The whole configuration, token and socket path included, stands inside the
    // dialog: long lines wrap at its edge instead of running past it.
    const json view = window.node("textbox", "KI-Client verbinden");
    EXPECT_TRUE(rect_within(view, window.node("dialog", "output")))
        << view.dump() << " " << window.node("dialog", "output").dump();
    EXPECT_NE(text.find(entry["env"]["TRELVIK_MCP_TOKEN"].get<std::string>()), std::string::npos);
    EXPECT_NE(text.find(entry["args"][2].get<std::string>()), std::string::npos);
    keep_screenshot("grants-configuration");
    ASSERT_TRUE(window.click_until("button", "Schließen",
                                   [&] { return window.node("textbox", "KI-Client verbinden").is_null(); }));

    // The grant is listed with its scopes.
    ASSERT_TRUE(window.shows("text", "Diagnose, Git lesen, Änderungen mit Bestätigung"));
    EXPECT_FALSE(window.node_starting("text", "web01 · noch 1").is_null());

    McpClient client(configuration);
    ASSERT_TRUE(client.started());
    client.call(1, "initialize",
                {{"protocolVersion", "2025-06-18"},
                 {"capabilities", json::object()},
                 {"clientInfo", {{"name", "e2e-client"}, {"version", "1.0"}}}});
    ASSERT_TRUE(client.wait_answer(1).contains("result")) << client.answer(1).dump();
    client.send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});

    // A proposal waits for the user; "Ablehnen" refuses it and saves nothing.
    const json change = {{"name", "propose_server_change"}, {"arguments", {{"changes", {{"host", "10.0.0.9"}}}}}};
    client.call(2, "tools/call", change);
    ASSERT_TRUE(window.shows("heading", "KI möchte den Bestand aktualisieren", 30));
    ASSERT_TRUE(window.shows("textbox", "Vorgesehene Änderungen"));
    EXPECT_NE(window.node("textbox", "Vorgesehene Änderungen").value("value", "").find("10.0.0.9"), std::string::npos);
    EXPECT_TRUE(window.shows("text", "Codex"));
    EXPECT_FALSE(window.node_starting("text", "Noch ").is_null());
    EXPECT_TRUE(client.answer(2).is_null());  // still waiting
    keep_screenshot("grants-approval");
    ASSERT_TRUE(window.click_until("button", "Ablehnen", [&] { return !client.answer(2).is_null(); }));
    const json refused = client.answer(2);
    EXPECT_EQ(refused["result"].value("isError", false), true) << refused.dump();
    EXPECT_EQ(tool_text(refused), "Der Benutzer hat die Änderung abgelehnt. Es wurde nichts gespeichert.");
    ASSERT_TRUE(eventually([&] { return window.node("heading", "KI möchte den Bestand aktualisieren").is_null(); }));
    EXPECT_FALSE(window.node_starting("row", "Server öffnen, web01\n10.0.0.1").is_null());

    // Asked again, "Diese Änderungen einmal übernehmen" saves it.
    client.call(3, "tools/call", change);
    ASSERT_TRUE(window.shows("button", "Diese Änderungen einmal übernehmen", 30));
    ASSERT_TRUE(window.click_until("button", "Diese Änderungen einmal übernehmen",
                                   [&] { return !client.answer(3).is_null(); }));
    const json applied = client.answer(3);
    EXPECT_FALSE(applied["result"].value("isError", false)) << applied.dump();
    ASSERT_TRUE(eventually([&] { return window.node("heading", "KI möchte den Bestand aktualisieren").is_null(); }));
    ASSERT_TRUE(eventually([&] { return !window.node_starting("row", "Server öffnen, web01\n10.0.0.9").is_null(); }));
    EXPECT_TRUE(eventually([&] { return !window.node_starting("text", "Codex · web01  ").is_null(); }));
    keep_screenshot("grants-applied");

    // A proposal too long for the status: the dialog shows it whole before it is accepted.
    const std::string long_note = std::string(60'000, 'x') + " Ende der langen Notiz";
    client.call(5, "tools/call",
                {{"name", "propose_note"}, {"arguments", {{"title", "Protokoll"}, {"text", long_note}}}});
    ASSERT_TRUE(window.shows("button", "Diese Änderungen einmal übernehmen", 30));
    ASSERT_TRUE(eventually([&] {
        return window.node("textbox", "Vorgesehene Änderungen").value("value", "").find(long_note) != std::string::npos;
    }));
    keep_screenshot("grants-approval-long");
    ASSERT_TRUE(window.click_until("button", "Diese Änderungen einmal übernehmen",
                                   [&] { return !client.answer(5).is_null(); }));
    EXPECT_FALSE(client.answer(5)["result"].value("isError", false)) << client.answer(5).dump();
    ASSERT_TRUE(eventually([&] { return window.node("heading", "KI möchte den Bestand aktualisieren").is_null(); }));

    // Revoked at once: the grant leaves the list and the client is refused.
    ASSERT_TRUE(window.click_until("button", "Widerrufen", [&] {
        return window.node("text", "Diagnose, Git lesen, Änderungen mit Bestätigung").is_null();
    }));
    client.call(4, "tools/call", {{"name", "server_facts"}, {"arguments", json::object()}});
    const json ended = client.wait_answer(4);
    EXPECT_TRUE(ended.contains("error")) << ended.dump();
    keep_screenshot("grants-revoked");
    ASSERT_TRUE(window.app().close_and_wait());
}

}  // namespace
}  // namespace trelvik::testing
