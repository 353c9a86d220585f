#include "backend/service/backend.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <utility>

#include "backend/backup/automatic.hpp"
#include "backend/remote/sessions.hpp"
#include "backend/service/method_context.hpp"
#include "backend/service/method_registry.hpp"
#include "backend/store/document.hpp"
#include "backend/store/store_error.hpp"
#include "backend/team/profiles.hpp"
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
// Gives the system advice on the whole units of `unit` bytes (a power of two) inside a
// block; the bytes before and after them belong to others.
void advise_inside(char* block, std::size_t size, std::uintptr_t unit, int advice) noexcept {
    const auto begin = (reinterpret_cast<std::uintptr_t>(block) + unit - 1) & ~(unit - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(unit - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, advice);
}

// A state's block is mapped afresh for each state (main.cpp) and written once from end to
// end: in pages of 2 MiB where the system offers them, it costs a few faults instead of
// thousands.
void prefer_huge_pages(char* block, std::size_t size) noexcept {
    advise_inside(block, size, std::uintptr_t{2} << 20, MADV_HUGEPAGE);
}

// Hands the whole pages inside a block back to the system; they read as zeros when next
// touched. The heap's own bookkeeping before the block's first byte is left alone.
void release_pages(char* block, std::size_t size) noexcept {
    advise_inside(block, size, static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)), MADV_DONTNEED);
}

// The state travels as one reply line; the room left covers the reply around it.
StoreOptions with_state_limit(StoreOptions options) {
    options.max_state_bytes = std::min(options.max_state_bytes, kMaxLineBytes - 1024);
    return options;
}
}  // namespace

Backend::Backend(BackendConfig config, StoreCipher& cipher, Notify notify)
    : config_(std::move(config)),
      store_(StoreFiles(config_.data_dir), cipher, with_state_limit(config_.store)),
      team_(config_.data_dir, [this] { return store_.session_token(); }),
      notify_(std::move(notify)),
      last_activity_ns_(config_.clock().count()),
      remote_(std::make_unique<remote::Sessions>(remote::SessionOptions{config_.remote_idle, config_.remote_timeout})),
      broker_(config_.broker) {}

Backend::~Backend() = default;

void Backend::end_remote_sessions() { remote_->end_all(); }

void Backend::publish() {
    std::int64_t minutes = 15;
    if (store_.unlocked()) {
        // Read only: the document must not gain a member outside a commit.
        const Json* settings = member(std::as_const(store_).doc(), "settings");
        if (settings != nullptr) minutes = integer_member(*settings, "idleMinutes").value_or(15);
    }
    std::string notice = store_.take_journal_notice();
    std::lock_guard<std::mutex> guard(view_mutex_);
    // A lock under way on another thread wins over what the worker saw a moment before.
    view_unlocked_ = locks_under_way_ == 0 && store_.unlocked();
    if (!notice.empty()) store_notice_ = std::move(notice);
    if (!view_unlocked_) store_notice_.clear();
    view_revision_ = view_unlocked_ ? (team_.open() ? document_revision(team_.doc()) : store_.revision()) : 0;
    view_context_ = team_.open() ? team_.context_id() : std::string();
    view_idle_minutes_ = minutes;
}

const Json& Backend::document() { return team_.open() ? team_.doc() : store_.doc(); }

DocumentWriter Backend::writer(DocChange& change) {
    return team_.open() ? DocumentWriter(team_.doc(), change, ids_) : store_.writer(change, ids_);
}

Json Backend::context() {
    Json profiles = team::public_profiles(store_.doc(), config_.data_dir);
    if (team_.open()) return team_.context(std::move(profiles));
    Json empty = new_document();
    empty["revision"] = store_.revision();
    Json local = workspace_state(empty)["context"];
    local["profiles"] = std::move(profiles);
    return local;
}

void Backend::write_state(JsonText& out) {
    Json ctx = context();
    // Room to grow: a state a few bytes longer than the block it reuses would otherwise
    // double the block.
    const std::size_t need = out.size() + store_.text_size() + 4096;
    if (out.capacity() < need) {
        JsonText larger;
        larger.reserve(need + need / 16);
        larger.append(out);
        out.swap(larger);
        prefer_huge_pages(out.data(), out.capacity());
    }
    // The local store keeps the text of every record; a shared store's state is written
    // from its document.
    if (team_.open()) write_workspace_state(document(), out, &ctx);
    else store_.write_state(out, ctx);
}

void Backend::recycle_reply(JsonText&& line) {
    // The block goes back to the system at once instead of keeping a whole state resident
    // until the next one. Its text was wiped already: its pages are dropped first, so that
    // the heap does not wipe them a second time on release.
    if (line.capacity() >= (1u << 20)) release_pages(line.data(), line.capacity());
    JsonText().swap(line);
}

void Backend::note_activity() { last_activity_ns_ = config_.clock().count(); }

