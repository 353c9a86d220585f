/*
 * Follows both directions of an RFB connection and passes the server's bytes on field by field,
 * once the lengths, positions and types in them fit what the client asked for. server_bytes
 * gathers a field in held_, step judges it and names the next one, and longer data passes as
 * counted payload. client_bytes only listens: it learns the version, security type, pixel format
 * and encodings that the server side measures against. Client bytes therefore have to be handed in
 * before the server bytes that answer them; until then the wait states hold the server's bytes
 * back. The first fault ends the server side for good.
 */
#include "backend/remote/rfb/server_stream.hpp"

#include <algorithm>

namespace trelvik::backend::remote::rfb {

namespace {

// Encodings (RFB and the pseudo-encodings the client library offers by itself).
constexpr std::int32_t kRaw = 0, kCopyRect = 1, kRre = 2, kCoRre = 4, kHextile = 5, kZlib = 6, kTight = 7, kZrle = 16;
constexpr std::int32_t kLastRect = -224, kNewFbSize = -223, kExtDesktopSize = -308, kXvp = -309, kQemuKeys = -258;
// Written unsigned and cast, because encodings are compared as signed numbers: 0xFFFE0000 is
// -131072, just as the rectangle header yields it.
constexpr std::int32_t kLedState = static_cast<std::int32_t>(0xFFFE0000u);
constexpr std::int32_t kSupportedMessages = static_cast<std::int32_t>(0xFFFE0001u);
constexpr std::int32_t kSupportedEncodings = static_cast<std::int32_t>(0xFFFE0002u);
constexpr std::int32_t kServerIdentity = static_cast<std::int32_t>(0xFFFE0003u);
// Both ends belong to the range: a client that offered any level from -32 to -23 may be sent JPEG
// rectangles.
constexpr std::int32_t kQuality0 = -32, kQuality9 = -23;

// Security types and results.
constexpr std::uint8_t kSecNone = 1, kSecVncAuth = 2;

// The client library's own buffers that a rectangle's data must fit.
constexpr std::uint64_t kLibraryBuffer = 640 * 480;
// A wider rectangle that uses the gradient filter is refused as malformed.
constexpr unsigned kTightGradientMaxWidth = 2048;
// Shorter data comes bare, with neither a length nor compression: 11 bytes pass as they are, 12
// are preceded by a length.
constexpr std::uint64_t kTightMinToCompress = 12;

// Numbers arrive high byte first: the bytes 01 02 are 258.
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t u32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The most a zlib stream can take to carry `raw` bytes (stored blocks, a flush per
// rectangle and the stream header), with room to spare.
std::uint64_t deflate_bound(std::uint64_t raw) { return raw + raw / 256 + 1024; }

// "RFB xxx.yyy\n" with decimal digits.
bool parse_version(const std::uint8_t* p, int& major, int& minor) {
    // A '0' in the shape stands for any digit; the other characters must match exactly, the
    // newline included.
    static constexpr char kShape[] = "RFB 000.000\n";
    for (int i = 0; i < 12; ++i) {
        if (kShape[i] == '0') {
            if (p[i] < '0' || p[i] > '9') return false;
        } else if (p[i] != kShape[i]) {
            return false;
        }
    }
    // "003.008" gives 3 and 8. A text of the wrong shape has returned before this, so both numbers
    // then stay as they were.
    major = (p[4] - '0') * 100 + (p[5] - '0') * 10 + (p[6] - '0');
    minor = (p[8] - '0') * 100 + (p[9] - '0') * 10 + (p[10] - '0');
    return true;
}

}  // namespace

// Where the server side stands. The wait_ states take no bytes until client_bytes has learnt what
// they need, payload passes counted bytes along, closed swallows what still comes, and the others
// name the field being gathered in held_.
enum class ServerStream::S : std::uint8_t {
    version,
    wait_client_version,
    security_count,
    security_types,
    security_type_33,
    wait_client_choice,
    challenge,
    security_result,
    reason_length,
    closed,
    server_init,
    wait_setup,
    message_type,
    update_header,
    rect_header,
    copy_rect,
    rre_header,
    rre_subrect,
    tile_flags,
    tile_head,
    tile_subrects,
    zlib_length,
    tight_control,
    tight_fill,
    tight_filter,
    tight_palette_size,
    tight_palette,
    tight_compact,
    ext_desktop_header,
    ext_desktop_screens,
    colour_map_header,
    cut_text_header,
    xvp,
    payload,
};

// What the client is about to send. server_chose is the exception: it reads no field and stands
// for the time in which the server, not the client, picks the security type.
enum class ServerStream::C : std::uint8_t {
    version,
    server_chose,
    security_choice,
    auth_response,
    client_init,
    message_type,
    set_pixel_format,
    set_encodings_header,
    set_encodings,
    cut_header,
};

ServerStream::ServerStream() : state_(S::version), client_state_(C::version) {}

// The client sends its encodings only after the server's init.
bool ServerStream::in_session() const noexcept { return setup_known_ && fault_ == Fault::none; }

bool ServerStream::offered(std::int32_t encoding) const {
    // Answers for the client's latest list, as a new SetEncodings message clears the old one.
    return std::find(offered_.begin(), offered_.end(), encoding) != offered_.end();
}

// Tight leaves out the unused fourth byte of a 32-bit pixel with 24-bit depth; other formats keep
// their full size.
unsigned ServerStream::tight_pixel() const { return cut_zeros_ ? 3 : bytes_per_pixel_; }

// Begins a field of `bytes` bytes. Zero is allowed: server_bytes then calls step at once with an
// empty field and waits for no input.
void ServerStream::expect(S state, std::size_t bytes) {
    state_ = state;
    need_ = bytes;
    held_size_ = 0;
}

void ServerStream::pass_then(std::uint64_t bytes, Then then) {
    // The payload state waits for at least one more input byte before it moves on, so an empty
    // payload must not enter it.
    if (bytes == 0) return resume(then);
    held_size_ = 0;
    need_ = 0;
    payload_ = bytes;
    // Passing on is the default; a caller that wants the payload dropped sets the flag after this
    // call.
    drop_payload_ = false;
    after_payload_ = then;
    state_ = S::payload;
}

void ServerStream::resume(Then then) {
    switch (then) {
        case Then::message: return next_message();
        case Then::rect: return next_rect();
        case Then::tile: return end_tile();
        case Then::closed: state_ = S::closed; return;
        case Then::setup: state_ = S::wait_setup; return;
    }
}

void ServerStream::next_message() { expect(S::message_type, 1); }

void ServerStream::next_rect() {
    if (rects_left_ == 0) return next_message();
    // Counted down before the header is read, so rects_left_ is the number of rectangles after the
    // current one.
    --rects_left_;
    expect(S::rect_header, 12);
}

// ---- server bytes ----------------------------------------------------------------------

std::size_t ServerStream::server_bytes(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
    // The result is how much of `in` was used up. It can be less than in.size() while the server
    // is ahead of the client; the rest has to be offered again after client_bytes has learnt more.
    std::size_t taken = 0;
    while (fault_ == Fault::none) {
        switch (state_) {
            case S::wait_client_version:
                if (!client_version_known_) return taken;
                // The client library answers 3.7 and later with a list of types, earlier
                // versions with the server's choice.
                if (major_ == 3 && minor_ > 6) expect(S::security_count, 1);
                else expect(S::security_type_33, 4);
                continue;
            case S::wait_client_choice:
                if (chosen_type_ < 0) return taken;
                // Without a password there is no challenge, and only 3.8 and later send a result
                // for that case: under 3.7 the server's init follows directly.
                if (chosen_type_ == kSecVncAuth) expect(S::challenge, 16);
                else if ((major_ == 3 && minor_ > 7) || major_ > 3) expect(S::security_result, 4);
                else expect(S::server_init, 24);
                continue;
            case S::wait_setup:
                // The size of pixel data depends on the client's format, and the permitted
                // rectangles on its encodings, so no message is read before both are known.
                if (!setup_known_) return taken;
                next_message();
                continue;
            case S::closed:
                // The client gave up after the server's refusal; nothing more reaches it.
                return in.size();
            case S::payload: {
                if (taken == in.size()) return taken;
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(payload_, in.size() - taken));
                // Payload goes straight from input to output, so its length is not bound by the
                // room in held_.
                if (!drop_payload_) out.insert(out.end(), in.begin() + taken, in.begin() + taken + n);
                taken += n;
                payload_ -= n;
                if (payload_ == 0) resume(after_payload_);
                continue;
            }
            default: break;
        }
        if (held_size_ < need_) {
            // A field may arrive in pieces: of a 12-byte rectangle header, 5 bytes can come now
            // and 7 with the next call.
            const std::size_t n = std::min(need_ - held_size_, in.size() - taken);
            std::copy(in.begin() + taken, in.begin() + taken + n, held_ + held_size_);
            held_size_ += n;
            taken += n;
            if (held_size_ < need_) return taken;
        }
        // A complete field: it reaches the client only once it is found good.
        const std::size_t before = out.size();
        out.insert(out.end(), held_, held_ + held_size_);
        // step needs the length of fields that vary in size, and held_size_ is cleared before it
        // runs. The bytes in held_ stay until the next field is copied over them.
        field_size_ = held_size_;
        held_size_ = 0;
        drop_field_ = false;
        step();
        // Only this field is taken back; fields accepted before it, even of the same message, stay
        // in `out`.
        if (fault_ != Fault::none || drop_field_) out.resize(before);
    }
    return taken;
}

void ServerStream::step() {
    const std::uint8_t* f = held_;
    switch (state_) {
        case S::version:
            if (int major, minor; !parse_version(f, major, minor)) return fail(Fault::not_vnc);
            // What follows depends on the version the client answers.
            state_ = S::wait_client_version;
            return;
        case S::security_count:
            if (f[0] == 0) return expect(S::reason_length, 4);
            expect(S::security_types, f[0]);
            return;
        case S::security_types:
            // Remembered for client_step, which accepts a choice only from this list. A type
            // listed twice changes nothing.
            for (std::size_t i = 0; i < field_size_; ++i) listed_types_[held_[i]] = true;
            state_ = S::wait_client_choice;
            return;
        case S::security_type_33: {
            const std::uint32_t type = u32(f);
            if (type == 0) return expect(S::reason_length, 4);
            if (type != kSecNone && type != kSecVncAuth) return fail(Fault::security);
            // Here the server has chosen; client_step reads this when the client's next byte
            // arrives.
            chosen_type_ = static_cast<int>(type);
            if (type == kSecVncAuth) return expect(S::challenge, 16);
            return expect(S::server_init, 24);
        }
        case S::challenge: expect(S::security_result, 4); return;
        case S::security_result: {
            const std::uint32_t result = u32(f);
            if (result == 0) return expect(S::server_init, 24);
            // Refused: 3.8 says why; the client then gives up.
            refused_ = true;
            if (major_ == 3 && minor_ > 7 && result == 1) return expect(S::reason_length, 4);
            state_ = S::closed;
            return;
        }
        case S::reason_length: {
            const std::uint32_t length = u32(f);
            if (length > kMaxText) return fail(Fault::not_vnc);
            pass_then(length, Then::closed);
            return;
        }
        case S::server_init: {
            width_ = u16(f);
            height_ = u16(f + 2);
            // The name's length stands behind width, height and a 16-byte pixel format: 2 + 2 + 16
            // = 20.
            const std::uint32_t name = u32(f + 20);
            if (name > kMaxText) return fail(Fault::not_vnc);
            pass_then(name, Then::setup);
            return;
        }
        case S::message_type:
            switch (f[0]) {
                case 0: return expect(S::update_header, 3);
                case 1:
                    // A colour map means nothing to a true-colour client, and the client
                    // library reads only its first byte: the whole message stays here.
                    drop_field_ = true;
                    return expect(S::colour_map_header, 5);
                case 2: return next_message();
                case 3: return expect(S::cut_text_header, 7);
                case 250:
                    if (!offered(kXvp)) return fail(Fault::unrequested);
                    return expect(S::xvp, 3);
                default: return fail(Fault::malformed);
            }
        case S::colour_map_header: {
            const std::uint32_t first = u16(f + 1), count = u16(f + 3);
            // Entries must end within the 65536 possible colours: first 65535 with count 1 fits,
            // with count 2 the sum is 65537 and fails.
            if (first + count > 65536) return fail(Fault::malformed);
            drop_field_ = true;
            pass_then(std::uint64_t{count} * 6, Then::message);
            // Has to follow pass_then, which clears the flag. With a count of zero nothing is left
            // to drop, and the next payload clears it again.
            drop_payload_ = true;
            return;
        }
        case S::cut_text_header: {
            const std::uint32_t length = u32(f + 3);
            if (length > kMaxCutText) return fail(Fault::clipboard_size);
            return pass_then(length, Then::message);
        }
        case S::xvp: return next_message();
        case S::update_header: rects_left_ = u16(f + 1); return next_rect();
        case S::rect_header:
            rx_ = u16(f);
            ry_ = u16(f + 2);
            rw_ = u16(f + 4);
            rh_ = u16(f + 6);
            encoding_ = static_cast<std::int32_t>(u32(f + 8));
            return begin_rect();
        case S::copy_rect: {
            const unsigned sx = u16(f), sy = u16(f + 2);
            // begin_rect has checked where the copy goes; this checks that the place it comes from
            // lies on the desktop too.
            if (sx + rw_ > width_ || sy + rh_ > height_) return fail(Fault::outside_desktop);
            return next_rect();
        }
        case S::rre_header: {
            const std::uint32_t count = u32(f);
            // Each subrectangle covers at least a pixel of its rectangle.
            if (count > std::uint64_t{rw_} * rh_) return fail(Fault::malformed);
            subrects_left_ = count;
            if (count == 0) return next_rect();
            // A subrectangle is a pixel value and four numbers, which take two bytes each in RRE
            // (8) and one byte each in CoRRE (4).
            return expect(S::rre_subrect, bytes_per_pixel_ + (encoding_ == kRre ? 8 : 4));
        }
        case S::rre_subrect: {
            const std::uint8_t* r = f + bytes_per_pixel_;
            unsigned x, y, w, h;
            if (encoding_ == kRre) {
                x = u16(r), y = u16(r + 2), w = u16(r + 4), h = u16(r + 6);
            } else {
                x = r[0], y = r[1], w = r[2], h = r[3];
            }
            if (x + w > rw_ || y + h > rh_) return fail(Fault::malformed);
            if (--subrects_left_ == 0) return next_rect();
            // need_ still holds the size of the subrectangle just read, and the next one is
            // equally long.
            return expect(S::rre_subrect, need_);
        }
        case S::tile_flags: {
            tile_flags_ = f[0];
            // Five flag bits have a meaning here: 1 raw pixels, 2 background, 4 foreground, 8
            // subrectangles, 16 a colour for each of them.
            if (tile_flags_ & 0xE0) return fail(Fault::malformed);
            if (tile_flags_ & 1) return pass_then(std::uint64_t{tile_w_} * tile_h_ * bytes_per_pixel_, Then::tile);
            // The head holds just what the flags announce. With flags 2 + 8 + 16 and 4-byte pixels
            // it is 4 + 1 = 5 bytes: the background, then the count.
            const std::size_t head = ((tile_flags_ & 2) ? bytes_per_pixel_ : 0) +
                                     ((tile_flags_ & 4) ? bytes_per_pixel_ : 0) + ((tile_flags_ & 8) ? 1 : 0);
            if (head == 0) return end_tile();
            return expect(S::tile_head, head);
        }
        case S::tile_head: {
            if (!(tile_flags_ & 8)) return end_tile();
            // The count comes after the colours, so it is the last byte whichever of them are
            // present.
            const unsigned count = f[field_size_ - 1];
            if (count == 0) return end_tile();
            // Two bytes give place and size, with a pixel value ahead of them when flag 16 is set:
            // 3 coloured subrectangles of 4-byte pixels take 18 bytes.
            return expect(S::tile_subrects, count * (2 + ((tile_flags_ & 16) ? bytes_per_pixel_ : 0)));
        }
        case S::tile_subrects: {
            const std::size_t each = 2 + ((tile_flags_ & 16) ? bytes_per_pixel_ : 0);
            // Starts behind the pixel value, if there is one. Each number is a half byte, and
            // sizes are stored less one: E0 10 means x 14, y 0, width 2, height 1, which just fits
            // a tile 16 wide.
            for (std::size_t at = each - 2; at < field_size_; at += each) {
                const unsigned x = f[at] >> 4, y = f[at] & 15, w = (f[at + 1] >> 4) + 1, h = (f[at + 1] & 15) + 1;
                if (x + w > tile_w_ || y + h > tile_h_) return fail(Fault::malformed);
            }
            return end_tile();
        }
        case S::zlib_length: {
            const std::uint32_t length = u32(f);
            std::uint64_t raw = std::uint64_t{rw_} * rh_ * bytes_per_pixel_;
            if (encoding_ == kZrle) {
                // Each 64 x 64 tile: a type byte, at most 128 palette entries, and at most a
                // pixel value and a run byte for each pixel.
                const std::uint64_t tiles = std::uint64_t{(rw_ + 63u) / 64u} * ((rh_ + 63u) / 64u);
                // For one full tile of 4-byte pixels: 4096 * 5 + 513 = 20993 bytes, for which
                // deflate_bound allows 22099.
                raw = std::uint64_t{rw_} * rh_ * (bytes_per_pixel_ + 1) + tiles * (1 + 128 * bytes_per_pixel_);
            }
            if (length > deflate_bound(raw)) return fail(Fault::compressed_size);
            return pass_then(length, Then::rect);
        }
        case S::tight_control: return on_tight_control(f[0]);
        case S::tight_fill: return next_rect();
        case S::tight_filter:
            switch (f[0]) {
                case 0: return after_tight_filter(cut_zeros_ ? 24 : bytes_per_pixel_ * 8);
                case 1: return expect(S::tight_palette_size, 1);
                case 2:
                    if (rw_ > kTightGradientMaxWidth) return fail(Fault::malformed);
                    return after_tight_filter(cut_zeros_ ? 24 : bytes_per_pixel_ * 8);
                default: return fail(Fault::malformed);
            }
        case S::tight_palette_size: {
            // The byte holds the number of colours less one, so 255 means 256; a palette of a
            // single colour is refused.
            const unsigned colours = f[0] + 1u;
            if (colours < 2) return fail(Fault::malformed);
            palette_colours_ = colours;
            return expect(S::tight_palette, colours * tight_pixel());
        }
        // Two colours need one bit per pixel; from three on, each pixel is a whole byte.
        case S::tight_palette: return after_tight_filter(palette_colours_ == 2 ? 1 : 8);
        case S::tight_compact: {
            // Seven bits per byte, lowest first, while the top bit says that more follow: AC 02 is
            // 44 + 2 * 128 = 300.
            compact_value_ |= std::uint32_t{f[0] & 0x7Fu} << (7 * compact_bytes_);
            ++compact_bytes_;
            if ((f[0] & 0x80) && compact_bytes_ < 3) return expect(S::tight_compact, 1);
            // A third byte is the last, so its top bit belongs to the value instead of announcing
            // more. It lands on bit 21, which makes 4194303 the largest length.
            if (compact_bytes_ == 3) compact_value_ |= std::uint32_t{f[0] & 0x80u} << 14;
            return on_tight_length(compact_value_);
        }
        // The longest field gathered whole: 255 screens of 16 bytes are 4080 bytes, and held_
        // needs room for them.
        case S::ext_desktop_header: return expect(S::ext_desktop_screens, std::size_t{f[0]} * 16);
        case S::ext_desktop_screens: {
            // As the client library takes it: the size changes only when every screen
            // has an id and a size.
            bool valid = true;
            for (std::size_t at = 0; at < field_size_; at += 16)
                if (u32(f + at) == 0 || u16(f + at + 8) == 0 || u16(f + at + 10) == 0) valid = false;
            if (valid) {
                width_ = rw_;
                height_ = rh_;
            }
            return next_rect();
        }
        default: return fail(Fault::malformed);
    }
}

void ServerStream::begin_rect() {
    const std::int32_t e = encoding_;
    // This holds for raw rectangles as well: no encoding is taken for granted.
    if (!offered(e)) return fail(Fault::unrequested);
    // Pseudo-rectangles the client library takes before it looks at the desktop.
    switch (e) {
        // Ends the update early, whatever number of rectangles its header announced.
        case kLastRect: rects_left_ = 0; return next_message();
        case kLedState: return next_rect();
        case kNewFbSize:
            // Takes effect at once: later rectangles, even in the same update, are measured
            // against the new size.
            width_ = rw_;
            height_ = rh_;
            return next_rect();
        case kExtDesktopSize: return expect(S::ext_desktop_header, 4);
        case kSupportedMessages: return pass_then(64, Then::rect);
        case kSupportedEncodings:
        // The width field carries the number of data bytes here, which is why this comes before
        // the check against the desktop.
        case kServerIdentity: return pass_then(rw_, Then::rect);
        default: break;
    }
    // Summed in 32 bits: 65535 + 65535 would wrap in 16 and seem to fit.
    if (std::uint32_t{rx_} + rw_ > width_ || std::uint32_t{ry_} + rh_ > height_) return fail(Fault::outside_desktop);
    switch (e) {
        case kRaw: {
            const std::uint64_t bytes = std::uint64_t{rw_} * rh_ * bytes_per_pixel_;
            return pass_then(bytes, Then::rect);
        }
        case kCopyRect: return expect(S::copy_rect, 4);
        case kRre:
        case kCoRre: return expect(S::rre_header, 4 + bytes_per_pixel_);
        case kHextile:
            tile_x_ = 0;
            tile_y_ = 0;
            return begin_tile();
        case kZlib:
        case kZrle: return expect(S::zlib_length, 4);
        case kTight: return expect(S::tight_control, 1);
        case kQemuKeys: return next_rect();
        // Offered but not followed here (cursor shapes among them): it cannot pass.
        default: return fail(Fault::unrequested);
    }
}

void ServerStream::begin_tile() {
    // Past the last row the rectangle is done. One without width or height has no tiles, so no
    // flag byte may be awaited for it.
    if (tile_y_ >= rh_ || rw_ == 0) return next_rect();
    // Tiles at the right and bottom edges are cut to what is left: a rectangle 40 wide has tiles
    // of 16, 16 and 8.
    tile_w_ = std::min(16u, rw_ - tile_x_);
    tile_h_ = std::min(16u, rh_ - tile_y_);
    expect(S::tile_flags, 1);
}

void ServerStream::end_tile() {
    // Tiles run from left to right, then down. The step is a full 16 even after a narrower tile,
    // which takes tile_x_ past the edge and starts the next row.
    tile_x_ += 16;
    if (tile_x_ >= rw_) {
        tile_x_ = 0;
        tile_y_ += 16;
    }
    begin_tile();
}

void ServerStream::on_tight_control(std::uint8_t control) {
    // The low four bits reset zlib streams; the rest says what follows, as the client
    // library reads it (its "no zlib" form keeps the filter bits).
    unsigned kind = control >> 4;
    tight_no_zlib_ = false;
    // 0x0A and 0x0E carry both bits: they become 0x00 and 0x04, so that the filter test further
    // down still works for data without zlib.
    if ((kind & 0x0A) == 0x0A) {
        kind &= ~0x0Au;
        tight_no_zlib_ = true;
    }
    if (kind == 0x08) return expect(S::tight_fill, tight_pixel());
    if (kind == 0x09) {
        bool jpeg = false;
        // A JPEG rectangle is permitted only by a quality level in the client's list; offering
        // Tight alone is not enough.
        for (std::int32_t q = kQuality0; q <= kQuality9; ++q) jpeg = jpeg || offered(q);
        if (!jpeg) return fail(Fault::unrequested);
        tight_jpeg_ = true;
        compact_bytes_ = 0;
        compact_value_ = 0;
        return expect(S::tight_compact, 1);
    }
    // 0x0C and 0x0D end here: 0x08 and 0x09 have returned, and the forms without zlib have been
    // reduced to 0x07 or less.
    if (kind > 0x07) return fail(Fault::malformed);
    tight_jpeg_ = false;
    if (kind & 0x04) return expect(S::tight_filter, 1);
    after_tight_filter(cut_zeros_ ? 24 : bytes_per_pixel_ * 8);
}

void ServerStream::after_tight_filter(unsigned bits_per_pixel) {
    // Each row is filled up to a whole byte: 10 pixels of one bit take 2 bytes, not 10 / 8 = 1.
    const std::uint64_t row = (std::uint64_t{rw_} * bits_per_pixel + 7) / 8;
    // Kept as a member because the length that on_tight_length compares with it may arrive only in
    // a later call.
    tight_data_ = row * rh_;
    if (tight_data_ < kTightMinToCompress) return pass_then(tight_data_, Then::rect);
    // The length is put together over several calls of step, so what an earlier rectangle left
    // must be cleared first.
    compact_bytes_ = 0;
    compact_value_ = 0;
    expect(S::tight_compact, 1);
}

void ServerStream::on_tight_length(std::uint32_t length) {
    if (length == 0) return fail(Fault::malformed);
    if (tight_jpeg_) {
        // A JPEG picture of a rectangle is smaller than its pixels, with room for headers.
        if (length > deflate_bound(std::uint64_t{rw_} * rh_ * 3)) return fail(Fault::compressed_size);
    } else if (tight_no_zlib_) {
        // Uncompressed, the data is the rectangle's, and it must fit the library's buffer.
        if (length != tight_data_ || length > kLibraryBuffer) return fail(Fault::malformed);
    } else if (length > deflate_bound(tight_data_)) {
        // The length is judged before any compressed byte passes; the bound grows with the
        // filtered data, so a palette rectangle is allowed less than a full-colour one.
        return fail(Fault::compressed_size);
    }
    pass_then(length, Then::rect);
}

// ---- client bytes ----------------------------------------------------------------------

void ServerStream::client_bytes(std::span<const std::uint8_t> in) {
    // Takes in the whole of `in` and changes nothing in it. Once client_lost_ is set, further
    // bytes are ignored.
    std::size_t at = 0;
    while (!client_lost_) {
        if (client_skip_ > 0) {
            if (at == in.size()) return;
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(client_skip_, in.size() - at));
            at += n;
            client_skip_ -= n;
            continue;
        }
        if (client_held_size_ < client_need_) {
            const std::size_t n = std::min(client_need_ - client_held_size_, in.size() - at);
            std::copy(in.begin() + at, in.begin() + at + n, client_held_ + client_held_size_);
            client_held_size_ += n;
            at += n;
            if (client_held_size_ < client_need_) return;
        }
        // server_chose needs no bytes, so it would be judged too early: it waits until the client
        // really says more, by which time the server's choice must have been seen.
        if (client_need_ == 0 && at == in.size()) return;
        client_step();
    }
}

