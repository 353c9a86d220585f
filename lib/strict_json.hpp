#pragma once
// A small, strict JSON reader for requests of a fixed shape. It keeps every member
// of an object in order, repeated ones included, so that the caller can refuse
// repeats and unknown names; it refuses anything after the value but white space.
// String values that need no unescaping point into the input, which must outlive
// the parsed value; the others live in wiped storage. No error ever quotes input.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/secure_memory.hpp"

namespace trelvik::json {

enum class Kind { Null, Boolean, Number, String, Array, Object };

struct Member;

class Value {
 public:
  Value() = default;
  Value(Value&&) noexcept = default;
  Value& operator=(Value&&) noexcept = default;
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;

  Kind kind = Kind::Null;
  bool boolean = false;
  std::vector<Value> items;     // Array
  std::vector<Member> members;  // Object, in input order

  // String: its decoded bytes (UTF-8); Number: its literal.
  std::string_view text() const noexcept { return text_; }
  bool is_string() const noexcept { return kind == Kind::String; }

  // Object members by name: the value if the name occurs exactly once, else null.
  const Value* unique_member(std::string_view name) const noexcept;
  // True if the object has exactly these names, each once, and no other.
  bool has_exactly(std::initializer_list<std::string_view> names) const noexcept;

 private:
  friend class Parser;
  std::string_view text_;
  SecureBytes owned_;  // backing store of text_ when the text had escapes
};

struct Member {
  std::string name;
  Value value;
};

enum class Error { None, Syntax, InvalidUtf8, TooDeep, TrailingData, Empty };

// Fixed English text for an error; never contains input.
const char* error_text(Error error) noexcept;

struct ParseResult {
  Value value;
  Error error = Error::None;
  bool ok() const noexcept { return error == Error::None; }
};

// max_depth counts nested arrays and objects; the tools' requests need two.
ParseResult parse(std::span<const std::uint8_t> input, int max_depth = 32);

}  // namespace trelvik::json
