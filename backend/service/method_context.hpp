#pragma once
// What a method handler works with: the document, the write stamp of its request,
// and the record keys it changed. A handler validates first and changes after; the
// dispatcher commits the change, or returns the document to the state on disk when
// the handler refused the request halfway.
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "backend/json.hpp"
#include "backend/service/deferred_reply.hpp"
#include "backend/store/document_writer.hpp"
#include "backend/store/record_cache.hpp"
#include "backend/store/write_stamp.hpp"

namespace trelvik::backend {

class Backend;

// The named writes on one document (DocumentWriter), and what they changed so far: the
// store writes those records and nothing else, and the journal carries them.
class DocumentWrites {
public:
    const Json& doc() const { return document(); }
    // The record of a list of the document ("servers") by id; nullptr when there is none.
    const Json* find(std::string_view list, const Json& id) const { return writer().find(list, id); }
    // One record of a list ("servers") for changing in place. MethodError when it is gone.
    Json& change_record(std::string_view list, const Json& id);
    std::vector<Json*> change_where(std::string_view list, const std::function<bool(const Json&)>& pick);
    void add(std::string_view list, Json record) { changed().add(list, std::move(record)); }
    void put(std::string_view map, const JsonText& name, Json value) { changed().put(map, name, std::move(value)); }
    void drop(std::string_view list, const Json& id) { changed().drop(list, id); }
    void drop(std::string_view map, const JsonText& name) { changed().drop(map, name); }
    void replace_section(std::string_view name, Json value) { changed().replace_section(name, std::move(value)); }
    using WholeRewrite = DocumentWriter::WholeRewrite;
    Json& rewrite_whole(WholeRewrite reason) { return changed().rewrite_whole(reason); }

    bool dirty() const noexcept { return dirty_; }
    const DocChange& change() const noexcept { return change_; }

private:
    friend class MethodContext;
    // `local`: the local store's document, whichever store is open; else the open one.
    DocumentWrites(Backend& backend, bool local) : backend_(backend), local_(local) {}
    const Json& document() const;
    DocumentWriter writer() const;
    // The writer for a call that changes the document.
    DocumentWriter changed() {
        dirty_ = true;
        return writer();
    }
    void forget() {
        dirty_ = false;
        change_ = {};
    }

    Backend& backend_;
    bool local_;
    bool dirty_ = false;
    // Named by the writer's calls; a read names nothing.
    mutable DocChange change_;
};

class MethodContext {
public:
    MethodContext(Backend& backend, std::optional<WriteStamp> stamp, std::stop_token stop = {},
                  Json request_id = nullptr)
        : backend_(backend),
          stamp_(stamp),
          stop_(std::move(stop)),
          open_(backend, false),
          local_(backend, true),
          request_id_(std::move(request_id)) {}
    ~MethodContext() { finish(false); }
    MethodContext(const MethodContext&) = delete;
    MethodContext& operator=(const MethodContext&) = delete;

    Backend& backend() noexcept { return backend_; }
    // The open store's document and its named writes (DocumentWrites).
    const Json& doc() const { return open_.doc(); }
    const Json* find(std::string_view list, const Json& id) const { return open_.find(list, id); }
    Json& change_record(std::string_view list, const Json& id) { return open_.change_record(list, id); }
    std::vector<Json*> change_where(std::string_view list, const std::function<bool(const Json&)>& pick) {
        return open_.change_where(list, pick);
    }
    void add(std::string_view list, Json record) { open_.add(list, std::move(record)); }
    void put(std::string_view map, const JsonText& name, Json value) { open_.put(map, name, std::move(value)); }
    void drop(std::string_view list, const Json& id) { open_.drop(list, id); }
    void drop(std::string_view map, const JsonText& name) { open_.drop(map, name); }
    void replace_section(std::string_view name, Json value) { open_.replace_section(name, std::move(value)); }
    using WholeRewrite = DocumentWrites::WholeRewrite;
    Json& rewrite_whole(WholeRewrite reason) { return open_.rewrite_whole(reason); }
    const DocChange& doc_change() const noexcept { return open_.change(); }

    // The local store, where the team profiles live, whichever store is open: its named
    // writes, which commit_local() writes to disk. While no shared store is open, they are
    // the open store's.
    DocumentWrites& local_store();
    // Writes the local store's change so far, before a step outside the store (a call to
    // the team service) that must find it on disk.
    void commit_local();
    bool local_dirty() const noexcept { return local_.dirty(); }
    const DocChange& local_change() const noexcept { return local_.change(); }

    // Records a changed record (and marks the change).
    void touch(std::string record_key);
    // Refuses the request when the record changed after the form's base revision.
    void check_fresh(const std::string& record_key) const;

    // A result that is already JSON text (the whole state); it replaces the handler's value.
    void set_result_text(JsonText text) { result_text_ = std::move(text); }
    const std::optional<JsonText>& result_text() const noexcept { return result_text_; }
    // The whole state of the store as the result, written straight after the reply's
    // head, so that the reply line is the only text of the state.
    void set_result_state();
    std::optional<JsonText>& result_line() noexcept { return result_line_; }

    // Stops when the store is locked while the method runs (see backend.hpp): long
    // loops poll it, and nothing the method does after that is kept.
    const std::stop_token& stop_token() const noexcept { return stop_; }
    // Throws the locked error once the store was locked; call it between long steps and
    // before any effect outside the store.
    void throw_if_stopped() const;
    // For a method whose own work ends the session (a restore locks the store it
    // replaced): its outcome stands although its stop token stopped.
    void ends_session() noexcept { ends_session_ = true; }
    bool stopped_from_outside() const noexcept { return stop_.stop_requested() && !ends_session_; }

    // For work that ends on another thread: the request is answered through the returned
    // reply, and the dispatcher writes nothing, even after a lock (the work sees the lock
    // and answers itself). Call it last, once nothing can fail.
    DeferredReply defer();
    bool deferred() const noexcept { return deferred_; }

    // Runs once, when the request ends: committed is true once its change is on disk (or
    // it changed nothing), false when it failed, was stopped or its change rolled back.
    void on_finish(std::function<void(bool committed)> fn) { finish_ = std::move(fn); }
    void finish(bool committed) noexcept {
        try {
            if (auto fn = std::exchange(finish_, nullptr)) fn(committed);
        } catch (...) {
        }
    }

    bool dirty() const noexcept { return dirty_ || open_.dirty(); }
    const std::vector<std::string>& touched() const noexcept { return touched_; }
    std::string today() const;

private:
    Backend& backend_;
    std::optional<WriteStamp> stamp_;
    std::stop_token stop_;
    bool dirty_ = false;  // record revisions touched
    DocumentWrites open_;
    DocumentWrites local_;  // only while a shared store is open
    bool ends_session_ = false;
    std::vector<std::string> touched_;
    std::optional<JsonText> result_text_;
    std::optional<JsonText> result_line_;  // the reply line up to the end of its result
    Json request_id_;
    bool deferred_ = false;
    std::function<void(bool)> finish_;
};

}  // namespace trelvik::backend
