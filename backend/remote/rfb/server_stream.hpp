#pragma once
// Follows an RFB connection as a relay between a VNC server and the client library sees
// it, and lets through only server bytes the client can take: the handshake with no
// security but "none" and the classic VNC password, then messages whose every length,
// count and size is known before they pass, in encodings the client offered, with
// rectangles inside the desktop. The client's own bytes are only watched: its version,
// its security choice, its pixel format and the encodings it offers.
//
// Incremental: bytes may arrive split anywhere. What it holds of an unfinished field is
// bounded by kMaxHeld; payloads (pixels, compressed data, cut text) pass as they come.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace trelvik::backend::remote::rfb {

enum class Fault {
    none,
    not_vnc,          // no RFB version, or a handshake no server sends
    security,         // a security type other than none and the VNC password
    malformed,        // a message or field that is not valid RFB
    unrequested,      // an encoding or message the client did not offer
    outside_desktop,  // a rectangle outside the desktop
    compressed_size,  // compressed data longer than its rectangle can unpack to
    clipboard_size,   // cut text over kMaxCutText
};

class ServerStream {
public:
    static constexpr std::size_t kMaxHeld = 4096 + 16;
    static constexpr std::uint32_t kMaxCutText = 1u << 20;
    static constexpr std::uint32_t kMaxText = 1u << 20;  // failure reasons, the desktop name
    static constexpr std::size_t kMaxClientHeld = 20;    // SetPixelFormat

    // The client's bytes, in order (they all pass; the caller sends them on).
    void client_bytes(std::span<const std::uint8_t> in);

    // Server bytes: appends to `out` what may reach the client and returns how many
    // bytes of `in` were taken. Takes fewer than offered only while it waits for the
    // client (call again after client_bytes) or after a fault.
    std::size_t server_bytes(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out);

    Fault fault() const noexcept { return fault_; }
    // The server answered the security handshake with a refusal (a wrong password).
    bool refused() const noexcept { return refused_; }
    // True once the handshake is over and the client has said what it accepts.
    bool in_session() const noexcept;
    std::uint16_t width() const noexcept { return width_; }
    std::uint16_t height() const noexcept { return height_; }
    // Bytes held of an unfinished field (never above kMaxHeld).
    std::size_t held() const noexcept { return held_size_; }

private:
    enum class S : std::uint8_t;
    enum class C : std::uint8_t;
    // Where the stream goes on once a payload has passed.
    enum class Then : std::uint8_t { message, rect, tile, closed, setup };

public:
    ServerStream();

private:
    void step();
    void expect(S state, std::size_t bytes);
    void fail(Fault f) { fault_ = f; }
    void pass_then(std::uint64_t bytes, Then then);
    void resume(Then then);
    void next_message();
    void next_rect();
    void begin_rect();
    void begin_tile();
    void end_tile();
    void on_tight_control(std::uint8_t control);
    void after_tight_filter(unsigned bits_per_pixel);
    void on_tight_length(std::uint32_t length);
    bool offered(std::int32_t encoding) const;
    unsigned tight_pixel() const;
    void client_step();

    Fault fault_ = Fault::none;

    // Server side: the field being gathered, or a payload passing as it comes.
    S state_;
    std::size_t need_ = 12;
    std::uint8_t held_[kMaxHeld];
    std::size_t held_size_ = 0;
    std::size_t field_size_ = 0;
    bool drop_field_ = false;
    std::uint64_t payload_ = 0;
    bool drop_payload_ = false;
    Then after_payload_ = Then::message;

    // The handshake as the client answered it.
    int major_ = 0, minor_ = 0;
    bool client_version_known_ = false;
    bool listed_types_[256] = {};
    int chosen_type_ = -1;  // -1: not yet chosen
    bool refused_ = false;

    // The session.
    std::uint16_t width_ = 0, height_ = 0;
    std::uint32_t rects_left_ = 0;
    std::uint16_t rx_ = 0, ry_ = 0, rw_ = 0, rh_ = 0;
    std::int32_t encoding_ = 0;
    std::uint32_t subrects_left_ = 0;
    unsigned tile_x_ = 0, tile_y_ = 0, tile_w_ = 0, tile_h_ = 0;
    std::uint8_t tile_flags_ = 0;
    unsigned palette_colours_ = 0;
    bool tight_jpeg_ = false;
    bool tight_no_zlib_ = false;
    std::uint64_t tight_data_ = 0;  // a Tight rectangle's data after its filter
    unsigned compact_bytes_ = 0;
    std::uint32_t compact_value_ = 0;

    // Client side.
    C client_state_;
    std::size_t client_need_ = 12;
    std::uint8_t client_held_[kMaxClientHeld];
    std::size_t client_held_size_ = 0;
    std::uint64_t client_skip_ = 0;
    std::size_t encodings_left_ = 0;
    bool client_lost_ = false;  // a message we do not know: nothing more is learnt
    bool setup_known_ = false;
    unsigned bytes_per_pixel_ = 0;
    bool cut_zeros_ = false;  // 32-bit pixels of depth 24 at 8 bits a colour: Tight sends 3 bytes
    std::vector<std::int32_t> offered_;
};

}  // namespace trelvik::backend::remote::rfb
