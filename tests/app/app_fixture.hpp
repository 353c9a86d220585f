// A whole App without a window: a recording backend connection, a clock the
// test moves and a clipboard in memory. Tests drive conversations: requests
// out, replies in, frames run.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include "lib/json/json.hpp"

#include "app/app.hpp"
#include "link/wire.hpp"
#include "platform/access_tree.hpp"
#include "platform/file_dialogs.hpp"
#include "main/views.hpp"
#include "shell/frame_update.hpp"
#include "../support/headless_gui.hpp"
#include "../support/input_events.hpp"

namespace trelvik::testing {

using json = trelvik::Json;

struct BackendLog {
    std::vector<BackendRequest> sent;
    std::vector<BackendEvent> waiting;
    int connections = 0;
    bool alive = false;            // a connection object exists
    wire::HandbackSlot handbacks;  // what the App handed back, as the real link keeps it
};

class FakeConnection final : public BackendConnection {
public:
    explicit FakeConnection(std::shared_ptr<BackendLog> log) : log_(std::move(log)) {
        ++log_->connections;
        log_->alive = true;
    }
    ~FakeConnection() override { log_->alive = false; }
    void send(BackendRequest request) override { log_->sent.push_back(std::move(request)); }
    std::vector<BackendEvent> drain_events() override { return std::exchange(log_->waiting, {}); }
    void hand_back(StateHandback& handback) override { log_->handbacks.exchange(handback); }
    void give_line_block(secure::SecretString& block) override { log_->handbacks.keep_line_block(block); }

private:
    std::shared_ptr<BackendLog> log_;
};

class FakeClock final : public Clock {
public:
    Instant current{std::chrono::hours(100)};
    Instant now() override { return current; }
    std::int64_t unix_seconds() override { return 1'700'000'000; }
    void advance(std::chrono::nanoseconds step) { current += step; }
};

class FakeClipboard final : public Clipboard {
public:
    std::optional<std::string> text;
    std::optional<std::string> refusal;  // set_text fails with this reason
    int writes = 0;
    void set_text(const std::string& value) override {
        ++writes;
        text = value;
    }
    std::optional<std::string> get_text() override { return text; }
    std::optional<std::string> try_set_text(const std::string& value) override {
        if (refusal) return refusal;
        set_text(value);
        return std::nullopt;
    }
};

// Installs a copy of the App's state changed by `edit`, as a state the backend sent:
// the App's state is replaced, never edited in place.
template <class Edit>
void edit_state(App& app, Edit&& edit) {
    json next = app.state();
    edit(next);
    app.apply_workspace_state(std::move(next));
}

// A store with two servers, unlocked once `unlock()` ran.
inline json sample_state(json context = {{"id", "local"}, {"revision", 7}}) {
    return {{"context", std::move(context)},
            {"servers", json::array({{{"id", "s1"}, {"name", "alpha"}, {"host", "10.0.0.1"}, {"archived", false}},
                                     {{"id", "s2"}, {"name", "beta"}, {"host", "10.0.0.2"}, {"archived", false}}})},
            {"keys", json::array()},
            {"credentials", json::array()}};
}

// The desktop's file chooser of the Apps the fixture makes, replaced while this
// lives: each request is kept in `asked` and answered with `answer` (none: the user
// cancels). Without one in force every choice is cancelled.
class ScriptedFileDialogs {
public:
    std::vector<FileDialogRequest> asked;
    std::optional<std::string> answer;

    ScriptedFileDialogs() : outer_(std::exchange(in_force(), this)) {}
    ~ScriptedFileDialogs() { in_force() = outer_; }
    ScriptedFileDialogs(const ScriptedFileDialogs&) = delete;
    ScriptedFileDialogs& operator=(const ScriptedFileDialogs&) = delete;

    static std::optional<std::string> choose(const FileDialogRequest& request) {
        ScriptedFileDialogs* scripted = in_force();
        if (scripted == nullptr) return std::nullopt;
        scripted->asked.push_back(request);
        return scripted->answer;
    }

private:
    static ScriptedFileDialogs*& in_force() {
        static ScriptedFileDialogs* scripted = nullptr;
        return scripted;
    }
    ScriptedFileDialogs* outer_;
};

class AppFixture : public ::testing::Test {
protected:
    FakeClock clock;
    FakeClipboard clipboard;
    std::shared_ptr<BackendLog> log = std::make_shared<BackendLog>();
    std::unique_ptr<App> app;
    bool spawn_fails = false;

    void SetUp() override { app = make_app(); }