void Backend::lock_store(bool tell_application) {
    // The next session's token first: a request that arrives once "status" says locked
    // belongs to the next session, not to the one being locked.
    std::stop_source ending = store_.begin_lock();
    {
        std::lock_guard<std::mutex> guard(view_mutex_);
        ++locks_under_way_;
        view_unlocked_ = false;
        view_revision_ = 0;
    }
    bool was_unlocked = store_.end_session(std::move(ending));
    end_remote_sessions();
    {
        std::lock_guard<std::mutex> guard(view_mutex_);
        --locks_under_way_;
    }
    if (was_unlocked && tell_application) notify_("locked");
}

void Backend::lock_now(bool tell_application) {
    lock_store(tell_application);
    if (settle_hook_) settle_hook_();
}

bool Backend::lock_due() const {
    std::int64_t minutes = 0;
    {
        std::lock_guard<std::mutex> guard(view_mutex_);
        if (!view_unlocked_) return false;
        minutes = view_idle_minutes_;
    }
    auto idle = config_.clock() - std::chrono::nanoseconds(last_activity_ns_.load());
    if (minutes > 0 && idle >= minutes * config_.idle_minute) return true;
    return store_.key_file_replaced();
}

void Backend::settle_lock() {
    if (!store_.unlocked()) {
        // A shared store's document and session go with the local store's key.
        team_.close();
        store_.lock();
        ids_.clear();
    }
    if (backups_.pending && backups_.pending->session.stop_requested()) backups_.pending.reset();
    // Grants that a lock or their time ended answer the proposals still waiting.
    broker_.prune();
    run_session_hooks();
    publish();
}

JsonText Backend::handle(const Request& request, std::stop_token stop) {
    return handle(request, find_method(request.method), std::move(stop));
}

JsonText Backend::handle(const Request& request, const MethodEntry* method, std::stop_token stop) {
    // The application allows one request per method in flight and never times one out:
    // a request left without its reply would block that method until the next reset.
    JsonText reply;
    try {
        reply = dispatch(request, method, stop);
    } catch (...) {
        reply = reply_error_line(request.id, stop.stop_requested() ? kLockedText : kInternalText);
    }
    try {
        settle_lock();
    } catch (...) {
    }
    return reply;
}

JsonText Backend::handle_at_once(const Request& request, const MethodEntry& method) {
    try {
        return dispatch(request, &method, session_token());
    } catch (...) {
        return reply_error_line(request.id, kInternalText);
    }
}

JsonText Backend::dispatch(const Request& request, const MethodEntry* entry, const std::stop_token& stop) {
    // Access follows the protocol's table; a test holds the registrations to it.
    const wire::MethodInfo* info = entry != nullptr ? entry->info : nullptr;
    if (info == nullptr) return reply_error_line(request.id, unknown_method_text(request.method));
    const bool needs_store = !info->while_locked;
    if (entry->turn != Turn::InTurn) {
        // Possibly beside the worker: the session's view is all it may read.
        if (needs_store && !reports_unlocked()) return reply_error_line(request.id, kLockedText);
        MethodContext context(*this, std::nullopt, stop, request.id);
        try {
            return reply_ok_line(request.id, entry->handler(context, request.args));
        } catch (const MethodError& e) {
            return reply_error_line(request.id, e.what());
        }
    }
    // A request that arrived before a lock finds the store locked, even if a later
    // request opened it again.
    if (needs_store && (!store_.unlocked() || stop.stop_requested())) return reply_error_line(request.id, kLockedText);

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
            StampResult checked = read_write_stamp(request.args, team_.context_id());
            if (!checked.stamp) return reply_error_line(request.id, checked.error);
            stamp = checked.stamp;
            if (nesting_depth(request.args) > kMaxWriteArgsDepth)
                return reply_error_line(request.id, "Die Angaben sind zu tief verschachtelt (höchstens " +
                                                        std::to_string(kMaxWriteArgsDepth) +
                                                        " Ebenen). Der Eintrag wurde nicht gespeichert.");
        }
    }

    MethodContext context(*this, stamp, stop, request.id);
    auto undo = [&] { undo_change(context); };
    // Whatever a request stopped by a lock brings back, its answer is the locked error:
    // a result computed from the store must not leave after the store was locked.
    auto refused = [&](std::string_view text) {
        undo();
        return reply_error_line(request.id, context.stopped_from_outside() ? kLockedText : text);
    };
    try {
        Json result = entry->handler(context, request.args);
        // The work that went on owns the reply; a lock ends that work, which then answers.
        if (context.deferred()) return JsonText();
        commit_change(context, stop);
        if (context.stopped_from_outside()) return refused(kLockedText);
        context.finish(true);
        if (context.result_line()) return finish_reply_ok_line(request.id, std::move(*context.result_line()));
        if (context.result_text()) return reply_ok_line_raw(request.id, *context.result_text());
        return reply_ok_line(request.id, result);
    } catch (const MethodError& e) {
        return refused(e.what());
    } catch (const StoreError& e) {
        return refused(e.what());
    } catch (const std::exception&) {
        return refused(kInternalText);
    }
}

void Backend::commit_change(MethodContext& context, const std::stop_token& stop) {
    // The local store's part of a change made while a shared store is open.
    if (context.local_dirty()) store_.commit({}, context.local_change(), stop);
    if (!context.dirty()) return;
    if (team_.open()) {
        // A lock that came first sends nothing to the service.
        if (!stop.stop_requested()) team_.commit(context.touched());
    } else {
        store_.commit(context.touched(), context.doc_change(), stop);
    }
}

