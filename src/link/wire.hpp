// The backend's wire: one compact JSON object a line over the backend's standard
// input and output, the two channels between the UI thread and a connection's
// I/O threads, and the bodies of the writer and reader threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/json.hpp"

#include "link/backend_link.hpp"
#include "lib/secure/secure_memory.hpp"
#include "lib/secure/wipe_json.hpp"
#include "lib/wire/methods.hpp"

namespace trelvik::wire {

// The line limit (kMaxLineBytes) and the deepest JSON value (kMaxDepth) come
// from the protocol's own header, which the backend reads too.
inline constexpr std::size_t kReadChunk = 8192;

inline constexpr const char* kRequestTooLarge =
    "Vorgang enthält zu viele Daten. Inhalt verkleinern und erneut speichern.";
inline constexpr const char* kRequestNotText = "Vorgang enthält ungültigen Text und wurde nicht gesendet.";
inline constexpr const char* kConnectionEnded = "Backend-Verbindung wurde beendet.";
inline constexpr const char* kUnknownError = "Unbekannter Backend-Fehler";
inline constexpr const char* kFatalEnded =
    "Backend wurde beendet. Bitte App neu starten; gespeicherte Daten bleiben erhalten.";
inline constexpr const char* kFatalTooLarge =
    "Backend-Antwort ist ungültig oder zu groß. Bitte App neu starten; gespeicherte Daten bleiben erhalten.";
inline constexpr const char* kFatalInvalid =
    "Backend-Antwort ist ungültig. Bitte App neu starten; gespeicherte Daten bleiben erhalten.";

// What the writer remembers of a request until its reply arrives.
struct PendingRequest {
    std::string method;
    std::string session_id;
    RequestRoute route;
};

// Wire id to pending request, shared by one connection's writer and reader.
class PendingTable {
public:
    void insert(std::uint64_t id, PendingRequest request);
    std::optional<PendingRequest> take(std::uint64_t id);
    // The method of a request still waiting for its reply.
    std::optional<std::string> method_of(std::uint64_t id);
    std::mutex& mutex() { return mutex_; }
    // Caller holds mutex().
    std::optional<PendingRequest> take_locked(std::uint64_t id);

private:
    std::mutex mutex_;
    std::map<std::uint64_t, PendingRequest> entries_;
};

// UI thread to writer. Once closed, sends are dropped silently.
class RequestChannel {
public:
    // False when the channel is closed (the request is dropped).
    bool send(BackendRequest request);
    // Blocks until a request arrives; nothing once the channel is closed.
    std::optional<BackendRequest> receive();
    void close();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<BackendRequest> queue_;
    bool closed_ = false;
};

// Writer and reader to the UI thread. Posting never blocks; after the receiving
// side is gone posts are discarded and no repaint is asked for.
class EventChannel {
public:
    explicit EventChannel(std::function<void()> repaint) : repaint_(std::move(repaint)) {}
    // Posts the event and asks for a repaint, both while the receiver exists.
    void post(BackendEvent event);
    std::vector<BackendEvent> drain();
    // The receiver is released: discard what is queued and every later post.
    void detach();

private:
    std::mutex mutex_;
    std::vector<BackendEvent> queue_;
    std::function<void()> repaint_;
    bool detached_ = false;
};

// ---- pure parts of the format ----

// The "sessionId" member of object args when it is a text, else empty.
std::string session_id_of(const trelvik::Json& args);

// {"args":…,"id":…,"method":…} compactly, keys sorted, without the LF. Throws
// trelvik::Json::type_error when a text in args is not valid UTF-8.
secure::SecretString request_line(std::uint64_t id, const std::string& method, const trelvik::Json& args);

// One JSON value; only spaces, tabs, CR and LF around it; at most kMaxDepth deep.
std::optional<trelvik::Json> parse_line(std::string_view line);
// The parser may read this many bytes past the end of a line.
inline constexpr std::size_t kLinePadding = 64;
// The same, without a copy, for a line followed by kLinePadding readable bytes.
std::optional<trelvik::Json> parse_padded_line(std::string_view line);

// The records of a reply's result: those of texts handed back that reappear byte for
// byte are not parsed (taken over from their tree, or left to fill), and where the new
// tree's records lie is noted.
struct RecordReuse {
    // In: texts handed back, or null. With their tree (not null), that is used only while
    // the texts still describe it, and each record taken over leaves a null in its place;
    // with texts alone, a record found there is a null in the new tree until it is filled
    // (fill_taken_records).
    StateHandback* previous = nullptr;
    // Out, unless null: where the new tree's records lie in the line (offsets from its
    // start; `line` itself is left to the caller). Empty when the line was read otherwise.
    RecordTexts* texts = nullptr;
    // Out: how many records were found in `previous` (taken over or left to fill).
    std::size_t reused = 0;
};
std::optional<trelvik::Json> parse_padded_line(std::string_view line, RecordReuse& reuse);

// Fills the records of `result` that its reader found in other texts and left as nulls:
// from `before` (their nodes are moved out of it) when `before_texts` are those texts and
// still describe it, else from their own text in `texts`. Afterwards `texts` describe
// the whole of `result`. False when a record could not be read (it stays null).
bool fill_taken_records(trelvik::Json& result, RecordTexts& texts, trelvik::Json* before,
                        const RecordTexts* before_texts);

// Where the App hands texts (and perhaps their tree) back to the reader. Holds one at most.
class HandbackSlot {
public:
    // Leaves `handback` in the slot and gives back what the slot held before. One without
    // texts is not kept: the slot is emptied, its line block released too.
    void exchange(StateHandback& handback);
    std::optional<StateHandback> take();
    // Returns a tree taken but not used, unless a newer one came meanwhile (then false,
    // and the caller releases it).
    bool put_back(StateHandback& handback);

