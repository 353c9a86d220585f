#pragma once
// What a method handler works with: the document, the write stamp of its request,
// and the record keys it changed. A handler validates first and changes after; the
// dispatcher commits the change, or returns the document to the state on disk when
// the handler refused the request halfway.
#include <optional>
#include <string>
#include <vector>

#include "backend/json.hpp"
#include "backend/store/write_stamp.hpp"

namespace trelvik::backend {

class Backend;

class MethodContext {
 public:
  MethodContext(Backend& backend, std::optional<WriteStamp> stamp) : backend_(backend), stamp_(stamp) {}

  Backend& backend() noexcept { return backend_; }
  const Json& doc() const;
  // The document for changing; marks the request as a change to commit.
  Json& change();
  // Records a changed record (and marks the change).
  void touch(std::string record_key);
  // Refuses the request when the record changed after the form's base revision.
  void check_fresh(const std::string& record_key) const;

  // A result that is already JSON text (the whole state); it replaces the handler's value.
  void set_result_text(JsonText text) { result_text_ = std::move(text); }
  const std::optional<JsonText>& result_text() const noexcept { return result_text_; }

  bool dirty() const noexcept { return dirty_; }
  const std::vector<std::string>& touched() const noexcept { return touched_; }
  std::string today() const;

 private:
  Backend& backend_;
  std::optional<WriteStamp> stamp_;
  bool dirty_ = false;
  std::vector<std::string> touched_;
  std::optional<JsonText> result_text_;
};

}  // namespace trelvik::backend