    std::unique_ptr<App> make_app() {
        AppServices services;
        services.data_dir = std::filesystem::path(TRELVIK_BUILD_DIR) / "tests" / "no-such-data-dir";
        services.clock = &clock;
        services.clipboard = &clipboard;
        services.system_dark = [] { return true; };
        services.choose_file = ScriptedFileDialogs::choose;
        auto shared_log = log;
        services.spawn_backend = [this, shared_log]() -> SpawnResult {
            if (spawn_fails) return std::string("Backend nicht gefunden");
            return std::unique_ptr<BackendConnection>(std::make_unique<FakeConnection>(shared_log));
        };
        auto made = std::make_unique<App>(std::move(services));
        made->view_table = program_views();  // as run_app hands them in
        install_look(made->look);            // as the program does once its window has a toolkit context
        return made;
    }

    std::vector<std::string> sent_methods() const {
        std::vector<std::string> methods;
        for (const auto& request : log->sent) methods.push_back(request.method);
        return methods;
    }
    // The methods sent since the last call.
    std::vector<std::string> take_sent() {
        std::vector<std::string> methods = sent_methods();
        log->sent.clear();
        return methods;
    }
    const BackendRequest& last_sent() const { return log->sent.back(); }

    BackendEvent event(std::string method, std::optional<std::uint64_t> request_id = std::nullopt) {
        BackendEvent e;
        e.route.generation = app->conn.generation;
        e.route.request_id = request_id;
        e.method = std::move(method);
        return e;
    }
    void push_ok(std::string method, json result, std::optional<std::uint64_t> request_id = std::nullopt) {
        BackendEvent e = event(std::move(method), request_id);
        e.ok = true;
        e.result = std::move(result);
        log->waiting.push_back(std::move(e));
    }
    void push_error(std::string method, std::string text, std::optional<std::uint64_t> request_id = std::nullopt) {
        BackendEvent e = event(std::move(method), request_id);
        e.ok = false;
        e.error = std::move(text);
        log->waiting.push_back(std::move(e));
    }
    void push_notification(std::string method) {
        BackendEvent e;
        e.method = std::move(method);
        e.ok = true;
        log->waiting.push_back(std::move(e));
    }
    void push_fatal(std::string text) {
        BackendEvent e;
        e.method = "fatal";
        e.error = std::move(text);
        log->waiting.push_back(std::move(e));
    }
    void drain() { app->drain_backend_events(); }

    // Answers the start-up "status" and installs a store, leaving nothing in flight.
    void unlock(json state = sample_state()) {
        push_ok("status", {{"workspace", {{"unlocked", true}, {"catalogRevision", 1}}}});
        drain();
        push_ok("snapshot", std::move(state));
        drain();
        log->sent.clear();
    }

    // A form in the slot, optionally holding an edit lease.
    Form& open_form(std::string action = "save-note", std::string token = "") {
        Form form = Form::create("Titel", std::move(action));
        if (!token.empty()) form.params["editToken"] = token;
        app->dialogs.open_form(std::move(form));
        return *app->dialogs.form;
    }
};

// A headless toolkit context for frame tests: fonts built, a display size set.
class HeadlessGui {
public:
    explicit HeadlessGui(ImVec2 size = ImVec2(1280, 860)) : context_(size) {}
    // The dialogs on screen in the last frame, by id.
    static std::vector<std::string> dialogs() {
        std::vector<std::string> ids;
        for (const AccessNode& node : access_tree().nodes())
            if (node.role == "dialog") ids.push_back(node.id);
        return ids;
    }
    // Clicks the button with this label in the next two frames.
    void click(App& app, const std::string& label) {
        for (const AccessNode& node : access_tree().nodes()) {
            if (node.role != "button" || node.label != label) continue;
            ImGuiIO& io = ImGui::GetIO();
            io.MousePos = ImVec2(node.rect.x + node.rect.w / 2, node.rect.y + node.rect.h / 2);
            io.MouseDown[0] = true;
            frame(app);
            io.MouseDown[0] = false;
            frame(app);
            return;
        }
        ADD_FAILURE() << "no button " << label;
    }
    // The node with this role and label in the last frame, or null.
    static const AccessNode* node(const std::string& role, const std::string& label) { return find_node(role, label); }
    static bool shown(const std::string& role, const std::string& label) { return node(role, label) != nullptr; }
    // Moves onto the node, presses and releases in frames of their own, then
    // runs two more frames: the click's outcome shows in the frame after it.
    void click_node(App& app, const std::string& role, const std::string& label) {
        const AccessNode* target = node(role, label);
        ASSERT_TRUE(target) << role << " " << label;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(target->rect.x + target->rect.w / 2, target->rect.y + target->rect.h / 2);
        frame(app);
        io.MouseDown[0] = true;
        frame(app);
        io.MouseDown[0] = false;
        frame(app);
        frame(app);
    }
    void frame(App& app, const InputEvents& input = {}) {
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        access_tree().begin_frame();
        update_frame(app, input);
        ImGui::Render();
    }

private:
    HeadlessContext context_;
};

}  // namespace trelvik::testing