void Backend::undo_change(MethodContext& context) noexcept {
    if (!store_.unlocked()) return;
    // With no shared store open, both changes are the local store's: one rollback undoes them.
    const bool shared = team_.open();
    try {
        if (context.local_dirty() || (context.dirty() && !shared)) store_.rollback();
        if (context.dirty() && shared) team_.rollback();
    } catch (...) {
    }
}

void Backend::set_worker(std::function<void(std::function<void()>)> push) {
    std::lock_guard<std::mutex> guard(worker_mutex_);
    worker_ = std::move(push);
}

bool Backend::post(std::function<void()> task) {
    std::lock_guard<std::mutex> guard(worker_mutex_);
    if (!worker_) return false;
    worker_(std::move(task));
    return true;
}

Json Backend::run_task(const std::function<Json(MethodContext&)>& fn, std::stop_token stop) {
    struct Settle {
        Backend& b;
        ~Settle() {
            try {
                b.settle_lock();
            } catch (...) {
            }
        }
    } settle{*this};
    if (!store_.unlocked() || stop.stop_requested()) throw MethodError(std::string(kLockedText));
    std::optional<StoreFiles::Lock> guard;
    try {
        guard.emplace(store_.files().lock());
        if (store_.refresh()) notify_("workspace-changed");
    } catch (const StoreError&) {
        lock_store(true);
        throw;
    }
    MethodContext context(*this, std::nullopt, stop);
    try {
        Json result = fn(context);
        commit_change(context, stop);
        if (stop.stop_requested()) throw MethodError(std::string(kLockedText));
        context.finish(true);
        return result;
    } catch (...) {
        undo_change(context);
        throw;
    }
}

void Backend::tick() {
    settle_lock();
    if (!store_.unlocked()) return;
    if (lock_due()) {
        lock_store(true);
        settle_lock();
        return;
    }
    // A shared store is asked for news now and then; a change of role or access resets
    // the application's session, a plain new revision only shows in the status.
    if (team_.poll_due()) {
        bool changed = false;
        try {
            changed = team_.refresh();
        } catch (const std::exception&) {
        }
        publish();
        if (changed) notify_("workspace-changed");
    }
    try {
        auto guard = store_.files().lock();
        if (store_.refresh()) {
            publish();
            notify_("workspace-changed");
        }
        backup::run_due_backup(*this);
    } catch (const StoreError&) {
        lock_store(true);
        settle_lock();
    }
    compact_when_due();
    publish();
}

void Backend::compact_when_due() {
    // The journal is folded into a new whole file once it has grown, so that opening stays
    // quick: one tick takes a snapshot and starts the compaction beside the worker, a later
    // one, once it is done, switches over between requests. Writes meanwhile go on into
    // the journal. A failure (a full disk) changes nothing and is tried again later.
    if (!store_.unlocked() || (!store_.compaction_due() && !store_.compaction_ready())) return;
    if (store_.compaction_running() && !store_.compaction_ready()) return;
    try {
        auto guard = store_.files().lock();
        if (store_.refresh()) notify_("workspace-changed");
        if (store_.compaction_running()) store_.finish_compaction(store_.session_token());
        else if (store_.compaction_due()) store_.start_compaction(store_.session_token());
    } catch (const StoreError& e) {
        if (e.kind() == StoreErrorKind::KeyChanged || e.kind() == StoreErrorKind::Damaged) {
            lock_store(true);
            settle_lock();
        }
    }
}

std::chrono::system_clock::time_point Backend::now() const {
    return config_.wall_clock ? config_.wall_clock() : std::chrono::system_clock::now();
}

void Backend::set_backup_error(std::string text) {
    std::lock_guard<std::mutex> guard(view_mutex_);
    backup_error_ = std::move(text);
}

Json Backend::status() const {
    std::lock_guard<std::mutex> guard(view_mutex_);
    Json workspace = {
        {"exists", store_.exists()},
        {"unlocked", view_unlocked_},
        {"catalogRevision", !view_unlocked_         ? Json(nullptr)
                            : view_context_.empty() ? Json(view_revision_)
                                                    : Json(view_context_ + ":" + std::to_string(view_revision_))},
        {"directory", to_text(config_.data_dir.string())}};
    return Json{{"workspace", std::move(workspace)},
                {"broker", broker_.status_json()},
                {"backupError", to_text(backup_error_)},
                {"storeNotice", to_text(std::exchange(store_notice_, std::string()))},
                {"systemLock", Json{{"supported", system_lock_.supported},
                                    {"sessionConnected", system_lock_.session_connected},
                                    {"systemConnected", system_lock_.system_connected}}},
                {"today", to_text(local_today())}};
}

bool Backend::reports_unlocked() const {
    std::lock_guard<std::mutex> guard(view_mutex_);
    return view_unlocked_;
}

void Backend::set_system_lock(SystemLockState state) {
    std::lock_guard<std::mutex> guard(view_mutex_);
    system_lock_ = state;
}

}  // namespace trelvik::backend
