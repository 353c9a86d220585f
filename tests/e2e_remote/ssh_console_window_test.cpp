// The SSH console in the real window: a server prepared in the store (its own key,
// the confirmed host key of a local sshd), opened from the command palette; a
// full-screen program, the terminal's size after resizing the window, German
// umlauts both ways, a line selected by dragging, copied and pasted back, and
// the end and reopening of the session.
#include <csignal>
#include <cstdlib>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "tests/backend/remote/support/peers.hpp"
#include "tests/backend/remote/support/remote_steps.hpp"
#include "tests/e2e_remote/remote_window.hpp"

namespace trelvik::testing {
namespace {

// What the terminal shows, one line a row.
std::string screen(UserWindow& window) {
    const trelvik::Json n = window.node("textbox", "Terminal");
    return n.is_object() ? n.value("value", "") : std::string();
}

bool screen_has(UserWindow& window, const std::string& part, double seconds = 20) {
    return eventually([&] { return screen(window).find(part) != std::string::npos; }, seconds);
}

// The shell waits for input: its last line is the prompt.
bool prompt_shown(UserWindow& window) {
    return eventually([&] {
        std::string text = screen(window);
        text.erase(text.find_last_not_of('\n') + 1);
        const std::string last = text.substr(text.rfind('\n') + 1);
        return last == "#" || last == "$";
    });
}

// The rows and columns `stty size` printed last, after the marker line.
std::pair<int, int> stty_size(UserWindow& window, const std::string& marker) {
    std::pair<int, int> size{0, 0};
    eventually([&] {
        const std::string text = screen(window);
        const std::regex pattern(marker + "\n([0-9]+) ([0-9]+)\n");
        std::smatch m;
        if (!std::regex_search(text, m, pattern)) return false;
        size = {std::stoi(m[1]), std::stoi(m[2])};
        return true;
    });
    return size;
}

class SshConsoleWindow : public RemoteWindow {};

TEST_F(SshConsoleWindow, RunsAFullScreenProgramFollowsTheWindowSizeAndReconnects) {
    TempDir peer;
    SshServer sshd(peer.path());
    {
        BackendProcess backend({data_folder(), {}, RLIM_INFINITY, {}});
        create_store(backend, kPassphrase);
        const std::string server = add_ssh_server(backend, sshd, "alpha");
        sshd.start();
        pin_host_key(backend, server);
        backend.finish();
    }

    UserWindow window(folder);
    ASSERT_TRUE(window.open());
    ASSERT_NO_FATAL_FAILURE(unlock_and_run(window, "alpha", "SSH verbinden"));

    ASSERT_TRUE(window.shows("text", "Verbunden", 30));
    ASSERT_TRUE(window.shows("textbox", "Terminal"));
    ASSERT_TRUE(prompt_shown(window)) << screen(window);
    window.click("textbox", "Terminal");
    ASSERT_TRUE(window.focus_is("terminal"));
    EXPECT_TRUE(window.shows("text",
                             "Terminal aktiv · Strg+C unterbricht · Auswahl: Strg+Umschalt+C · Einfügen: "
                             "Strg+Umschalt+V / Kontextmenü · Strg+Umschalt+K: Server suchen"));

    // The remote terminal has the view's size, and follows the window's.
    const auto grid = [&] {
        const trelvik::Json n = window.node("textbox", "Terminal");
        if (!n.is_object()) return std::pair<int, int>{0, 0};
        const auto& r = n["rect"];
        return std::pair<int, int>{static_cast<int>((r[3].get<double>() - 16) / 20),
                                   static_cast<int>(r[2].get<double>())};
    };
    window.type("echo first; stty size");
    window.key("Return");
    const auto before = stty_size(window, "first");
    keep_screenshot("ssh-console-first");
    EXPECT_EQ(before.first, grid().first);
    EXPECT_GT(before.second, 80);

    run_command("xdotool windowsize " + window.id() + " 1000 700");
    ASSERT_TRUE(eventually([&] { return grid().first != before.first; }));
    window.type("echo second; stty size");
    window.key("Return");
    const auto after = stty_size(window, "second");
    EXPECT_EQ(after.first, grid().first);
    EXPECT_LT(after.first, before.first);
    EXPECT_LT(after.second, before.second);
    keep_screenshot("ssh-console-resized");

    // German umlauts go out as UTF-8 and come back, typed on a German keyboard
    // (on the default US keymap xdotool has to remap a key for each of them, and
    // loses some when they follow each other quickly).
    run_command("setxkbmap de 2>/dev/null");
    window.type("echo Grüße aus Köln: ÄÖÜ äöü ß");
    window.key("Return");
    EXPECT_TRUE(screen_has(window, "\nGrüße aus Köln: ÄÖÜ äöü ß\n")) << screen(window);

    // A full-screen program on the alternate screen, and the shell again after it.
    window.type("top -d 1");
    window.key("Return");
    ASSERT_TRUE(screen_has(window, "load average")) << screen(window);
    EXPECT_TRUE(screen_has(window, "PID"));
    keep_screenshot("ssh-console-top");
    window.key("q");
    ASSERT_TRUE(eventually([&] { return screen(window).find("load average") == std::string::npos; }));
    window.type("echo back");
    window.key("Return");
    EXPECT_TRUE(screen_has(window, "\nback\n"));

    // Dragging over a line of output selects it; Strg+Umschalt+C copies it and
    // Strg+Umschalt+V pastes it back through the clipboard.
    window.type("echo markiert-4711");
    window.key("Return");
    ASSERT_TRUE(screen_has(window, "\nmarkiert-4711\n")) << screen(window);
    ASSERT_TRUE(prompt_shown(window)) << screen(window);
    const int columns = after.second;  // the size has not changed since
    ASSERT_GT(columns, 0);
    int row = -1;
    {
        const std::string text = screen(window);
        int line = 0;
        for (std::size_t at = 0; at <= text.size(); ++line) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            if (text.compare(at, end - at, "markiert-4711") == 0) row = line;
            at = end + 1;
        }
    }
    ASSERT_GE(row, 0) << screen(window);
    const trelvik::Json view = window.node("textbox", "Terminal");
    ASSERT_TRUE(view.is_object());
    const auto& rect = view["rect"];
    const double cell = (rect[2].get<double>() - 16) / columns;
    const int y = static_cast<int>(rect[1].get<double>() + 8 + row * 20 + 10);
    const int from = static_cast<int>(rect[0].get<double>() + 8 + cell / 2);
    const int to = static_cast<int>(rect[0].get<double>() + 8 + cell * 15.5);  // past the end of the line
    const auto selection = [&] {
        const trelvik::Json n = window.node("text", "Auswahl im Terminal");
        return n.is_object() ? n.value("value", "") : std::string("(none)");
    };
    const std::string at = "xdotool mousemove --window " + window.id() + " ";
    // A press and a move that fall into one frame make no drag: then the
    // button goes up and the drag is made again.
    ASSERT_TRUE(eventually(
        [&] {
            run_command(at + std::to_string(from) + " " + std::to_string(y) + " mousedown 1");
            run_command(at + std::to_string(to) + " " + std::to_string(y));
            if (eventually([&] { return selection() == "markiert-4711"; }, 3)) return true;
            run_command("xdotool mouseup 1");
            return false;
        },
        40))
        << selection();
    run_command("xdotool mouseup 1");
    keep_screenshot("ssh-console-selection");
    window.key("ctrl+shift+c");
    window.type("echo kopiert:");
    window.key("ctrl+shift+v");
    ASSERT_TRUE(screen_has(window, "kopiert:markiert-4711")) << screen(window);
    window.key("Return");
    EXPECT_TRUE(screen_has(window, "\nkopiert:markiert-4711\n")) << screen(window);

    // The shell ends: the session shows as ended and opens again on request.
    window.type("exit");
    window.key("Return");
    ASSERT_TRUE(window.shows("text", "Beendet"));
    ASSERT_TRUE(window.shows("button", "Erneut verbinden"));
    keep_screenshot("ssh-console-ended");
    window.click("button", "Erneut verbinden");
    ASSERT_TRUE(window.shows("text", "Verbunden", 30));
    ASSERT_TRUE(prompt_shown(window)) << screen(window);
    window.click("textbox", "Terminal");
    ASSERT_TRUE(window.focus_is("terminal"));
    window.type("echo again");
    window.key("Return");
    EXPECT_TRUE(screen_has(window, "\nagain\n")) << screen(window);

    // "Trennen" closes the session and leaves the console.
    window.click("button", "Trennen");
    EXPECT_TRUE(eventually(
        [&] { return window.node("textbox", "Terminal").is_null() && window.node("button", "Trennen").is_null(); }));
    ASSERT_TRUE(window.app().close_and_wait());
}

}  // namespace
}  // namespace trelvik::testing
