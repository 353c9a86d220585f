/*
 * Logs in over SSH, opens a shell and relays its bytes. run does the setup on the session's thread
 * and stays in pump until the shell ends, while exchange and resize are called from another
 * thread. The two sides meet in input_, output_, resize_, alive_ and last_poll_, all guarded by
 * mutex_, which pump releases before it touches the network. exchange and resize store their
 * change first and then wake pump through cancel_.
 */
#include "backend/remote/shell_session.hpp"

#include <algorithm>
#include <poll.h>

#include "backend/remote/remote_error.hpp"

namespace trelvik::backend::remote {

ShellSession::ShellSession(std::string id, std::string server_id, std::chrono::milliseconds idle)
    : id_(std::move(id)), server_id_(std::move(server_id)), idle_(idle), last_poll_(std::chrono::steady_clock::now()) {}

void ShellSession::run(const SshLogin& login, const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
    auto connection = open_login(login, cancel_, timeout);
    // Declared after the connection so that it is destroyed first, while the SSH session it
    // belongs to still exists.
    Channel channel(ssh_channel_new(connection->session()));
    if (!channel || ssh_channel_open_session(channel.get()) != SSH_OK) connection->fail("channel");
    if (ssh_channel_request_pty_size(channel.get(), "xterm-256color", 80, 24) != SSH_OK ||
        ssh_channel_request_shell(channel.get()) != SSH_OK) {
        if (cancel_.cancelled()) connection->fail("shell");
        throw RemoteError("Der Server " + connection->where() + " hat kein Terminal mit Shell bereitgestellt.");
    }
    {
        // Must precede ready(), which makes the session reachable: a poll arriving at once would
        // otherwise report it as disconnected and drop its input. Restarting last_poll_ keeps the
        // login time from counting as idleness.
        std::lock_guard<std::mutex> guard(mutex_);
        alive_ = true;
        last_poll_ = std::chrono::steady_clock::now();
    }
    if (!ready()) throw RemoteError("Der Verbindungsaufbau wurde abgebrochen.");
    pump(*connection, channel.get());
}

// Each lap takes the queued work under the lock, writes, reads what is there, then sleeps until
// the socket, a wake or the timeout. It ends on cancellation, missing polls, a channel error or
// the end of the shell.
void ShellSession::pump(SshConnection& connection, ssh_channel channel) {
    secure::SecureBytes buffer(64 * 1024);
    secure::SecureBytes writing;
    for (;;) {
        std::optional<std::pair<int, int>> size;
        std::size_t room = 0;
        std::chrono::milliseconds idle_left{0};
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // writing is empty here, so the swap leaves input_ empty and ready for new input while
            // the write runs without the lock.
            std::swap(writing, input_);
            size = std::exchange(resize_, std::nullopt);
            // With 3 MiB waiting, 1 MiB may still be read. The figure stays valid after unlocking
            // because only this thread adds output; polls just remove it.
            room = kOutputBuffer - std::min(kOutputBuffer, output_.size());
            idle_left = std::chrono::duration_cast<std::chrono::milliseconds>(
                idle_ - (std::chrono::steady_clock::now() - last_poll_));
        }
        if (cancel_.cancelled() || idle_left.count() <= 0) break;
        if (!writing.empty()) {
            int n = ssh_channel_write(channel, writing.data(), static_cast<std::uint32_t>(writing.size()));
            // Input can contain typed passwords, and clear() alone would leave the bytes in the
            // reused memory.
            secure::wipe(writing.data(), writing.size());
            writing.clear();
            if (n == SSH_ERROR) break;
        }
        if (size) ssh_channel_change_pty_size(channel, size->first, size->second);

        bool ended = false;
        // Reads standard output (0), then standard error (1), into the same buffer. Each is read
        // until it has nothing more, since data libssh has already taken off the socket would not
        // make poll return.
        for (int err = 0; err <= 1 && !ended; ++err) {
            while (room > 0) {
                int n = ssh_channel_read_nonblocking(channel, buffer.data(),
                                                     static_cast<std::uint32_t>(std::min(buffer.size(), room)), err);
                if (n < 0) ended = true;
                if (n <= 0) break;
                std::lock_guard<std::mutex> guard(mutex_);
                output_.insert(output_.end(), buffer.begin(), buffer.begin() + n);
                room -= static_cast<std::size_t>(n);
            }
        }
        if (ended || ssh_channel_is_eof(channel) || ssh_channel_is_closed(channel)) break;

        // With no room left the socket is not watched for input, otherwise unread data would make
        // poll return at once and the loop spin. The wake from exchange resumes reading once a
        // poll has made room.
        pollfd fds[2] = {{connection.fd(), static_cast<short>(room > 0 ? POLLIN : 0), 0},
                         {cancel_.wake_fd(), POLLIN, 0}};
        ::poll(fds, 2, static_cast<int>(std::min<long>(idle_left.count(), 1000)));
        // Draining loses nothing, because the data behind a wake was stored before it and the next
        // lap looks at it.
        if (fds[1].revents != 0) cancel_.drain();
    }
    // From here exchange ignores new input. output_ is kept so that later polls can collect the
    // rest.
    std::lock_guard<std::mutex> guard(mutex_);
    alive_ = false;
    secure::wipe(input_.data(), input_.size());
    input_.clear();
}

// Counts as a sign of life even if the input is refused. Refusal is all or nothing and comes
// before any output is taken, so neither queue changes. 3 MiB of waiting output leaves in two
// calls, 2 MiB and then 1 MiB.
ShellSession::Exchange ShellSession::exchange(std::span<const std::uint8_t> input) {
    Exchange out;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        last_poll_ = std::chrono::steady_clock::now();
        if (alive_ && !input.empty()) {
            if (input_.size() + input.size() > kInputBuffer)
                throw RemoteError(
                    "Der Server nimmt gerade keine Eingaben an. Bitte einen Moment warten und erneut versuchen.");
            input_.insert(input_.end(), input.begin(), input.end());
        }
        std::size_t take = std::min(kOutputPerPoll, output_.size());
        if (take == output_.size()) {
            std::swap(out.output, output_);
        } else {
            out.output.assign(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(take));
            output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(take));
        }
        // The end of a shell is reported once its last output has been handed over.
        out.connected = alive_ || !output_.empty();
    }
    // Needed even without input: taking output may have made room that pump is waiting for.
    cancel_.wake();
    return out;
}

void ShellSession::resize(int columns, int rows) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Only the latest size is kept if several arrive before pump's next lap.
        resize_ = {columns, rows};
    }
    cancel_.wake();
}

}  // namespace trelvik::backend::remote
