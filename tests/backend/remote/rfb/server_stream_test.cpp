// The stream that decides which server bytes reach libvncclient: handshakes it follows,
// messages it measures exactly (each case is followed by a bell and a byte no server
// sends, and the stream must stop at that very byte), and what it refuses.
#include "backend/remote/rfb/server_stream.hpp"

#include <gtest/gtest.h>

#include <string>

namespace trelvik::backend::remote::rfb {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes b(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Big-endian, as RFB sends its numbers. The braces build a string of exactly two characters, so
// zero bytes are kept: u16(64) is 00 40.
std::string u16(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
std::string u32(std::uint32_t v) { return u16(v >> 16) + u16(v & 0xFFFF); }
// A header of twelve bytes and then the body. Encodings are signed, and the cast keeps their two's
// complement form: -224 goes out as FF FF FF 20. The body is not checked against the size, so a
// test can make the two disagree.
std::string rect(unsigned x, unsigned y, unsigned w, unsigned h, std::int32_t encoding, const std::string& body = "") {
    return u16(x) + u16(y) + u16(w) + u16(h) + u32(static_cast<std::uint32_t>(encoding)) + body;
}
// The explicit length keeps the two zero bytes (message type and padding), which a plain C string
// would lose. The count is not derived from the rectangles: a caller who joins several must pass
// their number.
std::string update(const std::string& rects, unsigned count = 1) { return std::string("\0\0", 2) + u16(count) + rects; }
std::string pixel(char c) { return std::string(4, c); }

// What the backend's libvncclient offers (no JPEG, no cursor shapes, no Ultra).
const std::int32_t kOffered[] = {7,
                                 16,
                                 1,
                                 5,
                                 6,
                                 4,
                                 2,
                                 0,
                                 -255,
                                 -223,
                                 -308,
                                 -224,
                                 -309,
                                 -258,
                                 static_cast<std::int32_t>(0xFFFE0000u),
                                 static_cast<std::int32_t>(0xFFFE0001u),
                                 static_cast<std::int32_t>(0xFFFE0002u),
                                 static_cast<std::int32_t>(0xFFFE0003u)};

// Twenty bytes: type 0 and three of padding, then the format. It fixes the sizes used throughout:
// four bytes a pixel in most encodings, but three in Tight, which drops the unused byte when all
// colours have 8 bits at depth 24.
std::string pixel_format_message() {
    // 32 bits, depth 24, true colour, 8 bits a colour.
    return std::string("\0\0\0\0\x20\x18\0\x01", 8) + u16(255) + u16(255) + u16(255) +
           std::string("\x10\x08\0\0\0\0", 6);
}
std::string encodings_message() {
    // The count is taken from the array, so an encoding added to kOffered is announced without a
    // change here. Cases that expect Fault::unrequested depend on what that list leaves out.
    std::string m = std::string("\x02\0", 2) + u16(std::size(kOffered));
    for (std::int32_t e : kOffered) m += u32(static_cast<std::uint32_t>(e));
    return m;
}
// 28 bytes: two sizes, sixteen bytes of pixel format, the name's length and "desk". The format is
// all zero; the tests count pixels by the format that the client asks for afterwards.
std::string server_init(unsigned w, unsigned h) { return u16(w) + u16(h) + std::string(16, '\0') + u32(4) + "desk"; }

// The two fields can differ: bytes may be taken without being passed on, as with a colour map or a
// refused field.
struct Fed {
    std::string out;
    std::size_t taken = 0;
};

// Offers the bytes once and keeps nothing. What lies beyond "taken" is still the caller's and must
// be offered again after the client has answered.
Fed feed(ServerStream& s, const std::string& server) {
    Bytes in = b(server), out;
    Fed fed;
    fed.taken = s.server_bytes(in, out);
    fed.out.assign(out.begin(), out.end());
    return fed;
}

// A stream past a 3.8 handshake without a password onto a 64 x 48 desktop.
class Session : public ::testing::Test {
protected:
    // The order matters, because the stream reads both directions and stops wherever the server's
    // next bytes depend on the client. The last server step is 32 bytes: 4 for the security result
    // and 28 for the init message. Only the client's format and encodings then make in_session()
    // true.
    void SetUp() override {
        ASSERT_EQ(feed(s, "RFB 003.008\n").taken, 12u);
        s.client_bytes(b("RFB 003.008\n"));
        ASSERT_EQ(feed(s, std::string("\x01\x01", 2)).taken, 2u);
        s.client_bytes(b(std::string("\x01\x01", 2)));  // choice, then the client's init
        ASSERT_EQ(feed(s, u32(0) + server_init(64, 48)).taken, 32u);
        s.client_bytes(b(pixel_format_message() + encodings_message()));
        ASSERT_TRUE(s.in_session());
    }
    ServerStream s;
};

TEST(RfbHandshake, EachVersionsHandshakePassesUnchangedAndTheClientsAnswersDecideWhatFollows) {
    struct Case {
        const char* what;
        // An empty answer marks a step after which the server goes on by itself, as in 3.3, where
        // the challenge follows the security type. A final "\x01" is the client's init; for 3.7
        // without a password it comes right after the choice, since no result is sent in between.
        std::vector<std::pair<std::string, std::string>> steps;  // server bytes, then the client's answer
    } cases[] = {
        {"3.8, none", {{"RFB 003.008\n", "RFB 003.008\n"}, {std::string("\x02\x02\x01", 3), "\x01"}, {u32(0), "\x01"}}},
        {"3.8, VNC password",
         {{"RFB 003.008\n", "RFB 003.008\n"},
          {std::string("\x01\x02", 2), "\x02"},
          {std::string(16, 'c'), std::string(16, 'r')},
          {u32(0), "\x01"}}},
        {"3.7, none: no result", {{"RFB 003.007\n", "RFB 003.007\n"}, {std::string("\x01\x01", 2), "\x01\x01"}}},
        {"3.3, the server chooses the password",
         {{"RFB 003.003\n", "RFB 003.003\n"},
          {u32(2), ""},
          {std::string(16, 'c'), std::string(16, 'r')},
          {u32(0), "\x01"}}},
        {"3.3, none", {{"RFB 003.003\n", "RFB 003.003\n"}, {u32(1), "\x01"}}},
        {"a newer server: the client answers 3.8",
         {{"RFB 004.001\n", "RFB 003.008\n"}, {std::string("\x01\x01", 2), "\x01"}, {u32(0), "\x01"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServerStream s;
        for (const auto& [server, client] : c.steps) {
            Fed fed = feed(s, server);
            EXPECT_EQ(fed.taken, server.size());
            EXPECT_EQ(fed.out, server);
            s.client_bytes(b(client));
        }
        // The bell is neither passed nor kept inside the stream: when it is offered again below,
        // exactly one comes out. Until the encodings are known, the stream cannot tell which
        // rectangles the client has asked for.
        Fed init = feed(s, server_init(800, 600) + "\x02");
        EXPECT_EQ(init.out, server_init(800, 600));  // the bell waits for the client's encodings
        EXPECT_EQ(s.width(), 800);
        EXPECT_EQ(s.height(), 600);
        EXPECT_FALSE(s.in_session());
        s.client_bytes(b(pixel_format_message() + encodings_message()));
        EXPECT_EQ(feed(s, "\x02").out, "\x02");
        EXPECT_EQ(s.fault(), Fault::none);
    }
}

TEST(RfbHandshake, WhatFollowsTheVersionWaitsForTheClientsAnswer) {
    ServerStream s;
    const std::string server = "RFB 003.008\n" + std::string("\x01\x01", 2);
    // Only the twelve bytes of the version are taken, although two more were offered. Their
    // meaning is open until the client has named its version.
    EXPECT_EQ(feed(s, server).taken, 12u);
    s.client_bytes(b("RFB 003.003\n"));
    // Answered as 3.3, the same bytes are a security type of four bytes.
    Fed fed = feed(s, server.substr(12) + std::string("\0\x01", 2));
    EXPECT_EQ(fed.taken, 4u);
    EXPECT_EQ(fed.out, "");
    EXPECT_EQ(s.fault(), Fault::security);  // type 0x01010001
}

TEST(RfbHandshake, RefusedHandshakes) {
    struct Case {
        const char* what;
        std::string server;
        std::string client_version;
        std::string client_choice;
        Fault fault;
        // Counts whole fields before the refused one. For the 16 MiB reason that is 12 + 1, the
        // version and the zero count, with the length held back. For the desktop name it is 12 + 2
        // + 4, version, list and result, so not even the size in front of the name's length gets
        // through.
        std::size_t passed;  // what reached the client
    } cases[] = {
        {"no RFB version", "SSH-2.0-Open\n", "", "", Fault::not_vnc, 0},
        {"3.3 with TLS", "RFB 003.003\n" + u32(18), "RFB 003.003\n", "", Fault::security, 12},
        {"a choice the server did not list", "RFB 003.008\n" + std::string("\x01\x02", 2), "RFB 003.008\n", "\x01",
         Fault::security, 14},
        {"a reason of 16 MiB", "RFB 003.008\n" + std::string("\0", 1) + u32(16u << 20), "RFB 003.008\n", "",
         Fault::not_vnc, 13},
        {"a desktop name of 4 GiB",
         "RFB 003.008\n" + std::string("\x01\x01", 2) + u32(0) + u16(64) + u16(48) + std::string(16, '\0') +
             u32(0xFFFFFFFF),
         "RFB 003.008\n", "\x01", Fault::not_vnc, 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServerStream s;
        // Three rounds, as the stream waits for the client's version and then for its choice. Each
        // round offers the rest from "taken" on, and "out" grows over all of them, so its size at
        // the end is the total that reached the client.
        Bytes in = b(c.server), out;
        std::size_t taken = s.server_bytes(in, out);
        if (!c.client_version.empty()) s.client_bytes(b(c.client_version));
        taken += s.server_bytes(std::span<const std::uint8_t>(in).subspan(taken), out);
        if (!c.client_choice.empty()) s.client_bytes(b(c.client_choice));
        taken += s.server_bytes(std::span<const std::uint8_t>(in).subspan(taken), out);
        EXPECT_EQ(s.fault(), c.fault);
        EXPECT_EQ(out.size(), c.passed);
    }
}

TEST_F(Session, EveryMessageIsMeasuredExactly) {
    // A rectangle of 20 x 20 falls into four tiles, row by row. Flags 0x0e bring a background, a
    // foreground and a count of subrectangles; 0x18 brings subrectangles with a colour each.
    // Subrectangle sizes are stored less one: 0x33 means 4 x 4, which just fits the last tile.
    const std::string hextile = std::string("\x0e", 1) + pixel(1) + pixel(2) + "\x01" + "\x11\x22" +  // 16 x 16
                                std::string("\x01", 1) + std::string(4 * 16 * 4, '\x07') +            // 4 x 16, raw
                                std::string("\x00", 1) +                                              // 16 x 4
                                std::string("\x18\x01", 2) + pixel(9) + std::string("\x00\x33", 2);   // 4 x 4
    // The Tight bodies follow from the pixel count. 3 x 1 pixels of three bytes are 9, under the
    // limit of 12, so they come raw without a length. The length 81 01 is 1 + (1 << 7) = 129. With
    // two colours a row of 16 pixels takes 2 bytes, so six rows give 12, the 0x0C in front of the
    // data.
    struct Case {
        const char* what;
        // The raw case ends exactly at the desktop's corner: 60 + 4 = 64 and 46 + 2 = 48. In the
        // last-rectangle case the count is 0xFFFF, and encoding -224 ends the update early. Among
        // the pseudo-encodings the header's fields give the body's length: width 8 for eight bytes
        // of encodings, width 4 for "name".
        std::string message;
    } cases[] = {
        {"raw", update(rect(60, 46, 4, 2, 0, std::string(4 * 2 * 4, 'p')))},
        {"copy", update(rect(8, 8, 8, 8, 1, u16(0) + u16(40)))},
        {"RRE", update(rect(0, 0, 16, 16, 2,
                            u32(2) + pixel(1) + pixel(2) + u16(1) + u16(1) + u16(4) + u16(4) + pixel(3) + u16(0) +
                                u16(0) + u16(16) + u16(16)))},
        {"CoRRE", update(rect(0, 0, 16, 16, 4, u32(1) + pixel(1) + pixel(2) + "\x01\x01\x04\x04"))},
        {"Hextile", update(rect(0, 0, 20, 20, 5, hextile))},
        {"zlib", update(rect(0, 0, 8, 8, 6, u32(5) + "zzzzz"))},
        {"ZRLE", update(rect(0, 0, 64, 48, 16, u32(3) + "zzz"))},
        {"Tight fill", update(rect(0, 0, 8, 8, 7, std::string("\x80\x10\x20\x30", 4)))},
        {"Tight, few pixels raw", update(rect(0, 0, 3, 1, 7, std::string("\x00", 1) + "rgbrgbrgb"))},
        {"Tight copy, compact length of two bytes",
         update(rect(0, 0, 64, 48, 7, std::string("\x00\x81\x01", 3) + std::string(129, 'q')))},
        {"Tight palette of two colours: a bit a pixel",
         update(rect(0, 0, 16, 6, 7, std::string("\x40\x01\x01", 3) + "rgbRGB" + "\x0C" + std::string(12, 'i')))},
        {"Tight gradient", update(rect(0, 0, 2, 1, 7, std::string("\x40\x02", 2) + "rgbrgb"))},
        {"Tight without zlib", update(rect(0, 0, 4, 1, 7, std::string("\xA0\x0C", 2) + std::string(12, 'n')))},
        {"last rectangle", update(rect(0, 0, 1, 1, 0, pixel(0)) + rect(0, 0, 0, 0, -224), 0xFFFF)},
        {"server's messages, encodings and name",
         update(rect(0, 0, 0, 0, static_cast<std::int32_t>(0xFFFE0001u), std::string(64, 'm')) +
                    rect(0, 0, 8, 2, static_cast<std::int32_t>(0xFFFE0002u), u32(0) + u32(7)) +
                    rect(0, 0, 4, 0, static_cast<std::int32_t>(0xFFFE0003u), "name") +
                    rect(1, 0, 0, 0, static_cast<std::int32_t>(0xFFFE0000u)),
                4)},
        {"cut text", std::string("\x03\0\0\0", 4) + u32(5) + "Hallo"},
        {"xvp", std::string("\xFA\0\x01\x02", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case ends in a fault, and a stream takes nothing after one, so the next case needs
        // a new stream and a new handshake.
        s = ServerStream();
        Session::SetUp();
        const std::string input = c.message + "\x02" + "\xEE" + "rest";
        Fed fed = feed(s, input);
        EXPECT_EQ(s.fault(), Fault::malformed);
        EXPECT_EQ(fed.out, c.message + "\x02");
        // The message, the bell and the 0xEE: the refused byte counts as taken although it is not
        // passed on, and "rest" is left alone. A message measured too short or too long would move
        // the stop and change both numbers.
        EXPECT_EQ(fed.taken, c.message.size() + 2);
    }
}

TEST_F(Session, ByteByByteItPassesWhatItPassesAtOnce) {
    // Two rectangles whose lengths only show while they are read: a Tight length spread over two
    // bytes, and four Hextile tiles that consist of a zero flag byte each.
    const std::string message = update(rect(0, 0, 64, 48, 7, std::string("\x00\x81\x01", 3) + std::string(129, 'q')) +
                                           rect(0, 0, 20, 20, 5, std::string(4, '\0')),
                                       2) +
                                "\x02";
    std::string out;
    for (char c : message) {
        Fed fed = feed(s, std::string(1, c));
        // Every single byte is taken, even if its field is not complete yet. The stream then holds
        // it, and a step may put out nothing; the final comparison shows that nothing stays
        // behind.
        EXPECT_EQ(fed.taken, 1u);
        out += fed.out;
        EXPECT_LE(s.held(), ServerStream::kMaxHeld);
    }
    EXPECT_EQ(out, message);
    EXPECT_EQ(s.fault(), Fault::none);
}

TEST_F(Session, TheDesktopSizeChangesAsTheClientLibraryTakesIt) {
    // A new size lets a rectangle pass that lay outside before.
    Fed grown = feed(s, update(rect(0, 0, 100, 50, -223) + rect(90, 40, 10, 10, 0, std::string(400, 'p')), 2));
    EXPECT_EQ(s.fault(), Fault::none);
    EXPECT_EQ(s.width(), 100);
    // An extended size with a screen of id 0 changes nothing (libvncclient ignores it).
    const std::string screen0 = u32(0) + u16(0) + u16(0) + u16(200) + u16(100) + u32(0);
    feed(s, update(rect(0, 0, 200, 100, -308, std::string("\x01\0\0\0", 4) + screen0)));
    EXPECT_EQ(s.width(), 100);
    const std::string screen1 = u32(1) + u16(0) + u16(0) + u16(200) + u16(100) + u32(0);
    feed(s, update(rect(0, 0, 200, 100, -308, std::string("\x01\0\0\0", 4) + screen1)));
    // The rectangle itself reached beyond the old desktop of 100 x 50 without a fault: for the
    // size encodings, width and height are the new size and not an area to draw.
    EXPECT_EQ(s.width(), 200);
    EXPECT_EQ(s.height(), 100);
    EXPECT_EQ(s.fault(), Fault::none);
}

TEST_F(Session, AColourMapIsLeftOut) {
    // The header announces two entries, and at six bytes each they are the twelve that follow. All
    // 18 bytes must be measured correctly although none is passed on, or the bell would not be
    // found.
    Fed fed = feed(s, std::string("\x01\0\0\0\0\x02", 6) + std::string(12, 'c') + "\x02");
    EXPECT_EQ(fed.out, "\x02");
    EXPECT_EQ(s.fault(), Fault::none);
}

TEST_F(Session, RefusedMessages) {
    struct Case {
        // The edges are missed by little: 60 + 5 = 65 against a width of 64, and a copy that reads
        // from 60 + 8 = 68. UltraZip also lies far outside the desktop and still yields
        // unrequested, so the encoding is judged before the position.
        const char* what;
        // The Tight length FF FF FF is 127 + (127 << 7) + (255 << 14) = 4194303 bytes, for 8 x 8
        // pixels that hold 192. The gradient case first enlarges the desktop to 3000; otherwise a
        // width of 2049 would already fail at the edge and never reach the filter.
        std::string message;
        // Several malformed cases are one step too far: Hextile's 70 10 starts at column 7 and is
        // 2 wide, so it ends at 9 of 8; RRE announces 5 subrectangles for 4 pixels; the colour map
        // starts at 65535 with two entries and ends at 65537.
        Fault fault;
    } cases[] = {
        {"a rectangle beyond the right edge", update(rect(60, 0, 5, 1, 0, std::string(20, 'p'))),
         Fault::outside_desktop},
        {"a copy from outside", update(rect(0, 0, 8, 8, 1, u16(60) + u16(0))), Fault::outside_desktop},
        {"Ultra", update(rect(0, 0, 8, 8, 9, u32(0x7FFFFFFF))), Fault::unrequested},
        {"UltraZip", update(rect(29, 2, 50865, 48, static_cast<std::int32_t>(0xFFFF0009u), u32(70))),
         Fault::unrequested},
        {"XCursor", update(rect(0, 0, 8, 8, -240, std::string(6 + 16, 'x'))), Fault::unrequested},
        {"RichCursor", update(rect(0, 0, 8, 8, -239, std::string(8 * 8 * 4 + 8, 'x'))), Fault::unrequested},
        {"Tight JPEG", update(rect(0, 0, 8, 8, 7, std::string("\x90\x05", 2) + "jjjjj")), Fault::unrequested},
        {"TRLE", update(rect(0, 0, 8, 8, 15, "")), Fault::unrequested},
        {"zlib of 2 GiB", update(rect(0, 0, 8, 8, 6, u32(0x7FFFFFFF))), Fault::compressed_size},
        {"ZRLE of 4 GiB", update(rect(0, 0, 8, 8, 16, u32(0xFFFFFFFF))), Fault::compressed_size},
        {"Tight of 4 MiB for 8 x 8", update(rect(0, 0, 8, 8, 7, std::string("\x00\xFF\xFF\xFF", 4))),
         Fault::compressed_size},
        {"Tight without zlib, shorter than its pixels", update(rect(0, 0, 8, 8, 7, std::string("\xA0\x0C", 2))),
         Fault::malformed},
        {"Tight control 0xC0", update(rect(0, 0, 8, 8, 7, "\xC0")), Fault::malformed},
        {"Tight filter 3", update(rect(0, 0, 8, 8, 7, std::string("\x40\x03", 2))), Fault::malformed},
        {"Tight palette of one colour", update(rect(0, 0, 8, 8, 7, std::string("\x40\x01\x00", 3))), Fault::malformed},
        {"Tight gradient wider than its row buffer",
         update(rect(0, 0, 3000, 10, -223) + rect(0, 0, 2049, 1, 7, std::string("\x40\x02", 2)), 2), Fault::malformed},
        {"Tight compact length 0", update(rect(0, 0, 8, 8, 7, std::string("\x00\x00", 2))), Fault::malformed},
        {"Hextile flags beyond the five", update(rect(0, 0, 16, 16, 5, "\x20")), Fault::malformed},
        {"Hextile subrectangle outside its tile", update(rect(0, 0, 8, 8, 5, std::string("\x08\x01\x70\x10", 4))),
         Fault::malformed},
        {"RRE subrectangle outside",
         update(rect(0, 0, 8, 8, 2, u32(1) + pixel(0) + pixel(1) + u16(4) + u16(4) + u16(5) + u16(1))),
         Fault::malformed},
        {"RRE with more subrectangles than pixels", update(rect(0, 0, 2, 2, 2, u32(5) + pixel(0))), Fault::malformed},
        {"cut text of 4 GiB", std::string("\x03\0\0\0", 4) + u32(0xFFFFFFFF), Fault::clipboard_size},
        {"a colour map beyond 65536 entries", std::string("\x01\0\xFF\xFF\0\x02", 6), Fault::malformed},
        {"text chat", std::string("\x0B\0\0\0", 4) + u32(3) + "hey", Fault::malformed},
        {"resize by message", std::string("\x04\0", 2) + u16(8) + u16(8), Fault::malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s = ServerStream();
        Session::SetUp();
        Fed fed = feed(s, c.message);
        EXPECT_EQ(s.fault(), c.fault);
        // What passed ends before the refused field; after it nothing is taken.
        EXPECT_LT(fed.out.size(), c.message.size());
        EXPECT_EQ(c.message.compare(0, fed.out.size(), fed.out), 0);
        // A fault is final: even a bell, harmless in a running session, is no longer taken.
        EXPECT_EQ(feed(s, "\x02").taken, 0u);
    }
}

}  // namespace
}  // namespace trelvik::backend::remote::rfb
