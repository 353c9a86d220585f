#include "backend/service/backend.hpp"

#include <algorithm>
#include <ctime>
#include <optional>

#include "backend/service/method_context.hpp"
#include "backend/service/method_registry.hpp"
#include "backend/store/document.hpp"
#include "backend/store/store_error.hpp"
#include "lib/wire/methods.hpp"

namespace trelvik::backend {

namespace {

constexpr std::string_view kInternalText =
    "Interner Fehler im Backend. Der Vorgang wurde nicht ausgeführt; gespeicherte Daten bleiben erhalten.";

// A record stored by a write sits at most four levels deeper in the state than in the
// write's args (a note: result, servers, server, notes), and the state must still fit
// the wire's nesting limit, or every later snapshot would break the connection.
constexpr std::size_t kMaxWriteArgsDepth = kMaxDepth - 4;

std::size_t nesting_depth(const Json& value) {
  if (!value.is_structured()) return 0;
  std::size_t deepest = 0;
  for (const auto& item : value) deepest = std::max(deepest, nesting_depth(item));
  return deepest + 1;
}

std::string unknown_method_text(std::string_view name) {
  // Method names are short kebab-case words; anything else is not quoted back.
  bool plain_word = !name.empty() && name.size() <= 64;
  for (char c : name) plain_word = plain_word && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
  return plain_word ? "Unbekannte Methode \"" + std::string(name) + "\"." : "Unbekannte Methode.";
}

}  // namespace

std::chrono::nanoseconds idle_clock() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

std::string local_today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

namespace {
// The state travels as one reply line; the room left covers the reply around it.
StoreOptions with_state_limit(StoreOptions options) {
  options.max_state_bytes = std::min(options.max_state_bytes, kMaxLineBytes - 1024);
  return options;
}
}  // namespace

Backend::Backend(BackendConfig config, StoreCipher& cipher, Notify notify)
    : config_(std::move(config)),
      store_(StoreFiles(config_.data_dir), cipher, with_state_limit(config_.store)),
      notify_(std::move(notify)),
      last_activity_(idle_clock()) {}

void Backend::publish() {
  std::lock_guard<std::mutex> guard(view_mutex_);
  view_unlocked_ = store_.unlocked();
  view_revision_ = store_.unlocked() ? store_.revision() : 0;
}

void Backend::note_activity() { last_activity_ = idle_clock(); }

void Backend::lock_store(bool tell_application) {
  bool was_unlocked = store_.unlocked();
  store_.lock();
  publish();
  if (was_unlocked && tell_application) notify_("locked");
}

JsonText Backend::handle(const Request& request) {
  // The application allows one request per method in flight and never times one out:
  // a request left without its reply would block that method until the next reset.
  try {
    return dispatch(request);
  } catch (...) {
    publish();
    return reply_error_line(request.id, kInternalText);
  }
}

JsonText Backend::dispatch(const Request& request) {
  // Access follows the protocol's table; a test holds the registrations to it.
  const MethodEntry* entry = find_method(request.method);
  const wire::MethodInfo* info = wire::find_method(request.method);
  if (entry == nullptr || info == nullptr) return reply_error_line(request.id, unknown_method_text(request.method));
  const bool needs_store = !info->while_locked;
  if (needs_store && !store_.unlocked()) return reply_error_line(request.id, kLockedText);

  std::optional<StoreFiles::Lock> guard;
  std::optional<WriteStamp> stamp;
  if (needs_store) {
    try {
      guard.emplace(store_.files().lock());
      if (store_.refresh()) notify_("workspace-changed");
    } catch (const StoreError& e) {
      lock_store(true);
      return reply_error_line(request.id, e.what());
    }
    if (info->is_write()) {
      StampResult checked = read_write_stamp(request.args, kLocalContextId);
      if (!checked.stamp) return reply_error_line(request.id, checked.error);
      stamp = checked.stamp;
      if (nesting_depth(request.args) > kMaxWriteArgsDepth)
        return reply_error_line(request.id, "Die Angaben sind zu tief verschachtelt (höchstens " +
                                                std::to_string(kMaxWriteArgsDepth) +
                                                " Ebenen). Der Eintrag wurde nicht gespeichert.");
    }
  }

  MethodContext context(*this, stamp);
  auto undo = [&] {
    if (context.dirty() && store_.unlocked()) {
      try {
        store_.rollback();
      } catch (...) {
      }
    }
  };
  try {
    Json result = entry->handler(context, request.args);
    if (context.dirty()) store_.commit(context.touched());
    publish();
    if (context.result_text()) return reply_ok_line_raw(request.id, *context.result_text());
    return reply_ok_line(request.id, result);
  } catch (const MethodError& e) {
    undo();
    publish();
    return reply_error_line(request.id, e.what());
  } catch (const StoreError& e) {
    undo();
    publish();
    return reply_error_line(request.id, e.what());
  } catch (const std::exception&) {
    undo();
    publish();
    return reply_error_line(request.id, kInternalText);
  }
}

void Backend::tick() {
  if (!store_.unlocked()) return;
  auto minutes = integer_member(store_.doc()["settings"], "idleMinutes").value_or(15);
  if (minutes > 0 && idle_clock() - last_activity_ >= minutes * config_.idle_minute) {
    lock_store(true);
    return;
  }
  try {
    auto guard = store_.files().lock();
    if (store_.refresh()) {
      publish();
      notify_("workspace-changed");
    }
  } catch (const StoreError&) {
    lock_store(true);
  }
}

Json Backend::status() const {
  std::lock_guard<std::mutex> guard(view_mutex_);
  Json workspace = {{"exists", store_.exists()},
                    {"unlocked", view_unlocked_},
                    {"catalogRevision", view_unlocked_ ? Json(view_revision_) : Json(nullptr)},
                    {"directory", to_text(config_.data_dir.string())}};
  return Json{{"workspace", std::move(workspace)},
              {"broker", Json{{"pending", Json::array()}, {"grants", Json::array()}}},
              {"backupError", ""},
              {"systemLock",
               Json{{"supported", system_lock_.supported},
                    {"sessionConnected", system_lock_.session_connected},
                    {"systemConnected", system_lock_.system_connected}}},
              {"today", to_text(local_today())}};
}

void Backend::set_system_lock(SystemLockState state) {
  std::lock_guard<std::mutex> guard(view_mutex_);
  system_lock_ = state;
}

}  // namespace trelvik::backend
