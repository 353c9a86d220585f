#pragma once
// Writes whole lines to a descriptor; replies and notifications come from several
// threads and must never interleave.
#include <mutex>

#include "backend/json.hpp"

namespace trelvik::backend {

class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}
  // Writes the line (LF included) and wipes it.
  void write_line(JsonText&& line);

 private:
  std::mutex mutex_;
  int fd_;
  bool broken_ = false;
};

}  // namespace trelvik::backend