void ServerStream::client_step() {
    const std::uint8_t* f = client_held_;
    auto next = [&](C state, std::size_t bytes) {
        client_state_ = state;
        client_need_ = bytes;
        // Only the count is reset. Bytes left to skip are counted apart in client_skip_, which
        // client_bytes works off before it reads the next field.
        client_held_size_ = 0;
    };
    switch (client_state_) {
        case C::version:
            if (!parse_version(f, major_, minor_)) {
                client_lost_ = true;
                return fail(Fault::not_vnc);
            }
            client_version_known_ = true;
            if (major_ == 3 && minor_ > 6) return next(C::security_choice, 1);
            // The server chooses; its choice arrives before the client says more.
            return next(C::server_chose, 0);
        case C::server_chose:
            // Still unset although the client has gone on: the two directions do not match, and
            // neither is followed further.
            if (chosen_type_ < 0) {
                client_lost_ = true;
                return fail(Fault::not_vnc);
            }
            return chosen_type_ == kSecVncAuth ? next(C::auth_response, 16) : next(C::client_init, 1);
        case C::security_choice:
            // Relies on the server's list having passed through server_bytes before the client's
            // answer is handed in; otherwise nothing is listed and the choice fails.
            if ((f[0] != kSecNone && f[0] != kSecVncAuth) || !listed_types_[f[0]]) {
                client_lost_ = true;
                return fail(Fault::security);
            }
            // This is what lets server_bytes leave wait_client_choice.
            chosen_type_ = f[0];
            return f[0] == kSecVncAuth ? next(C::auth_response, 16) : next(C::client_init, 1);
        case C::auth_response: return next(C::client_init, 1);
        case C::client_init: return next(C::message_type, 1);
        case C::message_type:
            switch (f[0]) {
                case 0: return next(C::set_pixel_format, 19);
                case 2: return next(C::set_encodings_header, 3);
                // Messages without influence on the server's data are skipped by their fixed
                // length less the type byte: 9 here, then 7 and 5.
                case 3: client_skip_ = 9; return next(C::message_type, 1);
                case 4: client_skip_ = 7; return next(C::message_type, 1);
                case 5: client_skip_ = 5; return next(C::message_type, 1);
                case 6: return next(C::cut_header, 7);
                default:
                    // Nothing the client sends later changes what the server may send.
                    client_lost_ = true;
                    return;
            }
        case C::set_pixel_format: {
            const unsigned bits = f[3], depth = f[4];
            const bool true_colour = f[6] != 0;
            // A pixel format we cannot follow lets nothing of the server's pass.
            bytes_per_pixel_ = (bits == 8 || bits == 16 || bits == 32) && true_colour ? bits / 8 : 0;
            // Tight drops a pixel's fourth byte only when all of this holds: 32 bits, depth 24 and
            // a maximum of 255 for each of the three colours.
            cut_zeros_ = bits == 32 && depth == 24 && u16(f + 7) == 255 && u16(f + 9) == 255 && u16(f + 11) == 255;
            return next(C::message_type, 1);
        }
        case C::set_encodings_header:
            // A new list replaces the old one, so an encoding it no longer names is refused from
            // then on.
            offered_.clear();
            encodings_left_ = u16(f + 1);
            if (encodings_left_ == 0) {
                setup_known_ = bytes_per_pixel_ != 0;
                return next(C::message_type, 1);
            }
            return next(C::set_encodings, 4);
        case C::set_encodings:
            offered_.push_back(static_cast<std::int32_t>(u32(f)));
            if (--encodings_left_ > 0) return next(C::set_encodings, 4);
            // Set after the last entry, so server_bytes does not leave wait_setup with half a
            // list. Without a usable pixel format it stays false.
            setup_known_ = bytes_per_pixel_ != 0;
            return next(C::message_type, 1);
        // The client's text is only counted, not stored, so its length needs no limit here.
        case C::cut_header: client_skip_ = u32(f + 3); return next(C::message_type, 1);
    }
}

}  // namespace trelvik::backend::remote::rfb
