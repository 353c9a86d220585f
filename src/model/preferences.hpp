// The display preferences of this device (colour scheme, density, reduced
// motion): "preferences.json" in the data directory, with the older text file
// "appearance" still read as a fallback.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace trelvik {

enum class ThemeMode { System, Light, Dark };
enum class Density { Comfortable, Compact };

struct Preferences {
    ThemeMode theme = ThemeMode::System;
    Density density = Density::Comfortable;
    bool reduce_motion = false;
    bool operator==(const Preferences&) const = default;
};

// Never fails: a missing or invalid file falls back to "appearance", a missing
// "appearance" to the defaults.
Preferences load_preferences(const std::filesystem::path& data_dir);

// The exact file text: three members in a fixed order, two-space indent, no
// final line break.
std::string preferences_text(const Preferences& prefs);

// Parses the file text; nothing when it is not exactly one valid object with
// well-typed, known values (unknown members are skipped).
std::optional<Preferences> parse_preferences(std::string_view text);

// Writes the file through an exclusively created temporary file and a rename.
// The error's message() is the text shown to the user.
std::error_code save_preferences(const std::filesystem::path& data_dir, const Preferences& prefs);

// The theme in effect: dark for Dark, light for Light, the system's for System.
bool resolve_dark(ThemeMode theme, bool system_dark);

}  // namespace trelvik