    // The block of a long line no longer needed, kept for the reader to read the next long
    // line into: fresh memory costs a fault for every page it is first written to. Keeps
    // the larger of two and leaves the other in `block`, for the caller to release.
    void keep_line_block(secure::SecretString& block);
    secure::SecretString take_line_block();

private:
    std::mutex mutex_;
    std::optional<StateHandback> held_;
    secure::SecretString line_block_;
};

// What one well-formed line from the backend means.
struct ReplyLine {
    bool is_notification = false;
    std::string notification;  // "locked" or "workspace-changed"
    std::uint64_t id = 0;      // 0 when missing or not a non-negative integer
    bool ok = false;
    trelvik::Json result;  // when ok
    std::string error;     // when !ok
};
ReplyLine interpret_line(trelvik::Json value);

// ---- the threads ----

// Body of the writer thread: numbers requests from 1, records them, writes one
// line each to `fd`; closes `fd` at its end. A request whose line would exceed
// `max_line_bytes` (its LF included) fails alone; the programs pass kMaxLineBytes.
void run_request_writer(std::shared_ptr<RequestChannel> requests, int fd, std::shared_ptr<EventChannel> events,
                        std::shared_ptr<PendingTable> pending, std::size_t max_line_bytes);

// Body of the reader thread: reads lines from `fd` until it ends or breaks,
// posting one event per reply or notification and one "fatal" at the end;
// closes `fd` at its end. `prepare` (may be empty) runs on each successful reply
// of a waiting request before it is posted, outside both locks. A line longer than
// `max_line_bytes` (its LF included) ends the stream; the programs pass kMaxLineBytes.
// A reply whose result has lists of records takes the tree in `handbacks` (may be null)
// for its unchanged records and carries its own texts in the event.
void run_response_reader(int fd, std::shared_ptr<EventChannel> events, std::shared_ptr<PendingTable> pending,
                         ReplyPreparer prepare, std::size_t max_line_bytes,
                         std::shared_ptr<HandbackSlot> handbacks = nullptr);

}  // namespace trelvik::wire
