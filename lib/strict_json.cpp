/*
 * Parses one JSON value from a byte span into a tree of Values by recursive descent and stops at
 * the first error. Numbers and strings without escapes are views into the input, so the input must
 * outlive the result; strings with escapes are decoded into a buffer of their own. Object members
 * keep their order and their duplicates, and the lookups at the top are where a duplicate name is
 * turned down.
 */
#include "lib/strict_json.hpp"

#include <cstring>

#include "lib/utf8.hpp"

namespace trelvik::json {

// Null means absent or present more than once, so a caller cannot pick up one of two conflicting
// members by accident.
const Value* Value::unique_member(std::string_view name) const noexcept {
  const Value* found = nullptr;
  for (const auto& m : members) {
    if (m.name != name) continue;
    if (found != nullptr) return nullptr;
    found = &m.value;
  }
  return found;
}

// Equal counts plus one match for each name leave no room for extra members: for the names a and
// b, the members a, a fail on a. The names passed in must differ from each other.
bool Value::has_exactly(std::initializer_list<std::string_view> names) const noexcept {
  if (kind != Kind::Object || members.size() != names.size()) return false;
  for (auto name : names) {
    if (unique_member(name) == nullptr) return false;
  }
  return true;
}

const char* error_text(Error error) noexcept {
  switch (error) {
    case Error::None: return "no error";
    case Error::Syntax: return "invalid JSON: syntax error";
    case Error::InvalidUtf8: return "invalid JSON: text is not valid UTF-8";
    case Error::TooDeep: return "invalid JSON: nested too deeply";
    case Error::TrailingData: return "invalid JSON: trailing characters after the value";
    case Error::Empty: return "invalid JSON: unexpected end of input";
  }
  return "invalid JSON";
}

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// True if some byte of w needs a closer look inside a string: a quote, a
// backslash, a control character or a non-ASCII byte.
inline bool needs_attention(std::uint64_t w) noexcept {
  // Subtracting 1 from a zero byte borrows and sets its high bit; ~x drops bytes whose high bit
  // was set before.
  auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  // The same trick with 0x20: 0x1F - 0x20 gives 0xFF and is flagged, 0x20 - 0x20 gives 0 and is
  // not. A borrow can also flag the byte above a match, which does no harm as the answer covers
  // the whole word.
  std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHighs;
  return ((w & kHighs) | below_space | has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\\'))) != 0;
}

void append_utf8(SecureBytes& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(std::uint8_t(cp));
  } else if (cp < 0x800) {
    out.push_back(std::uint8_t(0xC0 | (cp >> 6)));
    out.push_back(std::uint8_t(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(std::uint8_t(0xE0 | (cp >> 12)));
    out.push_back(std::uint8_t(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(std::uint8_t(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(std::uint8_t(0xF0 | (cp >> 18)));
    out.push_back(std::uint8_t(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(std::uint8_t(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(std::uint8_t(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

// The methods share pos_, which moves forward over the input, and return false once one has
// failed. A caller passes that false straight up to run(), which turns error_ into the result.
class Parser {
 public:
  Parser(std::span<const std::uint8_t> input, int max_depth) : in_(input), max_depth_(max_depth) {}

  ParseResult run() {
    ParseResult result;
    skip_space();
    if (pos_ >= in_.size()) {
      result.error = Error::Empty;
      return result;
    }
    if (!value(result.value, 0)) {
      result.error = error_ == Error::None ? Error::Syntax : error_;
      // Drops the partly built tree, so a failed result carries no values.
      result.value = Value{};
      return result;
    }
    skip_space();
    if (pos_ != in_.size()) {
      result.error = Error::TrailingData;
      result.value = Value{};
    }
    return result;
  }

 private:
  std::span<const std::uint8_t> in_;
  int max_depth_;
  std::size_t pos_ = 0;
  Error error_ = Error::None;

  bool fail(Error e) {
    // The first error wins: it is the one nearest the cause.
    if (error_ == Error::None) error_ = e;
    return false;
  }
  bool at_end() const { return pos_ >= in_.size(); }
  // Needs at_end() to be false; there is no bounds check here.
  std::uint8_t peek() const { return in_[pos_]; }

  void skip_space() {
    while (pos_ < in_.size()) {
      std::uint8_t c = in_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  bool literal(std::string_view word) {
    if (in_.size() - pos_ < word.size() || std::memcmp(in_.data() + pos_, word.data(), word.size()) != 0)
      return fail(at_end() ? Error::Empty : Error::Syntax);
    pos_ += word.size();
    return true;
  }

  // Chooses by the first byte and expects spaces to be skipped already. Only containers add to the
  // depth: with a max_depth of 1, [1] passes and [[1]] is too deep.
  bool value(Value& out, int depth) {
    if (at_end()) return fail(Error::Empty);
    switch (peek()) {
      case '{': return object(out, depth + 1);
      case '[': return array(out, depth + 1);
      case '"': out.kind = Kind::String; return string(out.text_, out.owned_);
      case 't': out.kind = Kind::Boolean; out.boolean = true; return literal("true");
      case 'f': out.kind = Kind::Boolean; out.boolean = false; return literal("false");
      case 'n': out.kind = Kind::Null; return literal("null");
      // Any other byte lands here too, and number() refuses it as a syntax error.
      default: return number(out);
    }
  }

  bool digits() {
    std::size_t start = pos_;
    while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
    return pos_ > start;
  }

  // Checks the grammar and keeps the text unconverted, so no digits are lost or overflow. A
  // leading zero ends the integer part: of 01 only the 0 is taken, and the caller then trips over
  // the 1.
  bool number(Value& out) {
    std::size_t start = pos_;
    if (!at_end() && peek() == '-') ++pos_;
    if (at_end()) return fail(Error::Empty);
    if (peek() == '0') {
      ++pos_;
    } else if (!digits()) {
      return fail(Error::Syntax);
    }
    if (!at_end() && peek() == '.') {
      ++pos_;
      // Input that stops after "1." is reported as ended early, "1.x" as a syntax error.
      if (!digits()) return fail(at_end() ? Error::Empty : Error::Syntax);
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (!digits()) return fail(at_end() ? Error::Empty : Error::Syntax);
    }
    out.kind = Kind::Number;
    out.text_ = std::string_view(reinterpret_cast<const char*>(in_.data() + start), pos_ - start);
    return true;
  }

  bool hex4(std::uint32_t& v) {
    if (in_.size() - pos_ < 4) return fail(Error::Empty);
    v = 0;
    for (int i = 0; i < 4; ++i) {
      std::uint8_t c = in_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else return fail(Error::Syntax);
    }
    return true;
  }

  // Reads a string at pos_ (on its opening quote).
  bool string(std::string_view& text, SecureBytes& owned) {
    // Works in two passes: the first finds the closing quote and checks the raw bytes, the second
    // runs only if a backslash was seen and decodes the escapes.
    ++pos_;
    std::size_t start = pos_;
    bool escaped = false;
    const std::uint8_t* data = in_.data();
    std::size_t n = in_.size();
    for (;;) {
      while (pos_ + 8 <= n) {
        std::uint64_t w;
        // memcpy, since pos_ may be at an address not aligned for a 64-bit load.
        std::memcpy(&w, data + pos_, 8);
        if (needs_attention(w)) break;
        pos_ += 8;
      }
      if (pos_ >= n) return fail(Error::Empty);
      std::uint8_t c = data[pos_];
      if (c == '"') break;
      if (c < 0x20) return fail(Error::Syntax);
      if (c == '\\') {
        escaped = true;
        // Steps over the escaped byte as well, so that \" does not end the string.
        pos_ += 2;  // the escape is checked when unescaping below
        if (pos_ > n) return fail(Error::Empty);
        continue;
      }
      if (c >= 0x80) {
        std::size_t len = utf8_sequence_length(in_.subspan(pos_));
        if (len == 0) return fail(Error::InvalidUtf8);
        pos_ += len;
        continue;
      }
      ++pos_;
    }
    std::size_t end = pos_;
    ++pos_;  // closing quote
    if (!escaped) {
      text = std::string_view(reinterpret_cast<const char*>(data + start), end - start);
      return true;
    }
    owned.clear();
    owned.reserve(end - start);
    // hex4 reads at pos_, so pos_ goes back to the start for decoding and is restored past the
    // closing quote afterwards.
    std::size_t saved = pos_;
    pos_ = start;
    while (pos_ < end) {
      std::uint8_t c = data[pos_];
      if (c != '\\') {
        owned.push_back(c);
        ++pos_;
        continue;
      }
      ++pos_;
      // Stays before the closing quote, because the first pass stepped over each backslash
      // together with its next byte.
      std::uint8_t e = data[pos_++];
      switch (e) {
        case '"': owned.push_back('"'); break;
        case '\\': owned.push_back('\\'); break;
        case '/': owned.push_back('/'); break;
        case 'b': owned.push_back('\b'); break;
        case 'f': owned.push_back('\f'); break;
        case 'n': owned.push_back('\n'); break;
        case 'r': owned.push_back('\r'); break;
        case 't': owned.push_back('\t'); break;
        case 'u': {
          std::uint32_t cp;
          if (!hex4(cp) || pos_ > end) return fail(Error::Syntax);
          // A low surrogate is valid only as the second half of a pair, which the branch below
          // consumes.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(Error::InvalidUtf8);
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low;
            if (end - pos_ < 6 || data[pos_] != '\\' || data[pos_ + 1] != 'u') return fail(Error::InvalidUtf8);
            pos_ += 2;
            if (!hex4(low)) return fail(Error::Syntax);
            if (low < 0xDC00 || low > 0xDFFF) return fail(Error::InvalidUtf8);
            // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(owned, cp);
          break;
        }
        default: return fail(Error::Syntax);
      }
    }
    pos_ = saved;
    // The view points into owned, which must not change while text is in use.
    text = std::string_view(reinterpret_cast<const char*>(owned.data()), owned.size());
    return true;
  }

  bool array(Value& out, int depth) {
    if (depth > max_depth_) return fail(Error::TooDeep);
    out.kind = Kind::Array;
    ++pos_;
    skip_space();
    // The empty array is handled before the loop, which demands a value each time round; so [1,]
    // fails when value() meets the bracket.
    if (!at_end() && peek() == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      skip_space();
      // The element is parsed in place. Nested calls grow only vectors inside it, so the reference
      // stays valid.
      out.items.emplace_back();
      if (!value(out.items.back(), depth)) return false;
      skip_space();
      if (at_end()) return fail(Error::Empty);
      if (peek() == ',') { ++pos_; continue; }
      if (peek() == ']') { ++pos_; return true; }
      return fail(Error::Syntax);
    }
  }

  bool object(Value& out, int depth) {
    if (depth > max_depth_) return fail(Error::TooDeep);
    out.kind = Kind::Object;
    ++pos_;
    skip_space();
    if (!at_end() && peek() == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      skip_space();
      if (at_end()) return fail(Error::Empty);
      // After a comma another name must follow, so a closing brace there is a syntax error.
      if (peek() != '"') return fail(Error::Syntax);
      std::string_view name;
      SecureBytes name_store;
      if (!string(name, name_store)) return false;
      skip_space();
      if (at_end()) return fail(Error::Empty);
      if (peek() != ':') return fail(Error::Syntax);
      ++pos_;
      skip_space();
      // The name is copied, because name_store ends with this round and a view into it would
      // dangle.
      out.members.push_back(Member{std::string(name), Value{}});
      if (!value(out.members.back().value, depth)) return false;
      skip_space();
      if (at_end()) return fail(Error::Empty);
      if (peek() == ',') { ++pos_; continue; }
      if (peek() == '}') { ++pos_; return true; }
      return fail(Error::Syntax);
    }
  }
};

// With a max_depth of 0 only values that are neither arrays nor objects are accepted; the limit
// also bounds the recursion.
ParseResult parse(std::span<const std::uint8_t> input, int max_depth) {
  return Parser(input, max_depth).run();
}

}  // namespace trelvik::json
