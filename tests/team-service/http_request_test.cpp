// From a request head to what the service reads of the request, and the answer's bytes.
#include "team-service/http_request.hpp"

#include <gtest/gtest.h>

#include "team-service/http_limits.hpp"

namespace trelvik::team {
namespace {

namespace http = boost::beast::http;
using namespace http_limits;

// Without an authorization argument the field is not set at all, so such a request looks like one
// whose sender left the header out.
RequestHead head(const std::string& method, const std::string& target, const std::string& authorization = {}) {
    RequestHead h;
    h.method_string(method);
    h.target(target);
    if (!authorization.empty()) h.set(http::field::authorization, authorization);
    return h;
}

TEST(HttpRequest, TheRouteDecidesTheBodyBoundAndWhetherTheSenderIsCheckedFirst) {
    // One byte apart, so paired rows land on both sides of the small bound: kMaxSmallBody itself
    // still counts as small.
    const std::uint64_t small = kMaxSmallBody, large = kMaxSmallBody + 1;
    struct Case {
        std::string method, target;
        std::optional<std::uint64_t> length;
        bool chunked;
        int refused;  // 0: read on
        // Compared only in rows with refused 0; a refused row leaves the loop before these two are
        // looked at.
        bool admit_first, one_at_a_time;
    } cases[] = {
        {"GET", "/v1/stores/s", std::nullopt, false, 0, false, false},
        {"PUT", "/v1/stores/s/document", small, false, 0, false, false},  // small: read with the head
        {"PUT", "/v1/stores/s/document", large, false, 0, true, false},
        {"PUT", "/v1/stores/s/document", std::nullopt, true, 0, true, false},
        {"DELETE", "/v1/stores/s/members/m", kMaxBody, false, 0, true, false},
        {"PUT", "/v1/stores/s/document", kMaxBody + 1, false, 413, false, false},
        {"POST", "/v1/stores/s/challenge", small, false, 0, false, false},
        {"POST", "/v1/stores/s/challenge", large, false, 413, false, false},
        {"POST", "/v1/stores/s/join", std::nullopt, true, 0, false, false},  // cut at the small bound
        {"POST", "/v1/stores", large, false, 0, false, true},
        {"POST", "/v1/stores", kMaxBody + 1, false, 413, false, false},
        {"GET", "/v1/stores/s", large, false, 413, false, false},
        {"PATCH", "/v1/stores/s", large, false, 405, false, false},
        {"HEAD", "/v1/stores/s", std::nullopt, false, 405, false, false},
    };
    for (const auto& c : cases) {
        std::string what = c.method + " " + c.target + " " + std::to_string(c.length.value_or(0));
        auto plan = plan_request(head(c.method, c.target), c.length, c.chunked);
        // 0 stands for a plan without a refusal, so a single comparison covers accepted and
        // refused rows.
        EXPECT_EQ(plan.refusal ? plan.refusal->status : 0, c.refused) << what;
        if (c.refused) {
            EXPECT_EQ(plan.refusal->body["code"], c.refused == 405 ? "unknown" : "too-large") << what;
            continue;
        }
        EXPECT_EQ(plan.admit_first, c.admit_first) << what;
        EXPECT_EQ(plan.one_at_a_time, c.one_at_a_time) << what;
        // This holds for chunked requests too, whose length is not known when the plan is made:
        // the limit has to stop them while they are read.
        EXPECT_LE(plan.body_limit, kMaxBody) << what;
    }
}

TEST(HttpRequest, PathQueryAndTokenAreReadAsTheServiceExpectsThem) {
    // The empty segment between the slashes is dropped. %2F is decoded before the path is split,
    // so a%2Fb gives two segments, and %00 becomes a real zero byte, while the malformed %zz and
    // %4 stay as written. The last segment is therefore b, NUL, %zz, %4: 7 bytes, and its length
    // is spelled out because a plain literal would end at the NUL.
    auto plan = plan_request(head("GET", "/v1//stores/a%2Fb%00%zz%4?known=%2B17&x=1", "Bearer tok en"), 0, false);
    EXPECT_EQ(plan.request.verb, "GET");
    EXPECT_EQ(plan.request.path, (std::vector<std::string>{"v1", "stores", "a", std::string("b\0%zz%4", 7)}));
    // %2B is decoded to a plus sign first, and "+17" then reads as 17.
    EXPECT_EQ(plan.request.known, 17);
    EXPECT_EQ(plan.request.bearer, "tok en");
    EXPECT_EQ(plan_request(head("GET", "/v1/stores/s?known=-1x"), 0, false).request.known, -1);  // as std::stoll
    // An empty, non-numeric or absent value leaves known unset instead of turning it into 0.
    for (const char* query : {"known=", "known=x1", "other=1"})
        EXPECT_FALSE(plan_request(head("GET", std::string("/v1/stores/s?") + query), 0, false).request.known) << query;
    EXPECT_TRUE(plan_request(head("GET", "/v1/stores/s", "Basic abc"), 0, false).request.bearer.empty());
}

TEST(HttpRequest, ABodyMustBeAJsonObject) {
    ServiceRequest request;
    // An empty text is no error: it leaves an empty object, so later code can look up fields
    // without a check for null.
    EXPECT_FALSE(take_body(request, {}));
    EXPECT_TRUE(request.body.is_object());
    // In turn: valid JSON that is no object, a cut-off object, a bare string, and two values in a
    // row.
    for (std::string text : {"[1]", "{\"a\":", "\"x\"", "{} {}"}) {
        auto refused = take_body(request, text);
        ASSERT_TRUE(refused) << text;
        EXPECT_EQ(refused->status, 400);
        EXPECT_EQ(refused->body["error"], "Ungültige Anfrage an den Teamdienst.");
    }
    std::string ok = R"({"recipient":"age1x"})";
    EXPECT_FALSE(take_body(request, ok));
    EXPECT_EQ(request.body["recipient"], "age1x");
}

TEST(HttpRequest, AnAnswerIsOneBufferOfHeadAndBody) {
    ServiceResponse answer{409, json{{"code", "conflict"}}};
    // The 19 in Content-Length is the byte count of {"code":"conflict"}. The flag true keeps the
    // connection open; false gives Connection: close, as checked below.
    EXPECT_EQ(answer_bytes(answer, true),
              "HTTP/1.1 409 Conflict\r\nContent-Type: application/json\r\nContent-Length: 19\r\nKeep-Alive: "
              "timeout=5\r\n\r\n{\"code\":\"conflict\"}");
    // rfind with position 0 can match only at the start, which makes it a prefix check.
    EXPECT_EQ(answer_bytes(too_large(), false).rfind("HTTP/1.1 413 Payload Too Large\r\n", 0), 0u);
    EXPECT_NE(answer_bytes(head_too_large(false), false).find("Connection: close\r\n\r\n{"), std::string::npos);
    EXPECT_EQ(head_too_large(false).status, 414);
    EXPECT_EQ(head_too_large(true).status, 431);
}

}  // namespace
}  // namespace trelvik::team
