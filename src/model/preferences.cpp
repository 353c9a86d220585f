/*
 * Loads, checks and writes the display preferences. Loading reads the whole file, rejects bytes
 * the parser would let through, then runs a SAX parse in which PreferencesReader fills a
 * Preferences value and refuses bad input by returning false from a callback. A rejected or
 * unreadable file leads to the older one-word theme file. Saving builds the text by hand and
 * replaces the file in one step, and what it writes is accepted again by the reader.
 */
#include "model/preferences.hpp"

#include <fstream>
#include <iterator>
#include <optional>
#include <unistd.h>

#include "lib/json/json.hpp"

#include "lib/files/atomic_file.hpp"
#include "model/unicode_text.hpp"

namespace trelvik {
namespace {

using json = trelvik::Json;

// These words must match the ones PreferencesReader::string accepts, otherwise a saved file would
// be rejected on the next load.
const char* theme_name(ThemeMode mode) {
    switch (mode) {
        case ThemeMode::Light: return "light";
        case ThemeMode::Dark: return "dark";
        case ThemeMode::System: break;
    }
    return "system";
}

const char* density_name(Density density) { return density == Density::Compact ? "compact" : "comfortable"; }

// Reads the top-level members while the parser checks the syntax: a duplicate
// known member, a mistyped value or a theme or density name that is not ours
// fails the whole file; members of other names are skipped.
class PreferencesReader {
public:
    // Filled during the parse, so it can be half set when a later member fails. parse_preferences
    // hands it out only after the whole text was accepted.
    Preferences prefs;

