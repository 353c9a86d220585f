/*
 * Checks that parse_request and parse_tagged_request turn JSON text into a request that fits a
 * declared shape, and refuse text that does not. A test hands over the text with a list of
 * members, or with the name of a tag member and a list of variants, and gets back a result that
 * tells success by ok() and carries a request or an error text. Values are then read by member
 * name through the accessor of the declared kind. Borrowed values may point into the input, so the
 * input has to stay alive while they are read.
 */
#include "lib/json/request_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvik::json {
namespace {

// The order counts as well as the names: in the array form the first element is pem, the second
// oldPassword and the third password.
const Member kKeyExport[] = {
    {"pem", Kind::secret},
    {"oldPassword", Kind::secret},
    {"password", Kind::secret},
};

// Each variant pairs a tag with the members that go with it. The array form puts the tag first and
// these members after it in this order, so encrypt reads as tag, recipients, plaintext, while
// identity has nothing after its tag.
const std::vector<Variant> kTeamCrypto = {
    {"identity", {}},
    {"encrypt", {{"recipients", Kind::text_list}, {"plaintext", Kind::secret}}},
    {"decrypt", {{"identity", Kind::secret}, {"ciphertext", Kind::text}}},
};

// All texts must give the same request. Objects are matched by name, so the second one may begin
// with password, while arrays are matched by position. Space, tab, carriage return and line feed
// may stand between tokens and around the whole text.
TEST(RequestReader, AcceptsObjectInAnyOrderAndArrayInDeclarationOrder) {
    const char* good[] = {
        R"({"pem":"P","oldPassword":"O","password":"N"})",
        R"({"password":"N","pem":"P","oldPassword":"O"})",
        " \t\r\n{ \"oldPassword\" : \"O\" , \"pem\":\"P\",\"password\":\"N\" } \n",
        R"(["P","O","N"])",
        " [ \"P\" ,\"O\", \"N\" ]\n",
    };
    for (const char* text : good) {
        auto r = parse_request(text, kKeyExport);
        // ASSERT rather than EXPECT, because the lines below dereference the request, which may be
        // read only after a successful parse.
        ASSERT_TRUE(r.ok()) << text << ": " << r.error;
        EXPECT_EQ(r.request->secret("pem"), std::string_view("P"));
        EXPECT_EQ(r.request->secret("oldPassword"), std::string_view("O"));
        EXPECT_EQ(r.request->secret("password"), std::string_view("N"));
    }
}

// The expected message shows which rule has to catch each text. An array that is too short is
// reported as a missing comma: in ["P","O"] a third element is still due, and the closing bracket
// stands where the comma before it should be. A null counts as a wrong type, not as a missing
// member.
TEST(RequestReader, RefusesEverythingOutsideTheRecord) {
    struct Case {
        const char* text;
        const char* error;  // a part of the message
    } cases[] = {
        {R"({"pem":"P","password":"N"})", "missing member \"oldPassword\""},
        {R"({"pem":"P","oldPassword":"O","password":"N","extra":"x"})", "unknown member"},
        {R"({"pem":"P","pem":"Q","oldPassword":"O","password":"N"})", "repeated member"},
        {R"({"pem":"P","oldPassword":null,"password":"N"})", "wrong type for member \"oldPassword\""},
        {R"({"pem":"P","oldPassword":1,"password":"N"})", "wrong type"},
        {R"({"pem":["P"],"oldPassword":"O","password":"N"})", "wrong type"},
        {R"({"pem":"P","oldPassword":"O","password":"N"} x)", "trailing text"},
        {R"({"pem":"P","oldPassword":"O","password":"N"}{})", "trailing text"},
        {R"({"pem":"P","oldPassword":"O","password":"N",})", "expected a member name"},
        {R"({"pem":"P","oldPassword":"O","password":"N")", "unexpected end"},
        {R"({"pem":"P" "oldPassword":"O","password":"N"})", "expected ','"},
        {R"(["P","O"])", "expected ','"},
        {R"(["P","O","N","X"])", "too many elements"},
        {R"(["P","O",3])", "wrong type"},
        {R"("P")", "expected an object or an array"},
        {"", "unexpected end"},
        {"   ", "unexpected end"},
        {R"({"pem":"a)", "unterminated string"},
        {"{\"pem\":\"a\nb\",\"oldPassword\":\"O\",\"password\":\"N\"}", "control character"},
        {R"({"pem":"\x41","oldPassword":"O","password":"N"})", "invalid escape"},
        {R"({"pem":"\u12G4","oldPassword":"O","password":"N"})", "invalid escape"},
        {R"({"pem":"\ud800","oldPassword":"O","password":"N"})", "unpaired surrogate"},
        {R"({"pem":"\udc00","oldPassword":"O","password":"N"})", "unpaired surrogate"},
        {R"({"pem":"\ud800\u0041","oldPassword":"O","password":"N"})", "unpaired surrogate"},
        {"{\"pem\":\"\xC3\",\"oldPassword\":\"O\",\"password\":\"N\"}", "not valid UTF-8"},
        {"{'pem':'P'}", "expected a member name"},
    };
    for (const auto& c : cases) {
        auto r = parse_request(c.text, kKeyExport);
        EXPECT_FALSE(r.ok()) << c.text;
        // Only a part of the message is compared, so the wording around it and the byte position
        // may change without breaking this table.
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.text << " gave: " << r.error;
    }
}

// The raw string literal passes the backslashes on untouched, so it is the parser and not the C++
// compiler that decodes them.
TEST(RequestReader, DecodesEscapesIntoTheValue) {
    auto r = parse_request(R"(["a\"\\\/\b\f\n\r\t", "\u00e4\u20AC\ud83d\udd11", "x\u0000y"])", kKeyExport);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.request->secret("pem"), std::string_view("a\"\\/\b\f\n\r\t"));
    // The escapes become two, three and four bytes of UTF-8. The last is a surrogate pair that
    // must be joined first: 0x10000 + (0xD83D - 0xD800) * 0x400 + (0xDD11 - 0xDC00) = 0x1F511,
    // which encodes as F0 9F 94 91.
    EXPECT_EQ(r.request->secret("oldPassword"), std::string_view("\xC3\xA4\xE2\x82\xAC\xF0\x9F\x94\x91"));
    // The length is given because a string_view made from the bare literal would end at the NUL
    // and hold just "x".
    EXPECT_EQ(r.request->secret("password"), std::string_view("x\0y", 3));
}

