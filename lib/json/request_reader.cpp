/*
 * Parses one JSON request in a single forward pass, filling one value slot per declared member
 * instead of building a tree. The parsing steps share a position and the first error: a step moves
 * the position past what it accepts, or records a reason and returns false, which ends the parse.
 * Objects match members by name and are checked for completeness afterwards, while arrays read
 * them in declared order. Strings are scanned in blocks for the next byte that needs attention. A
 * Request is handed out only after the end of input was seen.
 */
#include "lib/json/request_reader.hpp"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <limits>
#include <stdexcept>

#include "lib/cpu/wide_steps.hpp"
#include "lib/json/utf8.hpp"

namespace trelvik::json {
namespace {

#if defined(__x86_64__)
// Thirty-two bytes a step where the processor has them; the same test as below.
__attribute__((target("avx2"))) std::size_t plain_run_end_wide(const unsigned char* p, std::size_t at,
                                                               std::size_t size) {
    const __m256i quote = _mm256_set1_epi8('"'), backslash = _mm256_set1_epi8('\\'), space = _mm256_set1_epi8(0x20);
    while (size - at >= 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
        __m256i special = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, quote), _mm256_cmpeq_epi8(v, backslash)),
                                          _mm256_cmpgt_epi8(space, v));
        auto mask = static_cast<unsigned>(_mm256_movemask_epi8(special));
        // Bit i of the mask stands for byte i of the block, so the lowest set bit is the first
        // special byte: a mask of 0x10 gives at + 4.
        if (mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(mask));
        at += 32;
    }
    // Fewer than 32 bytes are left here and they have not been looked at; the caller scans them.
    return at;
}
#endif

}  // namespace

// members_ and values_ run in parallel, so the index of a name in one is the index of its value in
// the other. The kind is compared before the value is returned, so that a mismatch throws instead
// of yielding the empty default of an unfilled field.
const Value& Request::find(std::string_view name, Kind kind) const {
    for (std::size_t i = 0; i < members_.size(); ++i) {
        if (members_[i].name == name) {
            if (members_[i].kind != kind) throw std::logic_error("request member read as another kind");
            return values_[i];
        }
    }
    throw std::logic_error("request member not declared");
}

const std::string& Request::text(std::string_view name) const { return find(name, Kind::text).text; }
const secure::SecureString& Request::secret(std::string_view name) const { return find(name, Kind::secret).secret; }
secure::SecureString& Request::secret(std::string_view name) {
    // The cast is sound because this overload runs on a non-const Request, whose values_ are not
    // const either.
    return const_cast<Value&>(find(name, Kind::secret)).secret;
}
const std::vector<std::string>& Request::texts(std::string_view name) const {
    return find(name, Kind::text_list).texts;
}
std::int64_t Request::integer(std::string_view name) const { return find(name, Kind::integer).integer; }
std::string_view Request::borrowed(std::string_view name) const {
    const Value& v = find(name, Kind::borrowed);
    // Without escapes the view points into the parsed input; with them it points into this
    // Request's own decoded text and must not outlive the Request.
    return v.decoded ? v.secret.view() : v.borrowed;
}
// Unlike the accessors, this does not throw for an undeclared name. In a tagged request it is also
// false for members that belong only to other variants.
bool Request::has(std::string_view name) const {
    for (std::size_t i = 0; i < members_.size(); ++i) {
        if (members_[i].name == name) return values_[i].present;
    }
    return false;
}

// Serves one parse: pos_ and error_ are not reset between calls, so each request needs a new
// parser.
class RequestParser {
public:
    explicit RequestParser(std::string_view input) : in_(input) {}

    ParseResult fixed(std::span<const Member> members) {
        ParseResult result;
        Request req;
        // The copied members still view the caller's name strings, which must therefore outlive
        // the Request, since its accessors compare against them.
        req.members_.assign(members.begin(), members.end());
        req.values_.resize(members.size());
        if (!start()) return finish(std::move(result));
        bool parsed = false;
        if (in_[pos_] == '{') {
            // Only the object form needs the presence check: the array form reads every member in
            // turn and fails at the first one lacking.
            parsed = object(req) && all_present(req, members);
        } else if (in_[pos_] == '[') {
            ++pos_;
            parsed = array_members(req, members, false) && close_array();
        } else {
            parsed = fail("expected an object or an array");
        }
        if (parsed && end()) result.request = std::move(req);
        return finish(std::move(result));
    }

