#include "backend/protocol/wire.hpp"

#include <gtest/gtest.h>

namespace trelvik::backend {
namespace {

TEST(Wire, ParsesRequestsAndKeepsTheIdAsItCame) {
    auto p = parse_request_line(R"({"args":{"a":1},"id":17,"method":"save-server"})");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.request.method, "save-server");
    EXPECT_EQ(p.request.id, 17);
    EXPECT_EQ(p.request.args["a"], 1);
    p = parse_request_line("{\"id\":\"x\",\"method\":\"status\"}\r");  // CRLF, no args
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.request.id, "x");
    EXPECT_TRUE(p.request.args.is_object());
}

TEST(Wire, RefusesBadLinesWithoutQuotingThem) {
    struct Case {
        std::string line;
        bool keeps_id;
    } cases[] = {
        {"", false},
        {"   ", false},
        {"geheim-passwort", false},
        {R"({"id":1,"method":"x","args":{}} trailing)", false},
        {"{\"id\":1,\"method\":\"x\",\"args\":{\"p\":\"\xc3\x28\"}}", false},  // invalid UTF-8
        {R"([1,2])", false},
        // The parser takes a NUL byte for the end of input; what follows must not slip through.
        {std::string(R"({"id":1,"method":"x","args":{}})") + '\0' + "geheim", false},
        {R"({"id":3,"method":7,"args":{}})", true},
        {R"({"id":4,"method":"x","args":[1]})", true},
    };
    for (const auto& c : cases) {
        auto p = parse_request_line(c.line);
        EXPECT_FALSE(p.ok) << c.line;
        EXPECT_EQ(p.error.find("geheim"), std::string::npos);
        EXPECT_EQ(!p.request.id.is_null(), c.keeps_id) << c.line;
    }
}

TEST(Wire, NestingLimitIs128Levels) {
    auto nested = [](int depth) {
        return R"({"id":1,"method":"x","args":{"v":)" + std::string(depth - 2, '[') + std::string(depth - 2, ']') +
               "}}";
    };
    EXPECT_TRUE(parse_request_line(nested(128)).ok);
    EXPECT_FALSE(parse_request_line(nested(129)).ok);
    // Brackets inside strings do not count.
    EXPECT_FALSE(nests_deeper_than(R"({"a":"[[[[[[\"[[["})", 2));
}

TEST(Wire, ReplyLines) {
    EXPECT_EQ(reply_ok_line(5, Json("abc")), "{\"id\":5,\"ok\":true,\"result\":\"abc\"}\n");
    EXPECT_EQ(reply_ok_line(5, nullptr), "{\"id\":5,\"ok\":true,\"result\":null}\n");
    EXPECT_EQ(reply_error_line(nullptr, "Fehler"), "{\"error\":\"Fehler\",\"id\":null,\"ok\":false}\n");
    EXPECT_EQ(notification_line("locked"), "{\"notification\":\"locked\"}\n");
}

// The boundary is checked at a small limit; the default the service writes with
// is the line limit of the protocol.
constexpr std::size_t kSmallLimit = 4096;

TEST(Wire, ResultTooLargeForOneLineBecomesAnError) {
    Json big = to_text(std::string(kSmallLimit, 'a'));
    JsonText line = reply_ok_line(9, big, kSmallLimit);
    EXPECT_LT(line.size(), 1000u);
    EXPECT_NE(line.find("\"ok\":false"), JsonText::npos);
}

TEST(Wire, RepliesAreBoundByTheLineLimitOfTheProtocol) {
    const Json id = 9;
    const std::size_t frame = reply_ok_line_raw(id, "").size();
    EXPECT_NE(reply_ok_line_raw(id, JsonText(kMaxLineBytes - frame, '1')).find("\"ok\":true"), JsonText::npos);
    EXPECT_NE(reply_ok_line_raw(id, JsonText(kMaxLineBytes - frame + 1, '1')).find("\"ok\":false"), JsonText::npos);
}

// An error of any method is bounded like a result: a list of 480,000 problems (as a
// crafted import once gave, 41 MB) keeps its first lines, a single long line its first
// characters (never half of one), and either says it was cut.
TEST(Wire, LongErrorsAreCutAndSaySo) {
    std::string lines;
    for (int i = 0; i < 480'000; ++i) lines += "Zeile " + std::to_string(i) + ": Host „*“ übersprungen.\n";
    std::string one_line;  // three-byte characters: the cut falls inside one of them
    for (std::size_t i = 0; i < kMaxErrorBytes / 3 + 1; ++i) one_line += "€";
    std::string fits(kMaxErrorBytes, 'y');
    struct Case {
        std::string what, error;
        bool cut;
    } cases[] = {{"many lines", lines, true}, {"one long line", one_line, true}, {"at the bound", fits, false}};
    for (const auto& c : cases) {
        Json reply = Json::parse(reply_error_line(3, c.error));
        const JsonText& error = reply["error"].get_ref<const JsonText&>();
        EXPECT_LE(error.size(), kMaxErrorBytes) << c.what;
        EXPECT_EQ(error.ends_with("(Die Meldung war zu lang und wurde gekürzt.)"), c.cut) << c.what;
        if (c.what == "many lines") {
            EXPECT_TRUE(error.starts_with("Zeile 0: "));
            EXPECT_NE(error.find("übersprungen.\n…"), JsonText::npos);
        }
    }
}

// A result written straight after the head gives the bytes of the line built from a
// copy of the result, up to the line limit and beyond it.
TEST(Wire, ResultWrittenAfterTheHeadIsTheSameLine) {
    const std::size_t frame = reply_ok_line_raw(Json("id-7"), "").size();
    for (const Json& id : {Json(7), Json("id-7"), Json(nullptr), Json(-1)}) {
        for (const std::size_t length :
             {std::size_t{0}, std::size_t{5}, kSmallLimit - frame, kSmallLimit - frame + 1}) {
            SCOPED_TRACE(id.dump() + " " + std::to_string(length));
            const JsonText result = length == 0 ? JsonText("{\"a\":\"ä\\\"\"}") : JsonText(length, '1');
            JsonText line = reply_ok_head(id);
            line.append(result);
            const JsonText written = finish_reply_ok_line(id, std::move(line), kSmallLimit);
            EXPECT_EQ(written, reply_ok_line_raw(id, result, kSmallLimit));
            const bool fits = reply_ok_head(id).size() + result.size() + 2 <= kSmallLimit;
            EXPECT_EQ(fits, written.find("\"ok\":true") != JsonText::npos);
        }
    }
}

}  // namespace
}  // namespace trelvik::backend
