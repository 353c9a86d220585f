/*
 * Builds each answer as a full line carrying the request's id and passes it through send(), where
 * the first one clears owed_ and later ones are discarded.
 */
#include "backend/service/deferred_reply.hpp"

#include "backend/protocol/wire.hpp"

namespace trelvik::backend {

namespace {
constexpr std::string_view kDroppedText =
    "Interner Fehler im Backend: der Vorgang wurde ohne Ergebnis beendet. Bitte erneut versuchen.";
}

DeferredReply::DeferredReply(DeferredReply&& other) noexcept
    : id_(std::move(other.id_)), sink_(std::move(other.sink_)), owed_(other.owed_) {
    // Moving a bool leaves it set, so without this the source would still owe a reply.
    other.owed_ = false;
}

DeferredReply& DeferredReply::operator=(DeferredReply&& other) noexcept {
    if (this != &other) {
        // Answers the old request before its id and sink are overwritten.
        if (owed_) error(kDroppedText);
        id_ = std::move(other.id_);
        sink_ = std::move(other.sink_);
        owed_ = other.owed_;
        other.owed_ = false;
    }
    return *this;
}

DeferredReply::~DeferredReply() {
    try {
        if (owed_) error(kDroppedText);
    } catch (...) {
    }
}

void DeferredReply::send(JsonText&& line) {
    if (!owed_) return;
    // Cleared first, so a throwing sink cannot cause a second send from the destructor.
    owed_ = false;
    if (sink_) sink_(std::move(line));
}

void DeferredReply::ok(const Json& result) { send(reply_ok_line(id_, result)); }
void DeferredReply::ok_raw(const JsonText& result_text) { send(reply_ok_line_raw(id_, result_text)); }
void DeferredReply::error(std::string_view text) { send(reply_error_line(id_, text)); }

}  // namespace trelvik::backend
