/*
 * Drives both directions of the line protocol through real pipes and checks what comes out. Reader
 * tests pass raw bytes to read_events, which returns the posted events up to and including the
 * closing "fatal" one; a table of waiting requests, filled beforehand, gives a reply its method,
 * session id and route. Writer tests queue requests in run_writer, which returns the lines read
 * back from the pipe together with the events posted for requests that failed. The broken-pipe
 * test calls the writer directly, because there nobody reads, and the last two tests need no pipe
 * at all.
 */
#include "link/wire.hpp"

#include <fcntl.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace trelvik::wire {
namespace {

using json = trelvik::Json;

// Runs the reader over `input` (written from a thread into a pipe) with pending
// entries 1 = "status" and 2 = "ssh-io" (session "s1"); returns every event.
std::vector<BackendEvent> read_events(const std::string& input, std::shared_ptr<PendingTable> pending = nullptr,
                                      ReplyPreparer prepare = nullptr, std::size_t max_line_bytes = kMaxLineBytes) {
    // A caller's table replaces this default entirely, so ids 1 and 2 are unknown then unless the
    // caller inserts them. The two routes differ in the request id (none and 42) so that a test
    // can tell which entry a reply was matched with.
    if (!pending) {
        pending = std::make_shared<PendingTable>();
        pending->insert(1, {"status", "", RequestRoute{7, std::nullopt}});
        pending->insert(2, {"ssh-io", "s1", RequestRoute{7, 42}});
    }
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // Feeding needs its own thread: a pipe holds a limited amount, so writing a longer input from
    // this thread would block before the reader below had started.
    std::thread feeder([fd = fds[1], input] {
        std::size_t done = 0;
        while (done < input.size()) {
            // A write may accept fewer bytes than offered, so the loop continues from what has
            // been done so far; an error ends the feeding instead of repeating it.
            const ssize_t n = write(fd, input.data() + done, input.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // Closing the write end is what lets the reader see the end of the stream. Without it, an
        // input that is valid throughout would leave the reader waiting for more bytes.
        close(fd);
    });
    auto events = std::make_shared<EventChannel>(nullptr);
    // The reader runs on the calling thread and returns once it has ended, so the drain below
    // finds the complete list of events.
    run_response_reader(fds[0], events, pending, std::move(prepare), max_line_bytes);
    feeder.join();
    return events->drain();
}

// One event a case waits for. The comparison looks at either result or error, depending on ok, so
// the other one is just a filler in the table; session_id defaults to empty and is compared in
// both cases.
struct Expected {
    std::string method;
    bool ok;
    json result;        // when ok
    std::string error;  // when !ok
    std::string session_id = {};
};

// One row of the reader table. The input is a std::string and not a C string because some rows
// contain NUL bytes, which need an explicit length to survive.
struct ReaderCase {
    const char* name;
    std::string input;
    std::vector<Expected> events;  // before the final "fatal"
    const char* fatal;
};

// Arrays within arrays: nested(2) is "[[]]". Placed in a reply, the enclosing object adds one
// level, so nested(127) gives a line of depth 128 and nested(128) one of depth 129.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The rows fall into three groups. A reply that matches no waiting request is dropped silently and
// reading goes on; a line that is not exactly one JSON value ends the reader with kFatalInvalid;
// bytes that are not valid UTF-8, inside a text or outside, end it with kFatalTooLarge. Events
// from lines before the broken one are still delivered.
TEST(WireReader, LinesBecomeEvents) {
    const std::vector<ReaderCase> cases = {
        {"locked notification", "{\"notification\":\"locked\"}\n", {{"locked", true, nullptr, ""}}, kFatalEnded},
        {"workspace notification",
         "{\"notification\":\"workspace-changed\"}\n",
         {{"workspace-changed", true, nullptr, ""}},
         kFatalEnded},
        {"ok with result",
         "{\"id\":1,\"ok\":true,\"result\":{\"a\":[1,2]}}\n",
         {{"status", true, json{{"a", {1, 2}}}, ""}},
         kFatalEnded},
        {"ok without result", "{\"id\":1,\"ok\":true}\n", {{"status", true, nullptr, ""}}, kFatalEnded},
        {"error text",
         "{\"id\":1,\"ok\":false,\"error\":\"kaputt\"}\n",
         {{"status", false, nullptr, "kaputt"}},
         kFatalEnded},
        {"empty error text stays empty",
         "{\"error\":\"\",\"id\":1,\"ok\":false}\n",
         {{"status", false, nullptr, ""}},
         kFatalEnded},
        {"no error member", "{\"id\":1,\"ok\":false}\n", {{"status", false, nullptr, kUnknownError}}, kFatalEnded},
        {"error not a text",
         "{\"id\":1,\"ok\":false,\"error\":5}\n",
         {{"status", false, nullptr, kUnknownError}},
         kFatalEnded},
        {"ok not a boolean",
         "{\"id\":1,\"ok\":\"true\",\"error\":\"x\",\"result\":1}\n",
         {{"status", false, nullptr, "x"}},
         kFatalEnded},
        {"ok missing", "{\"id\":1,\"result\":1}\n", {{"status", false, nullptr, kUnknownError}}, kFatalEnded},
        {"session id from the request",
         "{\"id\":2,\"ok\":true,\"result\":3}\n",
         {{"ssh-io", true, 3, "", "s1"}},
         kFatalEnded},
        {"CRLF line end", "{\"id\":1,\"ok\":true,\"result\":1}\r\n", {{"status", true, 1, ""}}, kFatalEnded},
        {"spaces around the value", " \t{\"id\":1,\"ok\":true} \t\r\n", {{"status", true, nullptr, ""}}, kFatalEnded},
        {"last line without LF",
         "{\"id\":1,\"ok\":true,\"result\":\"end\"}",
         {{"status", true, "end", ""}},
         kFatalEnded},
        {"negative id dropped", "{\"id\":-1,\"ok\":true}\n", {}, kFatalEnded},
        {"fractional id dropped", "{\"id\":1.0,\"ok\":true}\n", {}, kFatalEnded},
        {"exponent id dropped", "{\"id\":1e0,\"ok\":true}\n", {}, kFatalEnded},
        {"text id dropped", "{\"id\":\"1\",\"ok\":true}\n", {}, kFatalEnded},
        {"capital exponent id dropped", "{\"id\":1E0,\"ok\":true}\n", {}, kFatalEnded},
        {"negative zero id dropped", "{\"id\":-0,\"ok\":true}\n", {}, kFatalEnded},
        {"id beyond 64 bits dropped", "{\"id\":18446744073709551617,\"ok\":true}\n", {}, kFatalEnded},
        {"null id dropped", "{\"id\":null,\"ok\":true}\n", {}, kFatalEnded},
        {"missing id dropped", "{\"ok\":true}\n", {}, kFatalEnded},
        {"unknown id dropped", "{\"id\":99,\"ok\":true}\n", {}, kFatalEnded},
        {"array dropped", "[1,2]\n", {}, kFatalEnded},
        {"a reply is matched once",
         "{\"id\":1,\"ok\":true}\n{\"id\":1,\"ok\":true}\n",
         {{"status", true, nullptr, ""}},
         kFatalEnded},
        {"notification with an id is the notification",
         "{\"id\":1,\"notification\":\"locked\",\"ok\":true}\n{\"id\":1,\"ok\":true}\n",
         {{"locked", true, nullptr, ""}, {"status", true, nullptr, ""}},
         kFatalEnded},
        {"notification that is not a text is a reply",
         "{\"id\":1,\"notification\":1,\"ok\":true}\n",
         {{"status", true, nullptr, ""}},
         kFatalEnded},
        {"notification name in capitals is a reply",
         "{\"id\":1,\"notification\":\"Locked\",\"ok\":true}\n",
         {{"status", true, nullptr, ""}},
         kFatalEnded},
        {"unknown notification is a reply",
         "{\"id\":1,\"notification\":\"other\",\"ok\":true,\"result\":2}\n",
         {{"status", true, 2, ""}},
         kFatalEnded},
        {"UTF-8 in a text",
         "{\"id\":1,\"ok\":false,\"error\":\"Grüße 中\"}\n",
         {{"status", false, nullptr, "Grüße 中"}},
         kFatalEnded},
        {"depth 128 accepted",
         "{\"id\":1,\"ok\":true,\"result\":" + nested(127) + "}\n",
         {{"status", true, json::parse(nested(127)), ""}},
         kFatalEnded},
        {"depth 129 refused", "{\"id\":1,\"ok\":true,\"result\":" + nested(128) + "}\n", {}, kFatalInvalid},
        {"empty line", "\n", {}, kFatalInvalid},
        {"whitespace line", "  \r\n", {}, kFatalInvalid},
        {"text after the value", "{\"id\":1,\"ok\":true} x\n", {}, kFatalInvalid},
        {"two values on a line", "{\"id\":1,\"ok\":true}{}\n", {}, kFatalInvalid},
        {"not JSON", "hello\n", {}, kFatalInvalid},
        {"byte order mark", "\xEF\xBB\xBF{\"id\":1,\"ok\":true}\n", {}, kFatalInvalid},
        {"NUL byte then text after the value", std::string("{\"id\":1,\"ok\":true}\0junk\n", 24), {}, kFatalInvalid},
        {"NUL byte after the value", std::string("{\"id\":1,\"ok\":true}\0\n", 20), {}, kFatalInvalid},
        {"invalid UTF-8 in a text", "{\"id\":1,\"ok\":false,\"error\":\"\xC3\x28\"}\n", {}, kFatalTooLarge},
        {"invalid UTF-8 outside texts", "{\"id\":1,\"ok\":true}\xFF\n", {}, kFatalTooLarge},
        {"overlong encoding", "{\"id\":1,\"ok\":false,\"error\":\"\xE0\x80\xAF\"}\n", {}, kFatalTooLarge},
        {"beyond U+10FFFF", "{\"id\":1,\"ok\":false,\"error\":\"\xF4\x90\x80\x80\"}\n", {}, kFatalTooLarge},
        {"cut sequence before the LF", "{\"id\":1,\"ok\":true}\xE4\xB8\n", {}, kFatalTooLarge},
        {"encoded surrogate", "{\"id\":1,\"ok\":false,\"error\":\"\xED\xA0\x80\"}\n", {}, kFatalTooLarge},
        {"events before a broken line are kept",
         "{\"notification\":\"locked\"}\n{\n",
         {{"locked", true, nullptr, ""}},
         kFatalInvalid},
        {"end of stream at once", "", {}, kFatalEnded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = read_events(c.input);
        // The extra event is the final "fatal", present even for empty input. This has to be an
        // ASSERT, since the loop below indexes events by the expected count and would run past the
        // end of a shorter list.
        ASSERT_EQ(events.size(), c.events.size() + 1);
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            const auto& e = events[i];
            const auto& x = c.events[i];
            EXPECT_EQ(e.method, x.method);
            EXPECT_EQ(e.ok, x.ok);
            if (x.ok) {
                EXPECT_EQ(e.result, x.result);
            } else {
                EXPECT_EQ(e.error, x.error);
            }
            EXPECT_EQ(e.session_id, x.session_id);
        }
        // The end of the stream belongs to no request, so its route must stay at the defaults:
        // generation 0 and no request id.
        const auto& fatal = events.back();
        EXPECT_EQ(fatal.method, "fatal");
        EXPECT_FALSE(fatal.ok);
        EXPECT_EQ(fatal.error, c.fatal);
        EXPECT_EQ(fatal.route.generation, 0u);
        EXPECT_FALSE(fatal.route.request_id.has_value());
    }
}

// Reply 2 must come back with the route {7, 42} stored in the default table. The notification
// after it answers no request and must not inherit anything from the reply before it.
TEST(WireReader, ReplyCarriesTheRequestRoute) {
    const auto events = read_events("{\"id\":2,\"ok\":true}\n{\"notification\":\"locked\"}\n");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].route.generation, 7u);
    EXPECT_EQ(events[0].route.request_id, std::optional<std::uint64_t>(42));
    EXPECT_EQ(events[1].route.generation, 0u);
    EXPECT_FALSE(events[1].route.request_id.has_value());
    EXPECT_TRUE(events[1].session_id.empty());
}

TEST(WireReader, ThePreparationHookRunsOnSuccessfulRepliesOfWaitingRequestsOnly) {
    std::vector<std::pair<std::string, json>> calls;
    // The call is recorded before the throw, so the failing reply counts in calls too: two
    // entries, for ids 1 and 3.
    auto prepare = [&](std::string_view method, const json& result, const ReplyOrigin&) -> std::any {
        calls.emplace_back(std::string(method), result);
        if (result == "wirf") throw std::runtime_error("kaputt");
        return std::string(method) + ":" + result.dump();
    };
    // The default table knows no "snapshot", so this test brings its own. Id 9 is left out on
    // purpose, and id 2 is answered with an error; neither may reach the hook.
    auto pending = std::make_shared<PendingTable>();
    pending->insert(1, {"snapshot", "", RequestRoute{7, std::nullopt}});
    pending->insert(2, {"save-server", "", RequestRoute{7, std::nullopt}});
    pending->insert(3, {"snapshot", "", RequestRoute{7, std::nullopt}});
    const auto events = read_events(
        "{\"id\":9,\"ok\":true,\"result\":\"unbekannt\"}\n"  // no waiting request
        "{\"notification\":\"locked\"}\n"
        "{\"error\":\"kaputt\",\"id\":2,\"ok\":false}\n"
        "{\"id\":1,\"ok\":true,\"result\":{\"servers\":[]}}\n"
        "{\"id\":3,\"ok\":true,\"result\":\"wirf\"}\n",
        pending, prepare);

    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], (std::pair<std::string, json>{"snapshot", json{{"servers", json::array()}}}));
    EXPECT_EQ(calls[1].second, "wirf");
    // Five events from five lines: the reply to id 9 yields none, the other four lines yield one
    // each, and the end of the stream adds the last.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_FALSE(events[0].prepared.has_value());  // the notification
    EXPECT_FALSE(events[1].prepared.has_value());  // the error
    ASSERT_EQ(events[2].method, "snapshot");
    EXPECT_EQ(events[2].result, json({{"servers", json::array()}}));
    ASSERT_TRUE(events[2].prepared.has_value());
    EXPECT_EQ(std::any_cast<std::string>(events[2].prepared), "snapshot:{\"servers\":[]}");
    // A hook that fails leaves the reply as it is, without anything prepared.
    EXPECT_EQ(events[3].result, "wirf");
    // The exception from the hook stays inside the reader: the reply still counts as successful,
    // and the reader goes on to the regular end of the stream.
    EXPECT_TRUE(events[3].ok);
    EXPECT_FALSE(events[3].prepared.has_value());
    EXPECT_EQ(events[4].error, kFatalEnded);
}