    ParseResult tagged(std::string_view tag_member, std::span<const Variant> variants) {
        ParseResult result;
        Request req;
        // The object form cannot know the variant before its tag member, which may come
        // last: collect the union of all members, then check the set against the variant.
        req.members_.push_back({tag_member, Kind::text});
        // The union is keyed by name alone and keeps the kind seen first, so variants that share a
        // member name must declare it with the same kind. With tag "op" and variants {x, y} and
        // {y, z}, the slots are op, x, y, z; the tag is always slot 0.
        for (const auto& v : variants) {
            for (const auto& m : v.members) {
                bool known = false;
                for (const auto& k : req.members_) known = known || k.name == m.name;
                if (!known) req.members_.push_back(m);
            }
        }
        req.values_.resize(req.members_.size());
        if (!start()) return finish(std::move(result));
        bool parsed = false;
        if (in_[pos_] == '{') {
            parsed = object(req) && tagged_set(req, variants);
        } else if (in_[pos_] == '[') {
            ++pos_;
            skip_ws();
            std::string tag;
            const Variant* variant = nullptr;
            if (pos_ < in_.size() && in_[pos_] == '"' && string(tag)) {
                for (const auto& v : variants) {
                    if (v.tag == tag) variant = &v;
                }
                if (variant == nullptr) fail("unknown variant");
            } else if (error_.empty()) {
                fail("expected the variant name");
            }
            // The tag was the first array element, so each member, the first included, must be
            // preceded by a comma. A variant without members is just the tag in brackets.
            if (variant != nullptr) {
                req.values_[0].present = true;
                req.values_[0].text = tag;
                parsed = array_members(req, variant->members, true) && close_array();
            }
        } else {
            parsed = fail("expected an object or an array");
        }
        if (parsed && end()) {
            // The tag is copied out before req is moved from.
            req.tag_ = req.values_[0].text;
            result.request = std::move(req);
        }
        return finish(std::move(result));
    }

private:
    // Strings are checked for UTF-8 as they are scanned and everything outside them is
    // ASCII, so a parsed request is valid UTF-8; a refused one is checked whole, so that
    // invalid UTF-8 anywhere is the reason given, as if it had been checked first.
    ParseResult finish(ParseResult&& result) {
        if (!result.request) {
            if (!is_valid_utf8(in_)) {
                // fail() keeps an earlier reason, so that one is cleared first. The offset
                // reported for invalid UTF-8 is then 0, wherever the bad byte stands.
                error_.clear();
                pos_ = 0;
                fail("text is not valid UTF-8");
            }
            result.error = error_.empty() ? "invalid request" : error_;
        }
        return std::move(result);
    }

    // Keeps the first reason, the one closest to the cause, and returns false so that callers can
    // return its result directly. The offset is the current pos_; callers that mean an earlier
    // place move pos_ back first.
    bool fail(const char* what) {
        if (error_.empty()) error_ = std::string("invalid JSON request: ") + what + " at byte " + std::to_string(pos_);
        return false;
    }

    bool start() {
        skip_ws();
        if (pos_ >= in_.size()) return fail("unexpected end of input");
        return true;
    }

    bool end() {
        skip_ws();
        if (pos_ != in_.size()) return fail("trailing text after the request");
        return true;
    }

