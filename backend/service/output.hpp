#pragma once
// Writes whole lines to a descriptor; replies and notifications come from several
// threads and must never interleave.
#include <functional>
#include <mutex>

#include "backend/json.hpp"

namespace trelvik::backend {

class Output {
public:
    explicit Output(int fd) : fd_(fd) {}
    // Writes the line (LF included) and wipes it.
    void write_line(JsonText&& line);
    // Writes the line and wipes its text, leaving its block to the caller for reuse.
    void write_line_keeping_block(JsonText& line);
    // Builds the line while holding the output, so that what it reports cannot be
    // overtaken by a line written after it was built: a "status" computed before an
    // unlock finished always reaches the application before the unlock's reply.
    void write_line_from(const std::function<JsonText()>& build);

private:
    void write_locked(const JsonText& line);

    std::mutex mutex_;
    int fd_;
    bool broken_ = false;
};

}  // namespace trelvik::backend
