#pragma once
// From the head of an HTTP request to the service's request, before any body byte is read:
// the route decides how large a body it takes and whether the sender must be known first.
// And the answer as it leaves: status line, fields and body in one buffer.
#include <boost/beast/http/message.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "team-service/service.hpp"

namespace trelvik::team {

using RequestHead = boost::beast::http::request_header<>;

struct RequestPlan {
    ServiceRequest request;  // everything but the body
    std::uint64_t body_limit = 0;
    // The body may be large and the route needs a member: TeamService::admit first.
    bool admit_first = false;
    // The body may be large and its sender is known only from inside it (a new store,
    // whose initialisation key is in the body): read while no other such body is.
    bool one_at_a_time = false;
    bool expect_continue = false;
    // Answered at once, the body unread; the connection closes after it.
    std::optional<ServiceResponse> refusal;
};

// `content_length` as the head gives it; `chunked` when the body comes in chunks.
RequestPlan plan_request(const RequestHead& head, std::optional<std::uint64_t> content_length, bool chunked);

// Puts the body into the request: none is an empty object, anything but a JSON object
// is refused.
std::optional<ServiceResponse> take_body(ServiceRequest& request, std::span<const char> body);

// The refusals of the HTTP layer itself, in the service's words.
ServiceResponse too_large();
// A head past its bound: 414 while the request line has not ended, else 431.
ServiceResponse head_too_large(bool line_ended);
ServiceResponse malformed();

std::string answer_bytes(const ServiceResponse& answer, bool keep_alive);

}  // namespace trelvik::team