// A reply line padded with spaces to exactly `total` bytes including its LF.
std::string padded_reply(std::size_t total) {
    std::string line = "{\"id\":1,\"ok\":true}";
    // One byte is reserved for the LF. The reply itself has 18 bytes, so a total of 64 takes 45
    // spaces. A total below 19 would make the unsigned subtraction wrap around, so limits in the
    // test must stay above that.
    line.append(total - 1 - line.size(), ' ');
    line += '\n';
    return line;
}

// The limit is the reader's parameter: its boundary is tested at a small limit,
// in and just past a read chunk, so that no test pushes the real one through a pipe.
TEST(WireReader, LineLimitAtItsBoundary) {
    // The sizes put the end of the line inside the first chunk, just past a chunk border and after
    // several chunks, so the count is also checked where a line has to be assembled from more than
    // one read.
    for (const std::size_t limit : {std::size_t{64}, kReadChunk - 1, kReadChunk + 1, 3 * kReadChunk}) {
        SCOPED_TRACE(limit);
        auto accepted = read_events(padded_reply(limit), nullptr, nullptr, limit);
        ASSERT_EQ(accepted.size(), 2u);
        EXPECT_EQ(accepted[0].method, "status");
        EXPECT_EQ(accepted[1].error, kFatalEnded);

        // One byte more than the limit, LF included, is refused. The fatal event stands alone: the
        // line yields no "status" event although its JSON is complete and valid.
        auto refused = read_events(padded_reply(limit + 1), nullptr, nullptr, limit);
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].error, kFatalTooLarge);
    }
}

