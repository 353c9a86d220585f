#pragma once
// The interactive SSH shell: a thread of its own logs in, asks for a terminal of the
// reported size and a shell, then moves bytes between the channel and two buffers
// that the polls empty and fill. The backend's worker only touches the buffers.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "backend/remote/cancel.hpp"
#include "backend/remote/ssh_connection.hpp"
#include "lib/secure/secure_memory.hpp"

namespace trelvik::backend::remote {

class ShellSession {
public:
    // Output waiting for polls beyond this is left in the SSH channel: the server then
    // waits, instead of the backend's memory growing.
    static constexpr std::size_t kOutputBuffer = 4 * 1024 * 1024;
    // One poll carries at most this much output.
    static constexpr std::size_t kOutputPerPoll = 2 * 1024 * 1024;
    // Input that the server does not take yet is refused beyond this.
    static constexpr std::size_t kInputBuffer = 1024 * 1024;

    ShellSession(std::string id, std::string server_id, std::chrono::milliseconds idle);

    const std::string& id() const noexcept { return id_; }
    const std::string& server_id() const noexcept { return server_id_; }
    Cancel& cancel() noexcept { return cancel_; }

    // Session thread: logs in and opens the shell, calls `ready` (false: given up), then
    // moves data until the shell ends, the session is cancelled or the polls stop.
    // Throws RemoteError when the shell cannot be opened.
    void run(const SshLogin& login, const std::function<bool()>& ready, std::chrono::milliseconds timeout);

    struct Exchange {
        secure::SecureBytes output;
        bool connected = false;
    };
    // Worker: queues the input, takes the output waiting. Throws RemoteError when the
    // input does not fit.
    Exchange exchange(std::span<const std::uint8_t> input);
    void resize(int columns, int rows);

private:
    void pump(SshConnection& connection, ssh_channel channel);

    const std::string id_;
    const std::string server_id_;
    const std::chrono::milliseconds idle_;
    Cancel cancel_;

    std::mutex mutex_;
    secure::SecureBytes input_;
    secure::SecureBytes output_;
    std::optional<std::pair<int, int>> resize_;
    bool alive_ = false;
    std::chrono::steady_clock::time_point last_poll_;
};

}  // namespace trelvik::backend::remote
