#pragma once
// Blowfish with the expensive key schedule ("eksblowfish") that bcrypt_pbkdf needs:
// besides the plain key setup it mixes a salt into the schedule and can be re-keyed
// repeatedly from the current state. Written here because no Debian library offers
// the salted schedule (OpenSSL's Blowfish has only the plain one, and is a legacy
// algorithm there).
#include <cstddef>
#include <cstdint>
#include <span>

namespace trelvik::openssh {

class Blowfish {
public:
    // The initial state (pi digits); ~Blowfish wipes the state.
    Blowfish() noexcept;
    ~Blowfish();
    Blowfish(const Blowfish&) = delete;
    Blowfish& operator=(const Blowfish&) = delete;

    // Mixes `key` into the current schedule (the plain Blowfish key setup when
    // called once on the initial state).
    void expand_key(std::span<const std::uint8_t> key) noexcept;
    // Mixes `key` and `salt` into the current schedule (bcrypt's salted setup).
    void expand_key_with_salt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> salt) noexcept;

    // Two independent states at once, each as if by expand_key / expand_key_with_salt;
    // faster than one after the other.
    static void expand_key_pair(Blowfish& a, Blowfish& b, std::span<const std::uint8_t> key_a,
                                std::span<const std::uint8_t> key_b) noexcept;
    static void expand_key_with_salt_pair(Blowfish& a, Blowfish& b, std::span<const std::uint8_t> key,
                                          std::span<const std::uint8_t> salt_a,
                                          std::span<const std::uint8_t> salt_b) noexcept;

    void encrypt_block(std::uint32_t& left, std::uint32_t& right) const noexcept;
    void decrypt_block(std::uint32_t& left, std::uint32_t& right) const noexcept;

private:
    friend struct BlowfishLanes;
    std::uint32_t p_[18];
    std::uint32_t s_[4][256];
};

// The next four bytes of `data`, big-endian, wrapping around at its end; `pos` carries on.
std::uint32_t stream_word(std::span<const std::uint8_t> data, std::size_t& pos) noexcept;

}  // namespace trelvik::openssh