// ---- writer ----

struct WriterRun {
    // Lines as received, without their LF.
    std::vector<std::string> lines;
    // What the writer posted itself, that is, the failures of requests it could not send.
    std::vector<BackendEvent> events;
};

// Runs the writer over `requests` into a pipe until `expected_lines` lines have
// arrived, then closes the channel and collects what the writer posted.
WriterRun run_writer(std::vector<BackendRequest> requests, std::size_t expected_lines,
                     std::size_t max_line_bytes = kMaxLineBytes) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    auto channel = std::make_shared<RequestChannel>();
    auto events = std::make_shared<EventChannel>(nullptr);
    auto pending = std::make_shared<PendingTable>();
    // Everything is queued before the writer starts, so the requests are numbered in the order of
    // the vector, starting at 1.
    for (auto& r : requests) channel->send(std::move(r));
    std::thread writer(run_request_writer, channel, fds[1], events, pending, max_line_bytes);
    std::string received;
    std::vector<char> buf(1 << 16);
    std::size_t lines = 0;
    // The channel is still open here, so expected_lines must not exceed the number of requests
    // that really produce a line; otherwise read() would wait for a line that never comes. A
    // request expected to fail belongs before the last good one, so that it has been handled when
    // that line arrives.
    while (lines < expected_lines) {
        const ssize_t n = read(fds[0], buf.data(), buf.size());
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) lines += buf[static_cast<std::size_t>(i)] == '\n';
        received.append(buf.data(), static_cast<std::size_t>(n));
    }
    // Closing tells the waiting writer that no more requests will come; joining first would hang.
    // The events are drained after the join, when nothing more can be posted.
    channel->close();
    writer.join();
    close(fds[0]);
    WriterRun run;
    std::size_t start = 0;
    // Bytes after the last LF are not a complete line and are left out.
    for (std::size_t i = 0; i < received.size(); ++i) {
        if (received[i] == '\n') {
            run.lines.push_back(received.substr(start, i - start));
            start = i + 1;
        }
    }
    run.events = events->drain();
    return run;
}

