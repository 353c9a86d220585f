#include "link/wire.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "lib/json/utf8.hpp"
#include "lib/secure/secure_memory.hpp"
#include "lib/secure/wipe_json.hpp"
#include "lib/secure/wiping_heap.hpp"
#include "lib/wire/methods.hpp"

namespace trelvik::wire {
namespace {

using json = trelvik::Json;

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Lines shorter than this are copied into the texts kept with their tree; a longer
// line's block goes with the tree.
constexpr std::size_t kKeepLineCopied = 1 << 16;

// What the last line left behind, released once its event is on its way: the rest of a
// tree handed back with its texts (this thread wipes what it releases), and the text of
// the line before, whose block reads the next line.
void release_after_post(std::optional<StateHandback>& previous, secure::SecretString& line) {
    previous.reset();
    secure::wipe_used(line);
}

// A kept block for a line that grows long, when it holds `wanted` bytes: what the line
// holds so far moves into it, after the block's old bytes are wiped.
void take_line_block(HandbackSlot& slot, secure::SecretString& line, std::size_t wanted) {
    secure::SecretString block = slot.take_line_block();
    if (block.capacity() < wanted) {
        slot.keep_line_block(block);
        secure::wipe_used(block);
        return;
    }
    secure::wipe_used(block);
    block.assign(line);
    secure::wipe_used(line);
    line = std::move(block);
}

BackendEvent fatal_event(const char* text) {
    BackendEvent event;
    event.method = "fatal";
    event.ok = false;
    event.error = text;
    return event;
}

}  // namespace

// ---- HandbackSlot ----

void HandbackSlot::exchange(StateHandback& handback) {
    std::lock_guard lock(mutex_);
    if (!handback.texts) {
        // Nothing to reuse (a lock, another store): the slot is emptied, and the block of
        // an old line it kept is released, its bytes wiped.
        if (held_) handback = std::move(*std::exchange(held_, std::nullopt));
        secure::SecretString block = std::exchange(line_block_, secure::SecretString{});
        return;
    }
    if (held_) {
        std::swap(*held_, handback);
    } else {
        held_ = std::move(handback);
        handback = StateHandback{};
    }
}

bool HandbackSlot::put_back(StateHandback& handback) {
    std::lock_guard lock(mutex_);
    if (held_) return false;
    held_ = std::move(handback);
    return true;
}

void HandbackSlot::keep_line_block(secure::SecretString& block) {
    std::lock_guard lock(mutex_);
    if (block.capacity() > line_block_.capacity()) std::swap(block, line_block_);
}

secure::SecretString HandbackSlot::take_line_block() {
    std::lock_guard lock(mutex_);
    return std::exchange(line_block_, secure::SecretString{});
}

std::optional<StateHandback> HandbackSlot::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(held_, std::nullopt);
}

// ---- PendingTable ----

void PendingTable::insert(std::uint64_t id, PendingRequest request) {
    std::lock_guard lock(mutex_);
    entries_[id] = std::move(request);
}

std::optional<PendingRequest> PendingTable::take(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    return take_locked(id);
}

std::optional<std::string> PendingTable::method_of(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    return it->second.method;
}

std::optional<PendingRequest> PendingTable::take_locked(std::uint64_t id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    auto out = std::move(it->second);
    entries_.erase(it);
    return out;
}

// ---- RequestChannel ----

bool RequestChannel::send(BackendRequest request) {
    {
        std::lock_guard lock(mutex_);
        if (!closed_) {
            queue_.push_back(std::move(request));
            ready_.notify_one();
            return true;
        }
    }
    secure::wipe_json(request.args);
    return false;
}

std::optional<BackendRequest> RequestChannel::receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    if (closed_) return std::nullopt;
    auto request = std::move(queue_.front());
    queue_.pop_front();
    return request;
}

void RequestChannel::close() {
    std::deque<BackendRequest> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(queue_);
        ready_.notify_all();
    }
    for (auto& request : dropped) secure::wipe_json(request.args);
}

// ---- EventChannel ----

void EventChannel::post(BackendEvent event) {
    std::lock_guard lock(mutex_);
    if (detached_) {
        secure::wipe_json(event.result);
        return;
    }
    queue_.push_back(std::move(event));
    // Under the lock, so that no repaint is asked for once the receiver (and
    // with it, possibly, the window) is gone.
    if (repaint_) repaint_();
}

std::vector<BackendEvent> EventChannel::drain() {
    std::lock_guard lock(mutex_);
    std::vector<BackendEvent> out;
    out.swap(queue_);
    return out;
}

void EventChannel::detach() {
    std::vector<BackendEvent> dropped;
    {
        std::lock_guard lock(mutex_);
        detached_ = true;
        dropped.swap(queue_);
    }
    for (auto& event : dropped) secure::wipe_json(event.result);
}

