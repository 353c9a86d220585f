#pragma once
// age's X25519 recipients ("age1…", lower case) and identities
// ("AGE-SECRET-KEY-1…", upper case), and the stanza that wraps a file key to them.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/age/header.hpp"
#include "lib/secure/secure_memory.hpp"

namespace trelvik::age {

using FileKey = secure::SecretArray<16>;

enum class Unwrap { NotMine, Invalid, Opened };

class X25519Recipient {
public:
    static std::optional<X25519Recipient> parse(std::string_view text);
    explicit X25519Recipient(std::span<const std::uint8_t, 32> public_key);
    std::string text() const;
    std::span<const std::uint8_t, 32> public_key() const { return key_; }
    Stanza wrap(const FileKey& file_key) const;
    bool operator==(const X25519Recipient& other) const { return key_ == other.key_; }

private:
    std::array<std::uint8_t, 32> key_{};
};

class X25519Identity {
public:
    static X25519Identity generate();
    static std::optional<X25519Identity> parse(std::string_view text);
    X25519Identity(const X25519Identity& other);
    X25519Identity& operator=(const X25519Identity&) = delete;

    // The identity text is a secret: it comes in a wiped buffer.
    secure::SecureBytes text() const;
    X25519Recipient recipient() const { return X25519Recipient(public_key_); }
    // Opened: file_key holds the key. Invalid: an X25519 stanza that no correct
    // file can hold (wrong arguments or lengths, a low-order share).
    Unwrap unwrap(const Stanza& stanza, FileKey& file_key) const;

private:
    explicit X25519Identity(std::span<const std::uint8_t, 32> secret);
    secure::SecretArray<32> secret_;
    std::array<std::uint8_t, 32> public_key_{};
};

}  // namespace trelvik::age