// The members are given out of order (zeta before alpha, y before b) and must come out sorted at
// every level, the outer one included: args, id, method. Non-ASCII text is sent as UTF-8 and not
// as an escape.
TEST(WireWriter, LinesAreCompactSortedAndNumberedFromOne) {
    json args = json::parse(R"({"zeta":1,"alpha":{"y":[true,null],"b":"ä"},"sessionId":"s"})");
    auto run = run_writer({BackendRequest{"status", json::object(), {}}, BackendRequest{"save-server", args, {}}}, 2);
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[0], R"({"args":{},"id":1,"method":"status"})");
    EXPECT_EQ(run.lines[1],
              R"({"args":{"alpha":{"b":"ä","y":[true,null]},"sessionId":"s","zeta":1},"id":2,"method":"save-server"})");
    EXPECT_TRUE(run.events.empty());
}

TEST(WireWriter, TooLargeRequestFailsAloneAtTheBoundary) {
    // {"args":"xxx…","id":N,"method":"m"} with N of one digit: 30 bytes around the text.
    const std::string frame = R"({"args":"","id":1,"method":"m"})";
    for (const std::size_t limit : {std::size_t{64}, std::size_t{70'000}}) {
        SCOPED_TRACE(limit);
        // The longest text that still fits, with one byte left for the LF. The frame has 31 bytes,
        // so a limit of 64 gives 32 characters: 31 + 32 + 1 = 64. The second request has one
        // character more and reaches 65.
        const std::size_t fits = limit - 1 - frame.size();
        auto run = run_writer(
            {
                BackendRequest{"m", json(std::string(fits, 'x')), {}},
                BackendRequest{"m", json(std::string(fits + 1, 'x')), RequestRoute{3, 9}},
                BackendRequest{"after", json::object(), {}},
            },
            2, limit);
        ASSERT_EQ(run.lines.size(), 2u);
        EXPECT_EQ(run.lines[0].size(), limit - 1);
        // The id is 3 and not 2: the refused request has used up its number, although no line was
        // written for it.
        EXPECT_EQ(run.lines[1], R"({"args":{},"id":3,"method":"after"})");
        ASSERT_EQ(run.events.size(), 1u);
        EXPECT_EQ(run.events[0].method, "m");
        EXPECT_FALSE(run.events[0].ok);
        EXPECT_EQ(run.events[0].error, kRequestTooLarge);
        // The failure carries the route of the refused request, {3, 9}, so that the sender can
        // assign it just like a reply.
        EXPECT_EQ(run.events[0].route.generation, 3u);
        EXPECT_EQ(run.events[0].route.request_id, std::optional<std::uint64_t>(9));
    }
}

TEST(WireWriter, BrokenPipeEndsTheWriterAndLaterRequestsAreDropped) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // With the read end closed before the writer starts, its first write is certain to fail.
    close(fds[0]);
    // By default, writing to a pipe without a reader raises SIGPIPE, which would end the whole
    // test process before write() could return its error. The setting is not restored and holds
    // for later tests in the same process.
    signal(SIGPIPE, SIG_IGN);
    auto channel = std::make_shared<RequestChannel>();
    auto events = std::make_shared<EventChannel>(nullptr);
    auto pending = std::make_shared<PendingTable>();
    json args = {{"sessionId", "s9"}};
    channel->send(BackendRequest{"ssh-io", args, RequestRoute{5, std::nullopt}});
    channel->send(BackendRequest{"status", json::object(), {}});
    // Called on this thread and without closing the channel: the writer has to return by itself
    // after the failed write, or the test hangs.
    run_request_writer(channel, fds[1], events, pending, kMaxLineBytes);
    const auto out = events->drain();
    // Just the request whose write failed is reported; "status", still queued behind it, vanishes
    // without an event.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].method, "ssh-io");
    EXPECT_EQ(out[0].error, kConnectionEnded);
    EXPECT_TRUE(out[0].session_id.empty());
    // The entry of the failed request must be gone from the table, as no reply can arrive for it.
    // The refused send below shows that the channel no longer accepts requests once the writer has
    // ended.
    EXPECT_FALSE(pending->take(1).has_value());
    EXPECT_FALSE(channel->send(BackendRequest{"status", json::object(), {}}));
}

// The byte 0xFF occurs nowhere in valid UTF-8, so this text cannot be serialized. The failure
// costs the request its id, which is why "status" goes out as 2, but not the connection.
TEST(WireWriter, InvalidUtf8InArgsFailsThatRequestOnly) {
    auto run = run_writer(
        {BackendRequest{"save", json(std::string("\xFF")), {}}, BackendRequest{"status", json::object(), {}}}, 1);
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.lines[0], R"({"args":{},"id":2,"method":"status"})");
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0].error, kRequestNotText);
}

