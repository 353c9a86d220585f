#pragma once
// Strict reader for the helper tools' requests: fixed records whose members are all
// required, with any other or a repeated member, a wrong type and trailing text refused.
// A request is either a JSON object or a JSON array of the members in declaration order;
// a tagged request (one member picks the variant) puts the tag first in its array form.
// Secret members are decoded straight into wiped memory, and error texts name byte
// offsets and our own member names only, never the request's bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/secure/secure_memory.hpp"

namespace trelvik::json {

// `borrowed` is for members of tens of megabytes: a string without escapes is not
// copied but left where it stands in the input, which must then outlive the Request;
// one with escapes is decoded into wiped memory as a secret is.
enum class Kind { text, secret, text_list, integer, borrowed };

struct Member {
    std::string_view name;
    Kind kind;
};

struct Variant {
    std::string_view tag;
    std::vector<Member> members;  // without the tag member, in declaration order
};

struct Value {
    bool present = false;
    std::string text;
    secure::SecureString secret;
    std::vector<std::string> texts;
    std::int64_t integer = 0;
    std::string_view borrowed;  // into the input; unused once `secret` holds the decoded text
    bool decoded = false;
};

class Request {
public:
    // Accessors take the names the request was declared with; asking for an undeclared
    // name or the wrong kind is a programming error and throws std::logic_error.
    const std::string& text(std::string_view name) const;
    const secure::SecureString& secret(std::string_view name) const;
    secure::SecureString& secret(std::string_view name);
    const std::vector<std::string>& texts(std::string_view name) const;
    std::int64_t integer(std::string_view name) const;
    std::string_view borrowed(std::string_view name) const;
    bool has(std::string_view name) const;
    // The tag value of a tagged request; empty for a fixed one.
    const std::string& tag() const noexcept { return tag_; }

private:
    friend class RequestParser;
    const Value& find(std::string_view name, Kind kind) const;
    std::vector<Member> members_;
    std::vector<Value> values_;
    std::string tag_;
};

struct ParseResult {
    std::optional<Request> request;
    std::string error;  // English, fixed wording plus a byte offset
    bool ok() const noexcept { return request.has_value(); }
};

ParseResult parse_request(std::string_view input, std::span<const Member> members);
ParseResult parse_tagged_request(std::string_view input, std::string_view tag_member,
                                 std::span<const Variant> variants);

}  // namespace trelvik::json
