// What a VNC server sends, after a handshake or from its first byte, through the stream
// that decides what reaches libvncclient. The first input byte picks the setting (from
// the start or after the handshake, 32 or 16 bits a pixel, JPEG offered or not, no
// security or the VNC password) and the
// desktop size; the rest is the server's. Checked: the stream never takes more than it
// was given nor passes more than it took; it holds at most kMaxHeld of an unfinished
// field; fed in pieces of any size it takes, passes and refuses exactly what it does fed
// at once; after a fault it takes nothing more; and what it passed goes through a fresh
// stream unchanged and without a fault of the server's (every message it passed has the
// length it measured).
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "backend/remote/rfb/server_stream.hpp"

using trelvik::backend::remote::rfb::Fault;
using trelvik::backend::remote::rfb::ServerStream;

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}
Bytes text(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

struct Setting {
    bool from_start;
    bool small_pixels;
    bool jpeg;
    bool password;
    unsigned width, height;
};

// What the client library says, in order: version, security choice (and the answer to
// the password's challenge), init, pixel format, encodings (as the backend offers them).
std::vector<Bytes> client_messages(const Setting& s) {
    std::vector<Bytes> m;
    m.push_back(text("RFB 003.008\n"));
    if (s.password) {
        m.push_back({2});
        m.push_back(Bytes(16, 0x42));
    } else {
        m.push_back({1});
    }
    m.push_back({1});
    Bytes format = {0, 0, 0, 0};
    format.push_back(s.small_pixels ? 16 : 32);
    format.push_back(s.small_pixels ? 16 : 24);
    format.push_back(0);
    format.push_back(1);
    put16(format, s.small_pixels ? 31 : 255);
    put16(format, s.small_pixels ? 63 : 255);
    put16(format, s.small_pixels ? 31 : 255);
    format.insert(format.end(), {s.small_pixels ? std::uint8_t{11} : std::uint8_t{16},
                                 s.small_pixels ? std::uint8_t{5} : std::uint8_t{8}, 0, 0, 0, 0});
    m.push_back(format);
    std::vector<std::int32_t> encodings = {7,    16,   1,    5,    6,    4,    2,    0,   -255,
                                           -223, -308, -224, -268, -267, -266, -309, -258};
    encodings.push_back(static_cast<std::int32_t>(0xFFFE0000u));
    encodings.push_back(static_cast<std::int32_t>(0xFFFE0001u));
    encodings.push_back(static_cast<std::int32_t>(0xFFFE0002u));
    encodings.push_back(static_cast<std::int32_t>(0xFFFE0003u));
    if (s.jpeg) encodings.push_back(-27);
    Bytes set = {2, 0};
    put16(set, static_cast<unsigned>(encodings.size()));
    for (std::int32_t e : encodings) put32(set, static_cast<std::uint32_t>(e));
    m.push_back(set);
    return m;
}

// The server's side of the handshake that client_messages answers.
Bytes server_handshake(const Setting& s) {
    Bytes b = text("RFB 003.008\n");
    if (s.password) {
        b.insert(b.end(), {2, 1, 2});
        b.insert(b.end(), 16, 0x43);
    } else {
        b.insert(b.end(), {1, 1});
    }
    put32(b, 0);
    put16(b, s.width);
    put16(b, s.height);
    b.insert(b.end(), {32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0});
    put32(b, 4);
    const Bytes name = text("fuzz");
    b.insert(b.end(), name.begin(), name.end());
    return b;
}

struct Run {
    Bytes out;
    std::size_t taken = 0;
    Fault fault = Fault::none;
    bool client_fault = false;  // the scripted client said what the server did not allow
};

// Feeds `server` in pieces of the sizes `piece` gives, answering for the client whenever
// the stream waits for it.
template <typename Piece>
Run feed(const Setting& s, const Bytes& server, Piece piece) {
    ServerStream stream;
    const std::vector<Bytes> client = client_messages(s);
    std::size_t said = 0;
    Run run;
    while (run.taken < server.size()) {
        const std::size_t size = std::min(piece(), server.size() - run.taken);
        const std::size_t took =
            stream.server_bytes(std::span<const std::uint8_t>(server).subspan(run.taken, size), run.out);
        if (took > size || run.out.size() > run.taken + took) std::abort();
        if (stream.held() > ServerStream::kMaxHeld) std::abort();
        run.taken += took;
        if (stream.fault() != Fault::none) break;
        if (took < size) {
            // The script follows one path (none, 3.8 answers); a server that leads
            // elsewhere leaves the stream waiting for what the script does not say.
            if (said == client.size()) break;
            stream.client_bytes(client[said++]);
            if (stream.fault() != Fault::none) {
                run.client_fault = true;
                break;
            }
        }
    }
    run.fault = stream.fault();
    if (run.fault != Fault::none) {
        Bytes more;
        if (stream.server_bytes(std::span<const std::uint8_t>(server), more) != 0 || !more.empty()) std::abort();
    }
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    Setting s{(data[0] & 1) != 0,
              (data[0] & 2) != 0,
              (data[0] & 4) != 0,
              (data[0] & 8) != 0,
              std::uint32_t{data[1]} << 8 | data[2],
              std::uint32_t{data[3]} << 8 | data[4]};
    Bytes server;
    if (!s.from_start) server = server_handshake(s);
    server.insert(server.end(), data + 5, data + size);

    const Run whole = feed(s, server, [] { return std::size_t{1} << 30; });
    std::size_t i = 0;
    const Run pieces = feed(s, server, [&] { return std::size_t{1} + (data[i++ % size] % 23); });
    if (whole.out != pieces.out || whole.taken != pieces.taken || whole.fault != pieces.fault) std::abort();
    if (whole.out.size() > whole.taken) std::abort();

    // What passed is whole messages and fields as measured: again through a fresh
    // stream, it passes unchanged and without a fault.
    const Run again = feed(s, whole.out, [] { return std::size_t{1} << 30; });
    if (again.out != whole.out) std::abort();
    if (again.fault != Fault::none && !(again.client_fault && whole.client_fault)) std::abort();
    return 0;
}
