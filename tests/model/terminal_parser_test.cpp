/*
 * Feeds byte strings to the terminal parser and compares everything it hands to its handler with
 * one expected text. ParseLog turns the callbacks into that text in the order they arrive, parse()
 * runs the pieces of a case through a single parser, and check() does this for a table. Because
 * the log holds the whole outcome, it also proves what is swallowed: a dropped sequence leaves no
 * entry, and only the text after it appears.
 */
#include "model/terminal_parser.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace trelvik {
namespace {

// Writes down what the parser hands on, one entry each (text printed in a row
// as one):
//   "text" printed, <XX> a control, ESC(intermediates final), CSI(leader params intermediates final)
// with parameters as numbers, "-" where left out, ':' where a colon joins them.
class ParseLog final : public TerminalParser::Handler {
public:
    // Doubles as state: a closing quote at the end means the last entry was text and can be
    // extended.
    std::string entries;

    // Text printed in a row is one entry, however the parser cut it.
    void print(std::string_view text) override {
        // Removing the closing quote reopens the entry. Other entries end in '>' or ')', so a
        // quote at the end can only come from print().
        if (!entries.empty() && entries.back() == '"') entries.pop_back();
        else entries += '"';
        entries += std::string(text) + "\"";
    }
    void execute(char32_t control) override {
        char hex[8];
        std::snprintf(hex, sizeof hex, "<%02X>", static_cast<unsigned>(control));
        entries += hex;
    }
    // The intermediates are read by their count, not up to a terminating NUL.
    void escape(const TerminalParser::Sequence& s) override {
        entries += "ESC(" + std::string(s.intermediates.data(), s.intermediate_count) + s.final + ")";
    }
    void control_sequence(const TerminalParser::Sequence& s) override {
        entries += "CSI(";
        if (s.leader != 0) entries += s.leader;
        for (std::size_t i = 0; i < s.count; ++i) {
            // A negative value marks a parameter that was left out, which differs from a written
            // 0.
            entries += s.values[i] < 0 ? "-" : std::to_string(s.values[i]);
            // joined[i] describes the separator between parameter i and the next one, so it is not
            // asked for the last.
            if (i + 1 < s.count) entries += s.joined[i] ? ':' : ';';
        }
        // The space before the intermediates is always written, so a sequence whose intermediate
        // is itself a space shows two, as in "CSI(2  q)".
        entries += " " + std::string(s.intermediates.data(), s.intermediate_count) + s.final + ")";
    }
};

std::string parse(const std::vector<std::string>& feeds) {
    ParseLog log;
    TerminalParser parser(log);
    // One parser takes all pieces, so a character or sequence cut between feeds must survive in
    // its state. The size is passed along so that NUL bytes get through.
    for (const auto& piece : feeds) parser.feed(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
    return log.entries;
}

struct ParseCase {
    const char* name;
    std::vector<std::string> feeds;
    std::string expected;
};

// Taking the array by reference lets N be deduced, so a table can grow without a count to keep in
// step.
template <std::size_t N>
void check(const ParseCase (&cases)[N]) {
    for (const auto& c : cases) EXPECT_EQ(parse(c.feeds), c.expected) << c.name;
}

TEST(TerminalParser, DecodesUtf8AndReplacesWhatIsMalformed) {
    // EF BF BD is U+FFFD. A valid start that breaks off gives one replacement for all its bytes,
    // so E6 97 before z gives one. Bytes that can never continue validly are replaced singly: E0
    // 80 80 gives three, since E0 needs A0 to BF next. The byte that broke the character off is
    // then read afresh, as text or as a control.
    const ParseCase cases[] = {
        {"plain and wide text",
         {"ab \xc3\xa4\xe6\x97\xa5\xf0\x9f\x98\x80"},
         "\"ab \xc3\xa4\xe6\x97\xa5\xf0\x9f\x98\x80\""},
        {"a character split over feeds", {"x\xe6", "\x97", "\xa5y"}, "\"x\xe6\x97\xa5y\""},
        {"a lone continuation byte", {"a\x80z"}, "\"a\xef\xbf\xbdz\""},
        {"a sequence cut short by text", {"\xe6\x97z"}, "\"\xef\xbf\xbdz\""},
        {"a sequence cut short by a control", {"\xc3\r"}, "\"\xef\xbf\xbd\"<0D>"},
        {"an overlong form",
         {"\xc0\x80\xe0\x80\x80"},
         "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"a surrogate", {"\xed\xa0\x80"}, "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"above U+10FFFF",
         {"\xf4\x90\x80\x80\xf5"},
         "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"bytes that start nothing", {"\xfe\xff"}, "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        // The stack write in libvterm's own decoder.
        {"a break-off before a control", {"\xc4\x11\xe4\x40"}, "\"\xef\xbf\xbd\"<11>\"\xef\xbf\xbd@\""},
        {"DEL and NUL show nothing", {std::string("a\x7f\0b", 4), std::string("\0", 1)}, "\"a\"<00>\"b\"<00>"},
    };
    check(cases);
}

TEST(TerminalParser, C1CodePointsActAsControls) {
    // C1 controls count only as code points U+0080 to U+009F, two bytes in UTF-8; a bare 9B is
    // malformed. Some literals are split because a hex escape takes all hex digits that follow, so
    // 9B and "31m" in one literal would be read as one number.
    const ParseCase cases[] = {
        {"next line", {"a\xc2\x85z"}, "\"a\"<85>\"z\""},
        {"every C1 that starts nothing", {"\xc2\x80\xc2\x84\xc2\x9a"}, "<80><84><9A>"},
        {"CSI",
         {"\xc2\x9b"
          "31m"},
         "CSI(31 m)"},
        {"DCS up to ST", {"\xc2\x90$qm\xc2\x9cz"}, "\"z\""},
        {"OSC up to BEL",
         {"\xc2\x9d"
          "0;title\x07z"},
         "\"z\""},
        {"a C1 control ends a sequence",
         {"\x1b[3\xc2\x85"
          "1m"},
         "<85>\"1m\""},
        {"raw C1 bytes are malformed UTF-8",
         {"\x9b"
          "31m"},
         "\"\xef\xbf\xbd"
         "31m\""},
    };
    check(cases);
}

TEST(TerminalParser, ControlSequencesAreBounded) {
    // 3000 semicolons and a last number make 3001 parameters, and the whole sequence is dropped.
    // The second string has exactly kMaxParameters, one less from the loop plus the final 2, and
    // must arrive complete.
    std::string many = "\x1b[";
    for (int i = 0; i < 3000; ++i) many += ';';
    many += "123m";
    std::string most = "\x1b[";
    for (std::size_t i = 1; i < TerminalParser::kMaxParameters; ++i) most += "1;";
    most += "2m";
    std::string most_expected = "CSI(";
    for (std::size_t i = 1; i < TerminalParser::kMaxParameters; ++i) most_expected += "1;";
    most_expected += "2 m)";
    // Numbers stop at 65535 instead of wrapping. A malformed sequence is still read up to its
    // final byte, so only the z behind it prints. A line feed inside runs at once and the sequence
    // goes on, while 0x18 runs and cancels it, and ESC drops it for a new one.
    const ParseCase cases[] = {
        {"parameters", {"\x1b[12;34H"}, "CSI(12;34 H)"},
        {"left out", {"\x1b[;5;H\x1b[m"}, "CSI(-;5;- H)CSI( m)"},
        {"sub-parameters", {"\x1b[38:2::10:20:30m"}, "CSI(38:2:-:10:20:30 m)"},
        {"leader and intermediate", {"\x1b[?1049h\x1b[2 q\x1b[?$p"}, "CSI(?1049 h)CSI(2  q)CSI(? $p)"},
        {"split over feeds", {"\x1b", "[", "1", "2;", "3H"}, "CSI(12;3 H)"},
        {"as many parameters as are kept", {most}, most_expected},
        {"more parameters than are kept", {many, "x"}, "\"x\""},
        {"a number too large", {"\x1b[99999999999999999999A"}, "CSI(65535 A)"},
        {"three intermediates", {"\x1b[1 !\"pz"}, "\"z\""},
        {"a leader late", {"\x1b[1?hz"}, "\"z\""},
        {"a parameter after an intermediate", {"\x1b[1 2hz"}, "\"z\""},
        {"a control inside runs", {"\x1b[5\nb"}, "<0A>CSI(5 b)"},
        {"cancelled",
         {"\x1b[5\x18"
          "b"},
         "<18>\"b\""},
        {"ESC starts afresh", {"\x1b[5\x1b[6n"}, "CSI(6 n)"},
        {"a character outside ASCII ends it", {"\x1b[1\xc3\xa4m"}, "\"\xc3\xa4m\""},
    };
    check(cases);
}

TEST(TerminalParser, EscapesAndStrings) {
    // A title of 1 MiB, to show that the length of a string does not matter and its end is still
    // found.
    const std::string long_title = "\x1b]0;" + std::string(1 << 20, 't') + "\x07z";
    // String contents are swallowed. BEL ends an OSC without a trace, but ESC ends the string by
    // itself, so the backslash of ST then arrives as an ordinary escape and is logged as one.
    // After ESC ( the '[' is already the final byte, which is why the b behind it prints.
    const ParseCase cases[] = {
        {"escapes",
         {"\x1b"
          "7\x1b(0\x1b#8\x1b"
          "8"},
         "ESC(7)ESC((0)ESC(#8)ESC(8)"},
        {"a control inside an escape runs", {"\x1b\r8"}, "<0D>ESC(8)"},
        {"three intermediates", {"\x1b ()0z"}, "\"z\""},
        {"the old freeze", {"\x1b([b"}, "ESC(([)\"b\""},
        {"OSC up to ST", {"\x1b]2;t\x1b\\z"}, "ESC(\\)\"z\""},
        {"OSC of any length", {long_title}, "\"z\""},
        {"DCS request", {"\x1bP$qx\x1b\\z"}, "ESC(\\)\"z\""},
        {"DCS cut by ESC and NUL",
         {"\x1b"
          "P\x1b",
          std::string("\0\\", 2)},
         "<00>ESC(\\)"},
        {"SOS, PM and APC", {"\x1bXa\x1b\\\x1b^b\x1b\\\x1b_c\x1b\\z"}, "ESC(\\)ESC(\\)ESC(\\)\"z\""},
        {"non-ASCII inside a string", {"\x1b]0;\xc3\xa4\x07z"}, "\"z\""},
        {"the saved cursor walk-around",
         {"\x1b\xfe"
          "8\x1b#6"},
         "\"\xef\xbf\xbd"
         "8\"ESC(#6)"},
    };
    check(cases);
}

}  // namespace
}  // namespace trelvik
