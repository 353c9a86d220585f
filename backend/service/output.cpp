#include "backend/service/output.hpp"

#include <cerrno>
#include <unistd.h>

namespace trelvik::backend {

void Output::write_locked(const JsonText& line) {
    std::size_t done = 0;
    while (!broken_ && done < line.size()) {
        ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            broken_ = true;  // the reader is gone; the remaining work still finishes
            break;
        }
        done += static_cast<std::size_t>(n);
    }
}

void Output::write_line(JsonText&& line) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        write_locked(line);
    }
    JsonText gone = std::move(line);  // released (and wiped by the heap) here, not by the caller
}

void Output::write_line_keeping_block(JsonText& line) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        write_locked(line);
    }
    secure::wipe_used(line);
}

void Output::write_line_from(const std::function<JsonText()>& build) {
    std::lock_guard<std::mutex> guard(mutex_);
    write_locked(build());
}

}  // namespace trelvik::backend