// Long strings are scanned many bytes at a time; a special byte at any offset must stop
// the scan at exactly that byte.
TEST(RequestReader, FindsEscapesAndControlsAtEveryOffsetOfLongStrings) {
    const Member shape[] = {{"s", Kind::secret}};
    const Member borrowed[] = {{"s", Kind::borrowed}};
    for (std::size_t offset = 0; offset < 100; ++offset) {
        // The 70 bytes behind keep the string long after the special byte, and wide puts a
        // two-byte and a three-byte character in the middle, so a scan that steps too far or cuts
        // a character changes the value.
        const std::string before(offset, 'a'), after(70, 'b'), wide = "\xC3\xA4\xE2\x82\xAC";
        auto escaped = parse_request("[\"" + before + "\\n" + wide + after + "\"]", shape);
        ASSERT_TRUE(escaped.ok()) << offset << escaped.error;
        // The input was a temporary that is gone by now, so a secret has to be held by the request
        // itself.
        EXPECT_EQ(escaped.request->secret("s"), before + "\n" + wide + after) << offset;
        // The bare quote ends the string after offset bytes, and the b that follows is neither a
        // comma nor a closing bracket.
        auto quoted = parse_request("[\"" + before + "\"" + after + "\"]", shape);
        EXPECT_FALSE(quoted.ok()) << offset;
        // Borrowed values stand in the input: it has to outlive them.
        const std::string plain_text = "[\"" + before + wide + after + "\"]";
        auto plain = parse_request(plain_text, borrowed);
        ASSERT_TRUE(plain.ok()) << offset << plain.error;
        EXPECT_EQ(plain.request->borrowed("s"), before + wide + after) << offset;
        // This input is a temporary too and ends with the statement. Reading the value afterwards
        // works only because an escape makes the decoded text differ from the input, so it cannot
        // be a view of it.
        auto escaped_borrowed =
            parse_request("[\"" + before + "\\n" + wide + after + "\"]", borrowed);  // a copy of its own
        ASSERT_TRUE(escaped_borrowed.ok()) << offset << escaped_borrowed.error;
        EXPECT_EQ(escaped_borrowed.request->borrowed("s"), before + "\n" + wide + after) << offset;
        EXPECT_FALSE(parse_request("[\"" + before + "\"" + after + "\"]", borrowed).ok()) << offset;
        auto control = parse_request("[\"" + before + "\x1f" + after + "\"]", shape);
        // The 2 stands for the opening bracket and quote: at offset 0 the control byte is byte 2
        // of the text, counted from zero.
        EXPECT_NE(control.error.find("control character in string at byte " + std::to_string(offset + 2)),
                  std::string::npos)
            << offset << control.error;
    }
}

