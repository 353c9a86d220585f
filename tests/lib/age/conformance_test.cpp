// The public age conformance vectors: every success file decrypts to its payload,
// every failing file fails in the category its "expect" line names.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <map>
#include <sstream>

#include "lib/age/age.hpp"
#include "tests/support/process.hpp"

namespace age = trelvik::age;
using trelvik::secure::SecureBytes;

namespace {

// Copied into the repository beside this test (origin and licence in its README.md
// and LICENSE). Read only while the test runs: listing the tests reads no file.
const std::string kVectorDir = std::string(TRELVIK_SOURCE_DIR) + "/tests/lib/age/testdata";

// One vector file, taken apart. The fields are a multimap because a key may stand on several
// lines, as "passphrase" does; the body is kept as raw bytes.
struct Vector {
    std::string name;
    std::multimap<std::string, std::string> fields;
    std::string body;
};

// The first empty line ends the fields, so later ones stay in the body. Relies on that empty line
// being there and on a ": " in each line before it. For "expect: success" the colon is at 6, so
// the key is the first 6 characters and the value starts at 8.
Vector load(const std::string& name) {
    Vector v;
    v.name = name;
    std::string data = trelvik::test::read_file(kVectorDir + "/" + name);
    auto split = data.find("\n\n");
    std::istringstream head(data.substr(0, split));
    for (std::string line; std::getline(head, line);) {
        auto colon = line.find(": ");
        v.fields.emplace(line.substr(0, colon), line.substr(colon + 2));
    }
    v.body = data.substr(split + 2);
    return v;
}

// An absent key and an empty value give the same result. For a repeated key this yields just one
// of its values, which is why check() walks the passphrases itself.
std::string field(const Vector& v, const std::string& key) {
    auto it = v.fields.find(key);
    return it == v.fields.end() ? std::string() : it->second;
}

// Inflates in steps of 64 KiB until zlib reports something other than Z_OK. Input that is cut
// short ends the loop with Z_BUF_ERROR, so it throws instead of returning a partial body.
std::string inflate_all(const std::string& in) {
    z_stream z{};
    inflateInit(&z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    std::string out;
    char buf[1 << 16];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        // avail_out is the space left unused, so the difference is what this step produced.
        out.append(buf, sizeof buf - z.avail_out);
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("bad zlib data in vector");
    return out;
}

std::string sha256_hex(const SecureBytes& data) {
    unsigned char md[32];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        // High half first: the byte 0xA7 becomes "a7".
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

// Puts a library error into the words of the "expect" lines. Malformed and InvalidStanza share one
// category, since the vectors do not tell them apart.
std::string category(age::Error e) {
    switch (e) {
        case age::Error::None: return "success";
        case age::Error::Malformed:
        case age::Error::InvalidStanza: return "header failure";
        case age::Error::NoMatch: return "no match";
        case age::Error::HeaderMac: return "HMAC failure";
        case age::Error::Payload: return "payload failure";
        case age::Error::TooLarge: return "too large";
        case age::Error::NoRecipients: return "no recipients";
    }
    return "?";
}

std::vector<std::string> vector_names() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(kVectorDir)) {
        auto name = entry.path().filename().string();
        if (name != "README.md" && name != "LICENSE" && name[0] != '.') names.push_back(name);
    }
    // Directory iteration has no defined order; sorting makes the run and the lists of skipped
    // names repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

// Why a vector is not checked, or nullopt when it was.
std::optional<std::string> check(const std::string& name) {
    SCOPED_TRACE(name);
    Vector v = load(name);
    if (field(v, "armored") == "yes") return "the armored text form is not part of this library";
    std::string file = field(v, "compressed") == "zlib" ? inflate_all(v.body) : v.body;
    auto bytes = trelvik::secure::as_bytes(file);
    SecureBytes plain;
    age::Error result = age::Error::NoMatch;
    if (v.fields.count("passphrase") == 0) {
        // A vector without a key must fail before any key is tried: any identity will do.
        auto identity = v.fields.count("identity") != 0 ? age::X25519Identity::parse(field(v, "identity"))
                                                        : std::optional(age::X25519Identity::generate());
        if (!identity) return "post-quantum identities are not part of this library";
        result = age::decrypt(*identity, bytes, plain);
    } else {
        // Several passphrases: the file opens if any opens it; a hard failure ends the search.
        auto range = v.fields.equal_range("passphrase");
        for (auto it = range.first; it != range.second; ++it) {
            result =
                age::decrypt_with_passphrase(trelvik::secure::as_bytes(it->second), bytes, plain, age::kMaxWorkFactor);
            // NoMatch moves on to the next passphrase; success or another error is final. If none
            // fits, the result stays NoMatch.
            if (result != age::Error::NoMatch) break;
        }
    }
    EXPECT_EQ(category(result), field(v, "expect")) << field(v, "comment");
    // The payload field is a SHA-256 in hex, compared only when decryption succeeded.
    if (result == age::Error::None) {
        EXPECT_EQ(sha256_hex(plain), field(v, "payload"));
    }
    return std::nullopt;
}

TEST(AgeConformance, EveryVectorDecryptsOrFailsInTheExpectedCategory) {
    ASSERT_TRUE(std::filesystem::is_directory(kVectorDir)) << kVectorDir;
    std::map<std::string, std::vector<std::string>> skipped;
    bool checked_any = false;
    for (const auto& name : vector_names()) {
        // A returned reason means skipped. A mismatch inside check() is recorded as a test failure
        // and still counts as checked.
        if (auto reason = check(name)) {
            skipped[*reason].push_back(name);
        } else {
            checked_any = true;
        }
    }
    // Without this, a folder with no vectors, or one where each was skipped, would pass.
    EXPECT_TRUE(checked_any) << "no vector in " << kVectorDir;
    for (const auto& [reason, names] : skipped) {
        std::string list;
        for (const auto& name : names) list += " " + name;
        std::cout << "Not checked (" << reason << "):" << list << "\n";
    }
}

}  // namespace
