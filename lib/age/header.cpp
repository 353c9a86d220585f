/*
 * Reads and writes the text header of an age file and computes its MAC. parse_header walks the
 * lines through LineReader, collecting stanzas until the "---" line, and records where the MAC's
 * range ends and the payload starts. header_without_mac writes the same form up to that range's
 * end, so both sides authenticate the same bytes.
 */
#include "lib/age/header.hpp"

#include <string_view>

#include "lib/age/primitives.hpp"
#include "lib/base64/base64.hpp"

namespace trelvik::age {
namespace {

constexpr std::string_view kVersionLine = "age-encryption.org/v1";
constexpr std::size_t kColumns = 64;

bool is_argument(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < 33 || c > 126) return false;
    }
    return true;
}

// Keeps empty parts, so a doubled or trailing space yields an empty argument, which is_argument
// then refuses.
std::vector<std::string_view> split_spaces(std::string_view line) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t sp = line.find(' ', start);
        if (sp == std::string_view::npos) {
            parts.push_back(line.substr(start));
            return parts;
        }
        parts.push_back(line.substr(start, sp - start));
        start = sp + 1;
    }
}

// Hands out lines without their newline, as views into the data, which must outlive them. A last
// line with no newline counts as missing, and a carriage return stays part of the line.
class LineReader {
public:
    explicit LineReader(std::span<const std::uint8_t> data) : data_(data) {}
    bool next(std::string_view& line) {
        line_start_ = pos_;
        for (std::size_t i = pos_; i < data_.size(); ++i) {
            if (data_[i] == '\n') {
                line = std::string_view(reinterpret_cast<const char*>(data_.data() + pos_), i - pos_);
                pos_ = i + 1;
                return true;
            }
        }
        return false;
    }
    std::size_t line_start() const { return line_start_; }
    std::size_t position() const { return pos_; }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    std::size_t line_start_ = 0;
};

}  // namespace

// out is filled along the way, so after false it may hold some stanzas and must not be used. A
// header without stanzas parses; read_file then finds no match.
bool parse_header(std::span<const std::uint8_t> file, Header& out) {
    out = Header{};
    LineReader reader(file);
    std::string_view line;
    if (!reader.next(line) || line != kVersionLine) return false;
    for (;;) {
        if (!reader.next(line)) return false;
        if (line.starts_with("---")) {
            auto parts = split_spaces(line);
            if (parts.size() != 2 || parts[0] != "---") return false;
            auto mac = base64::decode_unpadded(parts[1]);
            if (!mac || mac->size() != 32) return false;
            std::copy(mac->begin(), mac->end(), out.mac.begin());
            // The MAC covers the three dashes but not the space or the MAC itself, just where
            // header_without_mac stops.
            out.mac_covered = reader.line_start() + 3;
            out.payload_start = reader.position();
            return true;
        }
        auto parts = split_spaces(line);
        if (parts.size() < 2 || parts[0] != "->") return false;
        Stanza stanza;
        for (std::size_t i = 1; i < parts.size(); ++i) {
            if (!is_argument(parts[i])) return false;
            if (i == 1) stanza.type = std::string(parts[i]);
            else stanza.args.emplace_back(parts[i]);
        }
        // Body lines are full (64 columns) until one shorter line, maybe empty, ends the stanza.
        for (;;) {
            if (!reader.next(line) || line.size() > kColumns) return false;
            // Lines can be decoded one by one because 64 characters are exactly 48 bytes, so no
            // byte straddles two lines.
            auto chunk = base64::decode_unpadded(line);
            if (!chunk) return false;
            stanza.body.insert(stanza.body.end(), chunk->begin(), chunk->end());
            if (line.size() < kColumns) break;
        }
        out.stanzas.push_back(std::move(stanza));
    }
}

std::string header_without_mac(const std::vector<Stanza>& stanzas) {
    std::string text(kVersionLine);
    text += '\n';
    for (const auto& s : stanzas) {
        text += "-> ";
        text += s.type;
        for (const auto& a : s.args) {
            text += ' ';
            text += a;
        }
        text += '\n';
        std::string body = base64::encode(s.body, base64::Padding::unpadded);
        std::size_t pos = 0;
        // A 32-byte body is one line of 43 characters. A 48-byte body fills one line of 64 and
        // needs an empty line after it, or the reader would take the next stanza for more body.
        for (; body.size() - pos >= kColumns; pos += kColumns) {
            text.append(body, pos, kColumns);
            text += '\n';
        }
        text.append(body, pos, std::string::npos);  // the short last line, maybe empty
        text += '\n';
    }
    text += "---";
    return text;
}

// The salt is empty and the label "header" sets this key apart from the payload key. covered must
// end right after "---".
std::array<std::uint8_t, 32> header_mac(std::span<const std::uint8_t, 16> file_key,
                                        std::span<const std::uint8_t> covered) {
    secure::SecretArray<32> key;
    hkdf_sha256(file_key, {}, "header", std::span<std::uint8_t>(key.data(), key.size()));
    std::array<std::uint8_t, 32> mac{};
    hmac_sha256(std::span<const std::uint8_t>(key.data(), key.size()), covered, mac);
    return mac;
}

}  // namespace trelvik::age
