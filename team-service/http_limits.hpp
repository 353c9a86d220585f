#pragma once
// What one client may make the service hold before and while it is served. Before it is
// known who asks, a request costs at most a head and a small body; a member's large body is
// read only once its session is checked. Nothing in the database waits on a client's bytes:
// a request goes there only once it is whole.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace trelvik::team::http_limits {

// Request line and header fields together. Ours are a few hundred bytes; a longer line is
// refused with 414, longer fields with 431, before more is read.
inline constexpr std::size_t kMaxHead = 16 * 1024;
// A body read before its sender is known: "challenge" and "join" (a key, an id and a
// secret: well under 1 KiB), and any other request's body up to this size.
inline constexpr std::uint64_t kMaxSmallBody = 8 * 1024;
// Every other body, with a length or in chunks (the README's figure).
inline constexpr std::uint64_t kMaxBody = 256u << 20;

// A kept-open connection waits this long for the next request (a backend polls every few
// seconds and opens a new connection when its old one was closed).
inline constexpr auto kIdle = std::chrono::seconds(5);
// From a request's first byte to the end of its head (and its small body, when it is not a
// member's): however slowly it trickles in, it ends then.
inline constexpr auto kHead = std::chrono::seconds(5);
// A large body and an answer may take long, but never this long without a byte.
inline constexpr auto kTransferIdle = std::chrono::seconds(60);
// A connection serves this many requests, then closes after the last answer.
inline constexpr int kRequestsPerConnection = 1000;

// Connections in all and from one address. At either bound a new connection takes the
// place of the one that has waited longest for a request head (of the same address at the
// address bound); when every one is in the middle of a request, the new one is closed.
inline constexpr std::size_t kMaxConnections = 4096;
inline constexpr std::size_t kMaxConnectionsPerAddress = 128;

// Requests in the database at once (each on a connection of its own), each on the thread
// that read it.
inline constexpr int kWorkers = 32;

}  // namespace trelvik::team::http_limits
