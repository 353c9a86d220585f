// The backend as a child process: finding and starting it with its pipes and
// I/O threads (`spawn_backend`), and the connection object (`Bridge`) whose
// release stops it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/backend_link.hpp"
#include "link/wire.hpp"

namespace trelvik {

// What spawn_backend reads of the process's environment.
struct BackendLaunch {
    std::optional<std::string> backend_override;  // QELT_BACKEND
    std::optional<std::string> data_dir;          // QELT_DATA_DIR
};
BackendLaunch current_backend_launch();

// The executable: QELT_BACKEND as it is when set, else "Trelvik.Backend" beside
// `own_executable`.
std::filesystem::path backend_executable(const BackendLaunch& launch, const std::filesystem::path& own_executable);
// "--data-dir" and its value when QELT_DATA_DIR is set, else nothing.
std::vector<std::string> backend_arguments(const BackendLaunch& launch);

class Bridge final : public BackendConnection {
public:
    Bridge(pid_t child, std::shared_ptr<wire::RequestChannel> requests, std::shared_ptr<wire::EventChannel> events,
           std::shared_ptr<wire::HandbackSlot> handbacks);
    // stop_backend: closes the request channel, gives the backend up to a second to
    // exit, then kills it and waits for it; queued events are discarded.
    ~Bridge() override;

    void send(BackendRequest request) override;
    std::vector<BackendEvent> drain_events() override;
    void hand_back(StateHandback& handback) override;
    void give_line_block(secure::SecretString& block) override;

    pid_t pid() const { return child_; }

private:
    pid_t child_;
    std::shared_ptr<wire::RequestChannel> requests_;
    std::shared_ptr<wire::EventChannel> events_;
    std::shared_ptr<wire::HandbackSlot> handbacks_;
};

// Starts the backend; `repaint` is called from the I/O threads after each event,
// `prepare` (may be empty) by the reader on each successful reply. On failure the
// result holds the text for the user.
SpawnResult spawn_backend(std::function<void()> repaint, const BackendLaunch& launch = current_backend_launch(),
                          ReplyPreparer prepare = nullptr);

}  // namespace trelvik