// Anything other than a text directly under "sessionId" in an object gives an empty id and no
// exception: numbers, null, arrays, plain texts and a member nested one level deeper.
TEST(WireWriter, SessionIdOnlyFromATextMemberOfObjectArgs) {
    const std::vector<std::pair<json, std::string>> cases = {
        {json{{"sessionId", "s7"}, {"input", "x"}}, "s7"},
        {json{{"sessionId", ""}}, ""},
        {json{{"sessionId", 7}}, ""},
        {json{{"sessionId", nullptr}}, ""},
        {json{{"session", "s7"}}, ""},
        {json::array({"sessionId", "s7"}), ""},
        {json("sessionId"), ""},
        {json{{"inner", {{"sessionId", "s7"}}}}, ""},
    };
    for (const auto& [args, expected] : cases) {
        SCOPED_TRACE(args.dump());
        EXPECT_EQ(session_id_of(args), expected);
    }
}

// After detach() a post neither runs the repaint callback nor leaves anything to drain. The
// "locked" event posted earlier and not yet fetched is gone as well.
TEST(WireEvents, DetachedChannelDiscardsPosts) {
    int repaints = 0;
    EventChannel channel([&] { ++repaints; });
    channel.post(BackendEvent{{}, "locked", "", true, nullptr, ""});
    EXPECT_EQ(repaints, 1);
    channel.detach();
    channel.post(BackendEvent{{}, "fatal", "", false, nullptr, "x"});
    EXPECT_EQ(repaints, 1);
    EXPECT_TRUE(channel.drain().empty());
}

}  // namespace
}  // namespace trelvik::wire
