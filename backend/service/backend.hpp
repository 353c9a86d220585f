#pragma once
// The backend's state between requests: the store, the session (unlocked or not, the
// last activity), the operating-system lock monitoring, and the dispatch of one
// request to its method. All of it runs on the one worker thread, except status(),
// which any thread may call while the worker is busy with slow work.
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "backend/json.hpp"
#include "backend/protocol/wire.hpp"
#include "backend/store/store.hpp"

namespace trelvik::backend {

struct BackendConfig {
  std::filesystem::path data_dir;
  StoreOptions store;
  // Length of one minute of the idle lock; only tests shorten it.
  std::chrono::milliseconds idle_minute{60'000};
};

struct SystemLockState {
  bool supported = false;
  bool session_connected = false;
  bool system_connected = false;
};

inline constexpr std::string_view kLockedText = "APP_LOCKED: Der Tresor ist gesperrt. Bitte zuerst entsperren.";

class Backend {
 public:
  using Notify = std::function<void(std::string_view notification)>;

  Backend(BackendConfig config, StoreCipher& cipher, Notify notify);

  // Worker thread. Always one reply line for the request, whatever fails.
  JsonText handle(const Request& request);
  void lock_store(bool tell_application);
  void note_activity();
  // Idle lock and changes by another process; called about once a second.
  void tick();

  // Any thread.
  Json status() const;
  void set_system_lock(SystemLockState state);

  Store& store() noexcept { return store_; }
  const BackendConfig& config() const noexcept { return config_; }
  void notify(std::string_view name) { notify_(name); }

 private:
  JsonText dispatch(const Request& request);
  void publish();

  BackendConfig config_;
  Store store_;
  Notify notify_;
  std::chrono::nanoseconds last_activity_;  // on idle_clock()

  mutable std::mutex view_mutex_;
  bool view_unlocked_ = false;
  std::int64_t view_revision_ = 0;
  SystemLockState system_lock_;
};

// Time since boot, suspended time included: a machine that slept an hour was idle
// for that hour.
std::chrono::nanoseconds idle_clock();

// The local calendar date as "YYYY-MM-DD".
std::string local_today();

}  // namespace trelvik::backend