    bool null() { return scalar(Kind::Other); }
    bool boolean(bool v) {
        if (depth_ == 1 && member_ == Member::ReduceMotion) prefs.reduce_motion = v;
        return scalar(Kind::Bool);
    }
    bool number_integer(json::number_integer_t) { return scalar(Kind::Other); }
    bool number_unsigned(json::number_unsigned_t) { return scalar(Kind::Other); }
    bool number_float(json::number_float_t, const std::string&) { return scalar(Kind::Other); }
    bool binary(json::binary_t&) { return false; }
    bool string(std::string& v) {
        // Only direct members of the outermost object are looked at; at greater depth member_
        // still names the enclosing member.
        if (depth_ == 1) {
            if (member_ == Member::Theme) {
                if (v == "system") prefs.theme = ThemeMode::System;
                else if (v == "light") prefs.theme = ThemeMode::Light;
                else if (v == "dark") prefs.theme = ThemeMode::Dark;
                else return false;
            } else if (member_ == Member::Density) {
                if (v == "comfortable") prefs.density = Density::Comfortable;
                else if (v == "compact") prefs.density = Density::Compact;
                else return false;
            }
        }
        return scalar(Kind::String);
    }
    bool start_object(std::size_t) {
        if (depth_ == 0) {
            seen_object_ = true;
        } else if (depth_ == 1 && member_ != Member::Other) {
            // A known member must hold a plain value, so an object here, as in "theme": {}, fails
            // the file.
            return false;
        }
        // Objects and arrays share one depth count that includes the outermost object: 128 open
        // levels pass, the 129th stops the parse.
        return ++depth_ <= 128;
    }
    bool key(std::string& k) {
        // Keys of nested objects leave member_ and seen_ alone, so a "theme" inside an unknown
        // member is neither applied nor taken for a duplicate.
        if (depth_ != 1) return true;
        member_ = k == "theme"          ? Member::Theme
                  : k == "density"      ? Member::Density
                  : k == "reduceMotion" ? Member::ReduceMotion
                                        : Member::Other;
        if (member_ != Member::Other) {
            // One bit per known member: Theme 1, Density 2, ReduceMotion 4. A second "density"
            // finds bit 2 already set and ends the parse.
            const auto bit = 1u << static_cast<unsigned>(member_);
            if (seen_ & bit) return false;
            seen_ |= bit;
        }
        return true;
    }
    bool end_object() {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) {
        if (depth_ == 0) return false;
        if (depth_ == 1 && member_ != Member::Other) return false;
        return ++depth_ <= 128;
    }
    bool end_array() {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    bool seen_object() const { return seen_object_; }

private:
    enum class Member : unsigned { Theme, Density, ReduceMotion, Other };
    enum class Kind { Bool, String, Other };

    // The type check shared by the value callbacks. Null and numbers arrive as Other, so "theme":
    // null fails the file instead of standing for the default, while unknown members and nested
    // values pass with any type.
    bool scalar(Kind kind) {
        if (depth_ == 0) return false;  // the file must hold an object
        if (depth_ != 1) return true;
        switch (member_) {
            case Member::Theme:
            case Member::Density: return kind == Kind::String;
            case Member::ReduceMotion: return kind == Kind::Bool;
            case Member::Other: return true;
        }
        return true;
    }

    int depth_ = 0;
    Member member_ = Member::Other;
    unsigned seen_ = 0;
    bool seen_object_ = false;
};

// An empty file gives an empty string, not none; parse_preferences then rejects it because it
// holds no object.
std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

ThemeMode legacy_theme(const std::filesystem::path& data_dir) {
    const auto bytes = read_file(data_dir / "appearance");
    if (!bytes) return ThemeMode::System;
    // The view points into `bytes`, which must outlive it. Trimming lets a word followed by a line
    // break still match.
    const std::string_view word = trim_unicode_whitespace(*bytes);
    if (word == "light") return ThemeMode::Light;
    if (word == "dark") return ThemeMode::Dark;
    return ThemeMode::System;
}

}  // namespace

std::optional<Preferences> parse_preferences(std::string_view text) {
    // The parser skips a leading UTF-8 byte order mark by itself, so it has to be refused before
    // parsing.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
    // nlohmann takes a NUL byte for the end of its input and would not look at
    // what follows; a raw NUL is never valid JSON.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    PreferencesReader reader;
    // The last argument asks for strict parsing: anything but whitespace after the object is an
    // error. A callback that returned false also makes this call return false.
    if (!json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json, true)) return std::nullopt;
    if (!reader.seen_object()) return std::nullopt;
    return reader.prefs;
}

Preferences load_preferences(const std::filesystem::path& data_dir) {
    // Without a data folder the names would resolve against the working folder,
    // where files belong to someone else.
    if (data_dir.empty()) return {};
    if (const auto bytes = read_file(data_dir / "preferences.json")) {
        if (auto prefs = parse_preferences(*bytes)) return *prefs;
    }
    // The older file knows only the theme; density and reduced motion keep their defaults.
    Preferences prefs;
    prefs.theme = legacy_theme(data_dir);
    return prefs;
}

// Every inserted value is one of a few fixed words, so nothing needs JSON escaping.
std::string preferences_text(const Preferences& prefs) {
    std::string out = "{\n  \"theme\": \"";
    out += theme_name(prefs.theme);
    out += "\",\n  \"density\": \"";
    out += density_name(prefs.density);
    out += "\",\n  \"reduceMotion\": ";
    out += prefs.reduce_motion ? "true" : "false";
    out += "\n}";
    return out;
}

std::error_code save_preferences(const std::filesystem::path& data_dir, const Preferences& prefs) {
    if (data_dir.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
    std::error_code ec;
    // A folder that already exists is no error; missing parent folders are created too.
    std::filesystem::create_directories(data_dir, ec);
    if (ec) return ec;
    return files::replace_file_atomically(data_dir / "preferences.json", preferences_text(prefs));
}

bool resolve_dark(ThemeMode theme, bool system_dark) {
    switch (theme) {
        case ThemeMode::Dark: return true;
        case ThemeMode::Light: return false;
        case ThemeMode::System: break;
    }
    return system_dark;
}

}  // namespace trelvik