// ---- format ----

std::string session_id_of(const json& args) {
    if (!args.is_object()) return {};
    auto it = args.find("sessionId");
    if (it == args.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

secure::SecretString request_line(std::uint64_t id, const std::string& method, const json& args) {
    // Serialized straight into a buffer that wipes what it gives back while it
    // grows: the args may hold a secret.
    secure::SecretString out = "{\"args\":";
    // On the heap, whose release wipes it: the serializer keeps the last chunk of
    // each escaped text in a buffer of its own.
    auto serializer = std::make_unique<nlohmann::detail::serializer<json>>(
        std::make_shared<nlohmann::detail::output_string_adapter<char, secure::SecretString>>(out), ' ');
    serializer->dump(args, false, false, 0);
    out += ",\"id\":";
    out += std::to_string(id);
    out += ",\"method\":";
    serializer->dump(json(method), false, false, 0);
    out += '}';
    return out;
}

ReplyLine interpret_line(json value) {
    ReplyLine out;
    if (value.is_object()) {
        auto note = value.find("notification");
        if (note != value.end() && note->is_string()) {
            const auto& name = note->get_ref<const std::string&>();
            if (is_notification_name(name)) {
                out.is_notification = true;
                out.notification = name;
                secure::wipe_json(value);
                return out;
            }
        }
        auto id = value.find("id");
        if (id != value.end()) {
            if (id->is_number_unsigned()) {
                out.id = id->get<std::uint64_t>();
            } else if (id->is_number_integer() && id->get<std::int64_t>() >= 0) {
                out.id = static_cast<std::uint64_t>(id->get<std::int64_t>());
            }
        }
        auto ok = value.find("ok");
        out.ok = ok != value.end() && ok->is_boolean() && ok->get<bool>();
        if (out.ok) {
            auto result = value.find("result");
            if (result != value.end()) out.result = std::move(*result);
        } else {
            auto error = value.find("error");
            if (error != value.end() && error->is_string()) {
                out.error = std::move(error->get_ref<std::string&>());
            } else {
                out.error = kUnknownError;
            }
        }
    }
    secure::wipe_json(value);
    return out;
}

// ---- writer ----

void run_request_writer(std::shared_ptr<RequestChannel> requests, int fd, std::shared_ptr<EventChannel> events,
                        std::shared_ptr<PendingTable> pending, std::size_t max_line_bytes) {
    wipe_heap_releases_on_this_thread();
    std::uint64_t next_id = 0;
    while (auto request = requests->receive()) {
        const std::uint64_t id = ++next_id;
        pending->insert(id, PendingRequest{request->method, session_id_of(request->args), request->route});

        const char* failure = nullptr;
        bool fatal = false;
        secure::SecretString text;
        try {
            text = request_line(id, request->method, request->args);
        } catch (const trelvik::Json::exception&) {
            failure = kRequestNotText;
        }
        if (failure == nullptr) {
            if (text.size() + 1 > max_line_bytes) {
                failure = kRequestTooLarge;
            } else if (!write_all(fd, text.data(), text.size()) || !write_all(fd, "\n", 1)) {
                failure = kConnectionEnded;
                fatal = true;
            }
        }
        secure::wipe(text);
        secure::wipe_json(request->args);

        if (failure != nullptr) {
            // Closed before the failure is posted: whoever has seen it knows that
            // later requests are dropped.
            if (fatal) requests->close();
            pending->take(id);
            BackendEvent event;
            event.route = request->route;
            event.method = request->method;
            event.ok = false;
            event.error = failure;
            events->post(std::move(event));
            if (fatal) break;
        }
    }
    // Ends the channel for the UI side too: later sends are dropped.
    requests->close();
    ::close(fd);
}

// ---- reader ----

void run_response_reader(int fd, std::shared_ptr<EventChannel> events, std::shared_ptr<PendingTable> pending,
                         ReplyPreparer prepare, std::size_t max_line_bytes, std::shared_ptr<HandbackSlot> handbacks) {
    wipe_heap_releases_on_this_thread();
    std::vector<char> chunk(kReadChunk);
    std::size_t chunk_begin = 0, chunk_end = 0;
    secure::SecretString line;
    std::size_t last_long_line = 0;
    const char* fatal = nullptr;

    while (fatal == nullptr) {
        // 1. One line: up to and including the first LF.
        bool have_line = false;
        bool ended = false;
        while (!have_line) {
            if (chunk_begin == chunk_end) {
                const ssize_t n = ::read(fd, chunk.data(), chunk.size());
                if (n < 0) {
                    if (errno == EINTR) continue;
                    fatal = kFatalTooLarge;
                    break;
                }
                if (n == 0) {
                    ended = true;
                    break;
                }
                chunk_begin = 0;
                chunk_end = static_cast<std::size_t>(n);
            }
            const char* start = chunk.data() + chunk_begin;
            const std::size_t available = chunk_end - chunk_begin;
            const void* lf = std::memchr(start, '\n', available);
            const std::size_t take =
                lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1 : available;
            if (line.size() + take > max_line_bytes) {
                fatal = kFatalTooLarge;
                break;
            }
            // The parser reads a little past the line's end: room for it is kept
            // while the line grows, so that the line is never copied for it. A long line
            // leaves its block with its texts; the next one as long is given room for the
            // last one's length at once rather than grown to it step by step.
            if (line.capacity() < line.size() + take + kLinePadding) {
                std::size_t room = std::max(line.capacity() * 2, line.size() + take + kLinePadding);
                if (line.size() + take >= kKeepLineCopied) {
                    // A state is about as long as the one before: a block that holds that
                    // one with a little to spare is taken.
                    const std::size_t wanted =
                        std::max(line.size() + take, last_long_line + last_long_line / 64) + kLinePadding;
                    if (handbacks) take_line_block(*handbacks, line, wanted);
                    room = std::max(room, last_long_line + last_long_line / 8);
                }
                if (line.capacity() < room) line.reserve(room);
            }
            line.append(start, take);
            chunk_begin += take;
            have_line = lf != nullptr;
        }
        if (fatal != nullptr) break;
        if (ended) {
            if (line.empty()) {
                fatal = kFatalEnded;
                break;
            }
            // The last line without its LF still counts; the next read ends the stream.
        }

        // 2. UTF-8 over the whole line; 3. one JSON value. Both readers refuse what is
        // not UTF-8, so a parsed line has passed both; only a refused line is checked
        // for UTF-8 on its own, to tell which of the two it failed.
        const std::string_view view(line.data(), line.size());
        std::optional<StateHandback> previous;
        if (handbacks) previous = handbacks->take();
        auto texts = std::make_shared<RecordTexts>();
        RecordReuse reuse{previous ? &*previous : nullptr, texts.get()};
        auto value = parse_padded_line(view, reuse);
        if (!value) fatal = trelvik::json::is_valid_utf8(view) ? kFatalInvalid : kFatalTooLarge;
        // What the next line may reuse: the texts stay with the tree, a long line's block
        // with them. No block of that size waits here for the next line meanwhile.
        if (value && !texts->lists.empty()) {
            if (line.size() < kKeepLineCopied) {
                texts->line.reserve(line.size() + kLinePadding);
                texts->line.assign(line);
                secure::wipe_used(line);
            } else {
                last_long_line = line.size();
                texts->line = std::move(line);
                line = secure::SecretString{};
            }
        } else {
            texts.reset();
            secure::wipe_used(line);
        }
        // Texts alone serve every line until newer ones come; a tree that gave nothing
        // waits for the next line, unless a newer one came.
        const bool texts_alone = previous && previous->tree.is_null();
        if (previous && (texts_alone || (reuse.reused == 0 && reuse.previous != nullptr)) &&
            handbacks->put_back(*previous))
            previous.reset();
        if (fatal != nullptr) break;
        auto reply = interpret_line(std::move(*value));
        if (reply.is_notification) {
            BackendEvent event;
            event.method = reply.notification;
            event.ok = true;
            events->post(std::move(event));
            release_after_post(previous, line);
            continue;
        }
        // 4. Preparation, which may take a while: neither the table nor the event
        // channel is locked meanwhile. A reply whose request has gone by the time
        // it is matched is dropped with what was built.
        std::any prepared;
        if (prepare && reply.ok) {
            if (auto method = pending->method_of(reply.id)) {
                ReplyOrigin origin{texts.get()};
                try {
                    prepared = prepare(*method, reply.result, origin);
                } catch (const std::exception&) {
                    prepared.reset();  // the UI thread builds it as it would without the hook
                }
            }
        }
        // 5. Match the reply; the table stays locked until its event is posted.
        std::unique_lock lock(pending->mutex());
        auto entry = pending->take_locked(reply.id);
        if (!entry) {
            lock.unlock();
            secure::wipe_json(reply.result);
            secure::wipe(reply.error);
            release_after_post(previous, line);
            continue;
        }
        BackendEvent event;
        event.route = entry->route;
        event.method = std::move(entry->method);
        event.session_id = std::move(entry->session_id);
        event.ok = reply.ok;
        event.result = std::move(reply.result);
        event.error = std::move(reply.error);
        event.prepared = std::move(prepared);
        if (reply.ok) event.texts = std::move(texts);
        events->post(std::move(event));
        lock.unlock();
        release_after_post(previous, line);
    }

    secure::wipe(line);
    secure::wipe(chunk);
    events->post(fatal_event(fatal));
    ::close(fd);
}

}  // namespace trelvik::wire
