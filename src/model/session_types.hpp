// The remote-session state the App keeps for the one SSH terminal and the one
// VNC desktop: what the polls drain and what a state reset empties.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/json/json.hpp"

#include "lib/secure/secret_text.hpp"
#include "model/terminal_screen.hpp"
#include "model/vnc_input.hpp"
#include "platform/gl_texture.hpp"

namespace trelvik {

// The SSH console's terminal: the screen with its scrollback, the size the
// view last applied, and the view's selection.
struct TerminalSelection {
    std::uint16_t start_row = 0, start_column = 0, end_row = 0, end_column = 0;
};
struct TerminalState {
    static constexpr std::uint16_t kRows = 24, kColumns = 80;
    static constexpr std::size_t kScrollbackLines = 10000;

    TerminalScreen screen{kRows, kColumns, kScrollbackLines};
    std::uint16_t rows = kRows;
    std::uint16_t columns = kColumns;
    std::optional<TerminalSelection> selection;
};

// The terminal size told to the remote side: the last one sent and the newest
// one the view asked for, so that a size that changed while a resize was
// unanswered goes out when the answer comes.
struct TerminalSize {
    std::uint16_t columns = 0;
    std::uint16_t rows = 0;
    bool operator==(const TerminalSize&) const = default;
};
struct ResizeMemory {
    std::optional<TerminalSize> sent;
    std::optional<TerminalSize> wanted;
};

struct SshSession {
    std::string server_id;
    std::string session_id;
    bool connected = false;
    std::vector<std::uint8_t> pending_input;  // wiped whenever dropped
    TerminalState terminal;
    ResizeMemory resize;

    SshSession() = default;
    SshSession(const SshSession&) = delete;
    SshSession& operator=(const SshSession&) = delete;
    ~SshSession() { wipe_pending_input(); }
    void wipe_pending_input() noexcept;
};

struct VncSession {
    std::string server_id;
    std::string session_id;
    bool connected = false;
    VncInput input;
    TextureHandle texture;                     // the texture of the desktop, none until a frame is shown
    std::optional<ImagePixels> pending_frame;  // a frame that came while there was no texture
    std::uint64_t remote_width = 0, remote_height = 0;
    secure::SecretText password;  // typed on the viewer page

    VncSession() = default;
    VncSession(const VncSession&) = delete;
    VncSession& operator=(const VncSession&) = delete;
    ~VncSession();
    // Gives the desktop texture back to the toolkit and forgets a waiting frame.
    void drop_picture();
    // The typed password belongs to the server and connection profile it was typed
    // for: shown for another server or a changed profile, it is wiped.
    void keep_password_for(const trelvik::Json& server_id, const trelvik::Json& profile);
    // Wipes the typed password and forgets what it was typed for.
    void forget_password();

private:
    std::string profile_server_;
    trelvik::Json profile_;  // null
};

}  // namespace trelvik
