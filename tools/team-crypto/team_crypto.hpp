#pragma once
// qelt-team-crypto: one JSON request on standard input ("identity", "encrypt" or
// "decrypt"), one compact JSON answer on standard output, or one German message
// on standard error and exit status 1.
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "lib/age/x25519.hpp"
#include "lib/secure/secure_memory.hpp"
#include "tools/team-crypto/block.hpp"

namespace trelvik::team_crypto {

inline constexpr std::size_t kMaxRequest = 56'000'000;
inline constexpr std::size_t kMaxPlaintextText = 53'333'336;  // Base64 length of 40,000,000 bytes
inline constexpr std::size_t kMaxPlaintext = 40'000'000;
inline constexpr std::size_t kMaxRecipients = 64;
inline constexpr std::size_t kMaxFile = 41'000'000;
inline constexpr std::size_t kMaxCiphertextText = 54'666'668;  // Base64 length of 41,000,000 bytes

struct Outcome {
    Block answer;         // the JSON answer on success, unless it was sent as it was made
    std::string message;  // the German message on failure
    bool sent = false;    // the answer went to the sink in parts
    bool ok() const noexcept { return message.empty(); }
};

// Where an answer made in parts goes; false when it cannot take them.
using AnswerSink = std::function<bool(std::span<const std::uint8_t>)>;

// Recipient texts in request order: a repeat of an earlier text, then a text that
// is no X25519 recipient, each fail; the first failing entry decides the message.
struct Recipients {
    std::vector<age::X25519Recipient> recipients;
    std::string message;
};
Recipients collect_recipients(const std::vector<std::string>& texts);

// Steps 2 to 5 of a run: the request bytes (at most kMaxRequest) to an answer or a message.
Outcome answer_request(std::span<const std::uint8_t> request);

// The program's body: reads in_fd, writes out_fd or err_fd, returns the exit status.
// on_parsed, when set, runs once the request is parsed, before its data is decoded (a test
// cuts the request's file there).
int run_team_crypto(int in_fd, int out_fd, int err_fd, const std::function<void()>& on_parsed = {});

}  // namespace trelvik::team_crypto