    // These four are the only whitespace characters JSON knows; anything else is left for the next
    // step to refuse.
    void skip_ws() {
        while (pos_ < in_.size() && (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r')) {
            ++pos_;
        }
    }

    bool expect(char c, const char* what) {
        skip_ws();
        if (pos_ >= in_.size()) return fail("unexpected end of input");
        if (in_[pos_] != c) return fail(what);
        ++pos_;
        return true;
    }

    bool object(Request& req) {
        ++pos_;  // '{'
        skip_ws();
        // The empty object is accepted only here. After a comma the loop insists on a name, so
        // {"a":1,} is refused.
        if (pos_ < in_.size() && in_[pos_] == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            skip_ws();
            if (pos_ >= in_.size()) return fail("unexpected end of input");
            if (in_[pos_] != '"') return fail("expected a member name");
            std::size_t name_at = pos_;
            std::string name;
            if (!string(name)) return false;
            std::size_t index = req.members_.size();
            for (std::size_t i = 0; i < req.members_.size(); ++i) {
                if (req.members_[i].name == name) index = i;
            }
            if (index == req.members_.size()) {
                // Back to the opening quote, so that the offset names where the member starts
                // rather than where its name ended.
                pos_ = name_at;
                return fail("unknown member");
            }
            // Presence is a flag of its own, so a repeat is caught even when the first value was
            // an empty string, an empty list or 0.
            if (req.values_[index].present) {
                pos_ = name_at;
                return fail("repeated member");
            }
            if (!expect(':', "expected ':'")) return false;
            if (!value(req.members_[index], req.values_[index])) return false;
            skip_ws();
            if (pos_ >= in_.size()) return fail("unexpected end of input");
            if (in_[pos_] == '}') {
                ++pos_;
                return true;
            }
            if (in_[pos_] != ',') return fail("expected ',' or '}'");
            ++pos_;
        }
    }

    bool array_members(Request& req, std::span<const Member> members, bool after_first) {
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i > 0 || after_first) {
                if (!expect(',', "expected ','")) return false;
            }
            // The search has no bound: it relies on each of these members having been put into
            // req.members_ by fixed() or tagged(). In a tagged request the index differs from i,
            // because slot 0 is the tag and other variants' members may come before.
            std::size_t index = 0;
            while (req.members_[index].name != members[i].name) ++index;
            if (!value(req.members_[index], req.values_[index])) return false;
        }
        return true;
    }

    bool close_array() {
        skip_ws();
        if (pos_ >= in_.size()) return fail("unexpected end of input");
        // A comma here means that all declared members were read and more follow, which deserves a
        // clearer reason than a missing bracket.
        if (in_[pos_] == ',') return fail("too many elements");
        if (in_[pos_] != ']') return fail("expected ']'");
        ++pos_;
        return true;
    }

    bool all_present(const Request& req, std::span<const Member> members) {
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (!req.values_[i].present) return missing(members[i].name);
        }
        return true;
    }

    bool missing(std::string_view name) {
        // A missing member has no place in the input, so this text carries no byte offset.
        if (error_.empty()) error_ = "invalid JSON request: missing member \"" + std::string(name) + "\"";
        return false;
    }

    bool tagged_set(const Request& req, std::span<const Variant> variants) {
        if (!req.values_[0].present) return missing(req.members_[0].name);
        const Variant* variant = nullptr;
        for (const auto& v : variants) {
            if (v.tag == req.values_[0].text) variant = &v;
        }
        if (variant == nullptr) {
            error_ = "invalid JSON request: unknown variant";
            return false;
        }
        // Starts at 1 to pass over the tag. With the slots op, x, y, z and the variant {y, z}, a
        // missing y is refused, and so is an x that was given.
        for (std::size_t i = 1; i < req.members_.size(); ++i) {
            bool wanted = false;
            for (const auto& m : variant->members) wanted = wanted || m.name == req.members_[i].name;
            if (wanted && !req.values_[i].present) return missing(req.members_[i].name);
            if (!wanted && req.values_[i].present) {
                error_ = "invalid JSON request: member \"" + std::string(req.members_[i].name) + "\" not allowed here";
                return false;
            }
        }
        return true;
    }

    bool value(const Member& member, Value& out) {
        skip_ws();
        if (pos_ >= in_.size()) return fail("unexpected end of input");
        char c = in_[pos_];
        // Set before the value is read: a failure below discards the whole request, so a half-read
        // value is never seen as present.
        out.present = true;
        switch (member.kind) {
            case Kind::text:
                if (c != '"') return wrong_type(member);
                return string(out.text);
            case Kind::secret:
                if (c != '"') return wrong_type(member);
                return string(out.secret);
            case Kind::borrowed:
                if (c != '"') return wrong_type(member);
                return borrowed(out);
            case Kind::integer:
                if (c != '-' && (c < '0' || c > '9')) return wrong_type(member);
                return integer(member, out.integer);
            case Kind::text_list:
                if (c != '[') return wrong_type(member);
                ++pos_;
                skip_ws();
                // An empty list is present with no texts, which all_present() tells apart from a
                // missing member. It is accepted only before the first element, so ["a",] is
                // refused.
                if (pos_ < in_.size() && in_[pos_] == ']') {
                    ++pos_;
                    return true;
                }
                for (;;) {
                    skip_ws();
                    if (pos_ >= in_.size()) return fail("unexpected end of input");
                    if (in_[pos_] != '"') return wrong_type(member);
                    out.texts.emplace_back();
                    if (!string(out.texts.back())) return false;
                    skip_ws();
                    if (pos_ >= in_.size()) return fail("unexpected end of input");
                    if (in_[pos_] == ']') {
                        ++pos_;
                        return true;
                    }
                    if (in_[pos_] != ',') return fail("expected ',' or ']'");
                    ++pos_;
                }
        }
        return false;
    }

    bool wrong_type(const Member& member) {
        if (error_.empty()) {
            error_ = "invalid JSON request: wrong type for member \"" + std::string(member.name) + "\" at byte " +
                     std::to_string(pos_);
        }
        return false;
    }

    bool integer(const Member& member, std::int64_t& out) {
        std::size_t start = pos_;
        bool negative = in_[pos_] == '-';
        if (negative) ++pos_;
        if (pos_ >= in_.size() || in_[pos_] < '0' || in_[pos_] > '9') return fail("invalid number");
        // A leading zero may not be followed by another digit: 0 and -0 pass and both give 0,
        // while 007 is refused.
        if (in_[pos_] == '0' && pos_ + 1 < in_.size() && in_[pos_ + 1] >= '0' && in_[pos_ + 1] <= '9') {
            return fail("invalid number");
        }
        // Accumulate negatively so that the minimum value fits.
        std::int64_t v = 0;
        constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
        while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') {
            int d = in_[pos_] - '0';
            // Tested before the step, as signed overflow is undefined. Division rounds toward
            // zero, which makes the bound exact: with v at -922337203685477580, the digit 8 gives
            // the minimum value and passes, while for 9 the bound is -922337203685477579 and v
            // lies below it.
            if (v < (lowest + d) / 10) return fail("number out of range");
            v = v * 10 - d;
            ++pos_;
        }
        // A fraction or exponent makes this a number of another type, even where its value is
        // whole, as in 1e3; the offset goes back to its first character.
        if (pos_ < in_.size() && (in_[pos_] == '.' || in_[pos_] == 'e' || in_[pos_] == 'E')) {
            pos_ = start;
            return wrong_type(member);
        }
        if (!negative) {
            // The minimum has no positive counterpart: -9223372036854775808 is accepted,
            // 9223372036854775808 is not.
            if (v == lowest) return fail("number out of range");
            v = -v;
        }
        out = v;
        return true;
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool hex4(char32_t& out) {
        // pos_ never passes the end of the input, so the subtraction cannot wrap.
        if (in_.size() - pos_ < 4) return fail("invalid escape");
        out = 0;
        for (int i = 0; i < 4; ++i) {
            int h = hex(in_[pos_ + i]);
            if (h < 0) return fail("invalid escape");
            // The first digit ends up highest: 00e9 becomes 0xE9.
            out = (out << 4) | static_cast<char32_t>(h);
        }
        pos_ += 4;
        return true;
    }

    // First byte at or after `at` that ends a plain run: '"', '\\', a control character
    // or the start of a multi-byte sequence. Request strings are mostly long Base64 runs.
    std::size_t plain_run_end(std::size_t at) const noexcept {
        const auto* p = reinterpret_cast<const unsigned char*>(in_.data());
#if defined(__x86_64__)
        if (in_.size() - at >= 64 && cpu::wide_steps()) {
            at = plain_run_end_wide(p, at, in_.size());
            // With fewer than 32 bytes left, the wide scan may have stopped at a special byte or
            // merely run out of full blocks. The narrower scans below settle it, finding such a
            // byte again at once.
            if (in_.size() - at >= 32) return at;  // stopped at a special byte
        }
#endif
#if defined(__SSE2__)
        // A signed compare with 0x20 catches the controls and every byte from 0x80 at once.
        const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
        while (in_.size() - at >= 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                           _mm_cmplt_epi8(v, space));
            int mask = _mm_movemask_epi8(special);
            if (mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
            at += 16;
        }
#endif
        // Takes the last bytes that fill no block, or the whole run where no vector code is built
        // in. Returns the input's size when nothing ends the run.
        while (at < in_.size()) {
            unsigned char c = p[at];
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++at;
        }
        return at;
    }

    // Takes the string in place when no escape is in it, else decodes it into wiped memory.
    bool borrowed(Value& out) {
        // The scan works on `at` and leaves pos_ on the opening quote until it succeeds, so that
        // string() can start over from there.
        std::size_t first = pos_ + 1, at = first;
        for (;;) {
            at = plain_run_end(at);
            if (at >= in_.size() || static_cast<unsigned char>(in_[at]) < 0x80) break;
            std::size_t len = utf8_sequence_length(in_.substr(at));
            if (len == 0) break;  // string() below reports it
            at += len;
        }
        // Only a closing quote lets the text stay in place. An escape, a control character, a bad
        // sequence or the end of input all go to string(), which decodes the text or gives the
        // reason.
        if (at < in_.size() && in_[at] == '"') {
            out.borrowed = in_.substr(first, at - first);
            pos_ = at + 1;
            return true;
        }
        out.decoded = true;
        return string(out.secret);
    }

    template <class Text>
    bool string(Text& out) {
        // Expects pos_ on the opening quote and leaves it just past the closing one.
        ++pos_;  // opening quote
        for (;;) {
            std::size_t run = plain_run_end(pos_);
            // Multi-byte sequences are checked here and copied as they are.
            while (run < in_.size() && static_cast<unsigned char>(in_[run]) >= 0x80) {
                std::size_t len = utf8_sequence_length(in_.substr(run));
                if (len == 0) {
                    pos_ = run;
                    return fail("text is not valid UTF-8");
                }
                // The run goes on across valid sequences, so text with accented letters is still
                // appended in one piece up to the next quote or escape.
                run = plain_run_end(run + len);
            }
            if (run > pos_) {
                out.append(in_.substr(pos_, run - pos_));
                pos_ = run;
            }
            if (pos_ >= in_.size()) return fail("unterminated string");
            char c = in_[pos_];
            if (c == '"') {
                ++pos_;
                return true;
            }
            // The run stops at quotes, backslashes and control characters, and bytes from 0x80
            // were dealt with above, so only a control character is left here.
            if (c != '\\') return fail("control character in string");
            ++pos_;
            if (pos_ >= in_.size()) return fail("unterminated string");
            char e = in_[pos_++];
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    char32_t cp = 0;
                    if (!hex4(cp)) return false;
                    // A low surrogate is valid only as the second half of a pair, and that half is
                    // consumed below together with its high one.
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("unpaired surrogate");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        char32_t low = 0;
                        if (in_.size() - pos_ < 2 || in_[pos_] != '\\' || in_[pos_ + 1] != 'u')
                            return fail("unpaired surrogate");
                        pos_ += 2;
                        if (!hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return fail("unpaired surrogate");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(out, cp);
                    break;
                }
                // The escape letter was already consumed; stepping back makes the offset point at
                // it.
                default: pos_ -= 1; return fail("invalid escape");
            }
        }
    }

    // A view only: the input must stay in place during the parse, and beyond it for members taken
    // in place.
    std::string_view in_;
    std::size_t pos_ = 0;
    // Empty as long as nothing has failed.
    std::string error_;
};

ParseResult parse_request(std::string_view input, std::span<const Member> members) {
    return RequestParser(input).fixed(members);
}

// As with fixed requests, the Request keeps views of the member names, here including tag_member,
// but holds its own copy of the tag value.
ParseResult parse_tagged_request(std::string_view input, std::string_view tag_member,
                                 std::span<const Variant> variants) {
    return RequestParser(input).tagged(tag_member, variants);
}

}  // namespace trelvik::json