TEST(RequestReader, ErrorTextsNeverQuoteTheRequest) {
    const char* secret = "hunter2-very-secret";
    // The secret stands in turn as the name of an unknown member, as a bare word where a value
    // should be, as text after the end, and as the very first member name. These are the places
    // where a parser would be tempted to quote what it found.
    const std::string texts[] = {
        std::string(R"({"pem":")") + secret + R"(","oldPassword":"O","password":"N","hunter2-very-secret":1})",
        std::string(R"({"pem":")") + secret + R"(","oldPassword":"O","password":)" + secret + "}",
        std::string(R"(["a","b",")") + secret + "\"] " + secret,
        std::string("{\"") + secret + "\":\"x\"}",
    };
    for (const auto& text : texts) {
        auto r = parse_request(text, kKeyExport);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error.find("hunter2"), std::string::npos) << r.error;
        // The position is what a caller gets in place of the quoted text, so it must be there each
        // time.
        EXPECT_NE(r.error.find("at byte"), std::string::npos) << r.error;
    }
}

// In the object form the tag may come last, as in the first encrypt text, so members can arrive
// before it is known which variant they belong to. In the array form the tag is the first element.
TEST(RequestReader, TaggedRequestsInBothForms) {
    struct Case {
        const char* text;
        const char* tag;
    } cases[] = {
        {R"({"operation":"identity"})", "identity"},
        {R"(["identity"])", "identity"},
        {R"({"plaintext":"QQ==","recipients":["age1a","age1b"],"operation":"encrypt"})", "encrypt"},
        {R"(["encrypt",["age1a","age1b"],"QQ=="])", "encrypt"},
        {R"({"operation":"decrypt","identity":"AGE-SECRET-KEY-1X","ciphertext":"YQ=="})", "decrypt"},
        {R"(["decrypt","AGE-SECRET-KEY-1X","YQ=="])", "decrypt"},
    };
    for (const auto& c : cases) {
        auto r = parse_tagged_request(c.text, "operation", kTeamCrypto);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error;
        EXPECT_EQ(r.request->tag(), c.tag);
        if (r.request->tag() == "encrypt") {
            EXPECT_EQ(r.request->texts("recipients"), (std::vector<std::string>{"age1a", "age1b"}));
            EXPECT_EQ(r.request->secret("plaintext"), std::string_view("QQ=="));
            // Only decrypt declares a member called identity. For an encrypt request has() must
            // answer false, although the name exists in another variant and is also a tag.
            EXPECT_FALSE(r.request->has("identity"));
        }
        if (r.request->tag() == "decrypt") {
            EXPECT_EQ(r.request->secret("identity"), std::string_view("AGE-SECRET-KEY-1X"));
            EXPECT_EQ(r.request->text("ciphertext"), "YQ==");
        }
    }
}

// Besides members of other variants, this covers missing members, lists with elements that are not
// strings, unknown or absent tags, and arrays in the wrong order. Tags are compared with case, so
// "Identity" is refused.
TEST(RequestReader, TaggedRequestsRefuseMembersOfOtherVariants) {
    const char* bad[] = {
        R"({"operation":"identity","plaintext":"QQ=="})",
        R"({"operation":"identity","other":1})",
        R"({"operation":"encrypt","recipients":["a"]})",
        R"({"operation":"encrypt","recipients":"age1a","plaintext":"QQ=="})",
        R"({"operation":"encrypt","recipients":[1],"plaintext":"QQ=="})",
        R"({"operation":"encrypt","recipients":[["a"]],"plaintext":"QQ=="})",
        R"({"operation":"sign"})",
        R"({"operation":1})",
        R"({"recipients":["a"],"plaintext":"QQ=="})",
        R"({})",
        R"([])",
        R"(["sign"])",
        R"(["identity","x"])",
        R"(["encrypt","QQ==",["a"]])",
        R"(["decrypt","K"])",
        R"(["Identity"])",
    };
    for (const char* text : bad) {
        auto r = parse_tagged_request(text, "operation", kTeamCrypto);
        EXPECT_FALSE(r.ok()) << text;
        EXPECT_FALSE(r.error.empty());
    }
}

TEST(RequestReader, EmptyRecipientListIsARequestOfItsOwn) {
    // Counting recipients is the tool's check, with its own message.
    auto r =
        parse_tagged_request(R"({"operation":"encrypt","recipients":[ ],"plaintext":""})", "operation", kTeamCrypto);
    // An empty list is still a list that was given, so neither the missing-member nor the
    // wrong-type rule applies. The same holds for the empty plaintext.
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(r.request->texts("recipients").empty());
}

// The range is that of a signed 64-bit integer, tried at both ends and one past each. The lowest
// value has a magnitude one larger than the highest, so reading the digits as a positive int64_t
// and negating them would lose it. Fractions, exponents, leading zeros and quoted numbers are
// refused even where the value would be whole.
TEST(RequestReader, IntegersAreWholeNumbersInRange) {
    const Member shape[] = {{"n", Kind::integer}};
    struct Case {
        const char* text;
        bool ok;
        std::int64_t value;
    } cases[] = {
        {"[0]", true, 0},
        {"[-0]", true, 0},
        {"[42]", true, 42},
        {"[-9223372036854775808]", true, INT64_MIN},
        {"[9223372036854775807]", true, INT64_MAX},
        {"[9223372036854775808]", false, 0},
        {"[-9223372036854775809]", false, 0},
        {"[01]", false, 0},
        {"[1.0]", false, 0},
        {"[1e3]", false, 0},
        {"[-]", false, 0},
        {"[\"1\"]", false, 0},
    };
    for (const auto& c : cases) {
        auto r = parse_request(c.text, shape);
        EXPECT_EQ(r.ok(), c.ok) << c.text << " " << r.error;
        // In the refused cases the value in the table is a filler and is not compared.
        if (r.ok()) {
            EXPECT_EQ(r.request->integer("n"), c.value);
        }
    }
}

// A borrowed value must read the same whether it can be a view of the input or had to be decoded
// because of an escape. The integer beside it shows that parsing goes on correctly after such a
// string, and in the object form before it.
TEST(RequestReader, BorrowedStringsReadAsTheirDecodedText) {
    const Member shape[] = {{"b", Kind::borrowed}, {"n", Kind::integer}};
    const std::string run(40, 'Q'), wide = "\xC3\xA4\xF0\x9F\x94\x91";
    struct Case {
        std::string text;
        std::string value;
    } cases[] = {
        {"[\"\",1]", ""},
        {"[\"" + run + "\",1]", run},
        {"[\"" + run + wide + run + "\",1]", run + wide + run},
        {"[\"" + run + "\\/" + run + "\",1]", run + "/" + run},
        {"{\"n\":1,\"b\":\"" + wide + "\\u00e4\"}", wide + "\xC3\xA4"},
    };
    for (const auto& c : cases) {
        auto r = parse_request(c.text, shape);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error;
        EXPECT_EQ(r.request->borrowed("b"), c.value) << c.text;
        // A copied request must not lean on the one it came from.
        Request copy = *r.request;
        // Destroying the first request leaves c.text alive, so a copy may go on viewing the input.
        // It must not view decoded text that the first request owned, as in the cases with an
        // escape.
        r.request.reset();
        EXPECT_EQ(copy.borrowed("b"), c.value) << c.text;
    }
    // 40 bytes of run after the bracket and the quote put the control byte at 42.
    EXPECT_NE(parse_request("[\"" + run + "\x1f\",1]", shape).error.find("control character in string at byte 42"),
              std::string::npos);
    // An array carries no names, so the one in the message comes from the declared shape by
    // position.
    EXPECT_NE(parse_request("[\"" + run + "\",\"1\"]", shape).error.find("wrong type for member \"n\""),
              std::string::npos);
}

// Invalid UTF-8 is the reason given wherever it stands, even after a fault that a reader
// going front to back meets first, and inside long strings of every kind.
TEST(RequestReader, InvalidUtf8IsTheReasonWhereverItStands) {
    const Member shape[] = {{"s", Kind::secret}, {"b", Kind::borrowed}};
    const std::string run(40, 'Q');
    // In turn a sequence cut short, an encoded surrogate, an overlong form, a value above U+10FFFF
    // and a byte that UTF-8 does not use.
    for (const std::string& bad : {std::string("\xC3"), std::string("\xED\xA0\x80"), std::string("\xC0\x80"),
                                   std::string("\xF4\x90\x80\x80"), std::string("\xFF")}) {
        // Several texts have another fault further forward, such as the 1 where a string is due or
        // the x after the end. The encoding must win over those too.
        const std::string texts[] = {
            "[\"" + run + bad + run + "\",\"b\"]",
            "[\"s\",\"" + run + bad + run + "\"]",
            "[\"s\",\"" + run + "\\n" + bad + "\"]",
            "[1,\"" + bad + "\"]",
            "[\"s\",\"b\"] x" + bad,
            "[\"s\"," + bad + "]",
        };
        for (const auto& text : texts) {
            auto r = parse_request(text, shape);
            EXPECT_FALSE(r.ok());
            // The whole message is compared. It gives byte 0 wherever the bad sequence stands, so
            // the position speaks of the text as a whole.
            EXPECT_EQ(r.error, "invalid JSON request: text is not valid UTF-8 at byte 0") << text;
        }
    }
}

// Asking with the wrong accessor or for an undeclared name is a mistake in the calling code, not
// in the request, so it throws instead of filling the error text.
TEST(RequestReader, AccessorsCheckDeclaredKinds) {
    auto r = parse_request(R"(["P","O","N"])", kKeyExport);
    ASSERT_TRUE(r.ok());
    EXPECT_THROW(r.request->text("pem"), std::logic_error);
    EXPECT_THROW(r.request->secret("nope"), std::logic_error);
}

}  // namespace
}  // namespace trelvik::json
