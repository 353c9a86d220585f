#include "backend/service/output.hpp"

#include <cerrno>
#include <unistd.h>

namespace trelvik::backend {

void Output::write_line(JsonText&& line) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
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
  JsonText gone = std::move(line);  // released (and wiped by the heap) here, not by the caller
}

}  // namespace trelvik::backend
