#include "tools/team-crypto/team_crypto.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>

#include "lib/age/age.hpp"
#include "lib/age/header.hpp"
#include "lib/age/primitives.hpp"
#include "lib/age/stream.hpp"
#include "lib/base64/base64.hpp"
#include "lib/json/request_reader.hpp"
#include "tools/team-crypto/mapped_request.hpp"
#include "tools/team-crypto/parallel_base64.hpp"

namespace trelvik::team_crypto {
namespace {

const char* const kReadFailed = "Anfrage konnte nicht gelesen werden.";
const char* const kRequestTooLarge = "Anfrage überschreitet das Größenlimit.";
const char* const kBadRequest = "Ungültiges Anfrageformat.";
const char* const kDataTooLarge = "Daten überschreiten das Größenlimit.";
const char* const kBadBase64 = "Ungültige Base64-Daten.";
const char* const kRecipientCount = "Ein bis 64 Empfänger und ein begrenzter Datenbestand sind erforderlich.";
const char* const kRepeatedRecipient = "Empfänger darf nur einmal vorkommen.";
const char* const kBadRecipient = "Ungültiger öffentlicher age-Empfänger.";
const char* const kRecipientsRefused = "Empfänger konnten nicht verwendet werden.";
const char* const kEncryptFailed = "Verschlüsselung fehlgeschlagen.";
const char* const kFileTooLarge = "Verschlüsselter Datenbestand ist zu groß.";
const char* const kBadIdentity = "Ungültige age-Identität.";
const char* const kBadFile = "Verschlüsselter Datenbestand ist ungültig.";
const char* const kNoAccess = "Keine Freigabe für diese Identität oder Datenbestand beschädigt.";
const char* const kPlaintextTooLarge = "Entschlüsselter Datenbestand ist zu groß.";
const char* const kWriteFailed = "Antwort konnte nicht geschrieben werden.";

Outcome failure(const char* message) {
    Outcome o;
    o.message = message;
    return o;
}

void put(Block& out, std::size_t& at, std::string_view text) {
    std::memcpy(out.data() + at, text.data(), text.size());
    at += text.size();
}

std::size_t base64_answer_size(std::string_view name, std::size_t data_size) {
    return std::string_view("{\"\":\"\"}").size() + name.size() + base64::encoded_size(data_size);
}

// {"<name>":"<Base64 of data>"} written into out, whose capacity the caller made room for.
void answer_with_base64(std::string_view name, std::span<const std::uint8_t> data, Block& out) {
    out.resize(base64_answer_size(name, data.size()));
    std::size_t at = 0;
    put(out, at, "{\"");
    put(out, at, name);
    put(out, at, "\":\"");
    encode_base64_parallel(data, reinterpret_cast<char*>(out.data() + at));
    at += base64::encoded_size(data.size());
    put(out, at, "\"}");
}

Outcome identity() {
    auto id = age::X25519Identity::generate();
    std::string recipient = id.recipient().text();
    secure::SecureBytes secret = id.text();
    std::string head = "{\"recipient\":\"" + recipient + "\",\"identity\":\"";
    Outcome o;
    o.answer = Block(head.size() + secret.size() + 2);
    o.answer.resize(o.answer.capacity());
    std::size_t at = 0;
    put(o.answer, at, head);
    put(o.answer, at, secure::as_text(secret));
    put(o.answer, at, "\"}");
    return o;
}

// The plaintext is decoded once and whole before anything is sent, so that a text refused
// late sends nothing; where the request stands in a block of ours it is decoded where it
// stands, so it needs no memory of its own. The file is then made a piece at a time: a
// piece of the plaintext sealed and its Base64 sent, through two small blocks used again
// for every piece, so they stay in the cache and fault in once; all of it on one thread,
// where the work of a piece is too small to share out.
constexpr std::size_t kPieceChunks = 8;  // 512 KiB of plaintext

// The request's bytes: in a block of ours, or mapped.
struct Input {
    Block* block = nullptr;
    MappedRequest* mapped = nullptr;
    const std::function<void()>* on_parsed = nullptr;
    std::span<const std::uint8_t> bytes() const noexcept { return block != nullptr ? block->span() : mapped->bytes(); }
    // False once the mapped request was found cut short: what was read of it is not the request.
    bool intact() const noexcept { return mapped == nullptr || !mapped->cut(); }
};

constexpr std::size_t kDecodeSlice = 4u << 20;  // characters, whole quanta

// The decoded plaintext: where its text stood, or in a block of its own.
struct Plaintext {
    std::span<const std::uint8_t> bytes;
    Block own;
};

bool decode_plaintext(std::string_view text, std::size_t size, const Input& input, Plaintext& out) {
    const auto* at = reinterpret_cast<const std::uint8_t*>(text.data());
    if (input.block != nullptr && at >= input.block->data() && at + text.size() <= input.block->end()) {
        // Each step writes behind what it has read, so one pass decodes it in place.
        auto* place = input.block->data() + (at - input.block->data());
        if (!base64::decode_to(text, place)) return false;
        out.bytes = {place, size};
        return true;
    }
    out.own = Block(size);
    out.own.resize(size);
    out.bytes = out.own.span();
    // A slice at a time, and the mapped pages of the text behind it leave the resident
    // set, so the text and its plaintext are not held in full at once.
    std::uint8_t* to = out.own.data();
    while (text.size() > kDecodeSlice) {
        if (!base64::decode_to(text.substr(0, kDecodeSlice), to, base64::Padding::unpadded)) return false;
        text.remove_prefix(kDecodeSlice);
        to += kDecodeSlice / 4 * 3;
        if (input.mapped != nullptr) input.mapped->release_before(reinterpret_cast<const std::uint8_t*>(text.data()));
    }
    return base64::decode_to(text, to);
}

Outcome encrypt(const json::Request& request, const Input& input, const AnswerSink& sink) {
    std::string_view text = request.borrowed("plaintext");
    if (text.size() > kMaxPlaintextText) return failure(kDataTooLarge);
    auto size = base64::decoded_size(text);
    if (!size) return failure(kBadBase64);
    Plaintext plain;
    const bool decoded = decode_plaintext(text, *size, input, plain);
    // The request is read no more.
    if (!input.intact()) return failure(kReadFailed);
    if (input.mapped != nullptr) input.mapped->release();
    if (!decoded) return failure(kBadBase64);
    if (*size > kMaxPlaintext) return failure(kDataTooLarge);
    const auto& texts = request.texts("recipients");
    if (texts.empty() || texts.size() > kMaxRecipients) return failure(kRecipientCount);
    Recipients collected = collect_recipients(texts);
    if (!collected.message.empty()) return failure(collected.message.c_str());
    if (age::encrypted_size(collected.recipients, *size) > kMaxFile) return failure(kFileTooLarge);
    std::optional<age::PartedEncryption> file;
    try {
        file.emplace(collected.recipients, *size);
    } catch (const std::invalid_argument&) {
        return failure(kRecipientsRefused);
    } catch (const std::exception&) {
        return failure(kEncryptFailed);
    }
    // Sealed bytes not yet encoded (Base64 takes three at a time until the last).
    Block sealed(file->head().size() + 2 + kPieceChunks * age::kSealedChunk);
    sealed.resize(sealed.capacity());
    Block text_out(base64_answer_size("ciphertext", sealed.capacity()));
    text_out.resize(text_out.capacity());
    std::memcpy(sealed.data(), file->head().data(), file->head().size());
    std::size_t pending = file->head().size(), chunk = 0;
    while (chunk < file->chunks()) {
        const std::size_t count = std::min(kPieceChunks, file->chunks() - chunk);
        const std::size_t from = chunk * age::kChunkSize;
        const std::size_t length = std::min(count * age::kChunkSize, plain.bytes.size() - from);
        try {
            pending += file->seal(chunk, plain.bytes.subspan(from, length), sealed.data() + pending);
        } catch (const std::exception&) {
            return failure(kEncryptFailed);
        }
        const bool first = chunk == 0;
        chunk += count;
        const bool last = chunk == file->chunks();
        const std::size_t take = last ? pending : pending / 3 * 3;
        std::size_t at = 0;
        if (first) put(text_out, at, "{\"ciphertext\":\"");
        base64::encode_to({sealed.data(), take}, reinterpret_cast<char*>(text_out.data() + at));
        at += base64::encoded_size(take);
        if (last) put(text_out, at, "\"}");
        if (!sink({text_out.data(), at})) return failure(kWriteFailed);
        std::memmove(sealed.data(), sealed.data() + take, pending - take);
        pending -= take;
    }
    Outcome o;
    o.sent = true;
    return o;
}

// The age reader counts a file cut off inside the payload's nonce as a bad header.
// Here the header is read first and the payload after the key is unwrapped, so a
// readable header followed by a short payload is a damaged payload.
bool payload_cut_short(std::span<const std::uint8_t> file) {
    age::Header header;
    return age::parse_header(file, header) && file.size() - header.payload_start < age::kPayloadNonceSize;
}

Outcome decrypt(const json::Request& request, const Input& input) {
    auto text = request.borrowed("ciphertext");
    if (text.size() > kMaxCiphertextText) return failure(kDataTooLarge);
    auto size = base64::decoded_size(text);
    if (!size) return failure(kBadBase64);
    // The plaintext is never longer than the file.
    Block work(std::max(*size, base64_answer_size("plaintext", *size)));
    work.resize(*size);
    if (!decode_base64_parallel(text, work.data())) return failure(kBadBase64);
    if (work.size() > kMaxFile) return failure(kDataTooLarge);
    auto id = age::X25519Identity::parse(request.secret("identity").view());
    if (!id) return failure(kBadIdentity);
    // The request's bytes are read no more: the plaintext goes where they were, when they
    // stand in a block of ours.
    if (input.mapped != nullptr) input.mapped->release();
    Block own;
    Block& plaintext =
        input.block != nullptr && input.block->capacity() >= work.size() ? *input.block : (own = Block(work.size()));
    plaintext.resize(work.size());
    std::size_t produced = 0;
    age::Error result;
    try {
        result = age::decrypt_to(*id, work.span(), plaintext.span(), produced, kMaxPlaintext);
    } catch (const std::exception&) {
        return failure(kNoAccess);
    }
    switch (result) {
        case age::Error::None: break;
        case age::Error::Malformed: return failure(payload_cut_short(work.span()) ? kNoAccess : kBadFile);
        case age::Error::TooLarge: return failure(kPlaintextTooLarge);
        default: return failure(kNoAccess);
    }
    plaintext.resize(produced);
    Outcome o;
    answer_with_base64("plaintext", plaintext.span(), work);
    o.answer = std::move(work);
    return o;
}

const std::vector<json::Variant>& variants() {
    static const std::vector<json::Variant> v = {
        {"identity", {}},
        {"encrypt", {{"recipients", json::Kind::text_list}, {"plaintext", json::Kind::borrowed}}},
        {"decrypt", {{"identity", json::Kind::secret}, {"ciphertext", json::Kind::borrowed}}},
    };
    return v;
}

// Reads to end of input or through the limit into one block. A file's size is known
// up front; a pipe's block is taken at the limit, which costs only the pages that
// are written, so nothing is copied to a larger block as it grows.
bool read_request(int fd, std::size_t limit, Block& bytes) {
    std::size_t size = limit;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        size = std::min(limit, static_cast<std::size_t>(info.st_size) + 1);
    bytes = Block(size);
    for (;;) {
        std::size_t used = bytes.size();
        if (used == bytes.capacity()) {
            if (used >= limit) break;
            // A file that grew while it was read.
            Block bigger(limit);
            bigger.resize(used);
            std::memcpy(bigger.data(), bytes.data(), used);
            bytes = std::move(bigger);
        }
        // Only what read() reports is taken into use.
        ssize_t n = ::read(fd, bytes.data() + used, bytes.capacity() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        bytes.resize(used + static_cast<std::size_t>(n));
    }
    return true;
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

Recipients collect_recipients(const std::vector<std::string>& texts) {
    Recipients out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (texts[j] == texts[i]) {
                out.message = kRepeatedRecipient;
                out.recipients.clear();
                return out;
            }
        }
        auto r = age::X25519Recipient::parse(texts[i]);
        if (!r) {
            out.message = kBadRecipient;
            out.recipients.clear();
            return out;
        }
        out.recipients.push_back(*r);
    }
    return out;
}

Outcome answer(const Input& input, const AnswerSink& sink) {
    auto parsed = json::parse_tagged_request(secure::as_text(input.bytes()), "operation", variants());
    if (!parsed.ok()) return failure(kBadRequest);
    const auto& request = *parsed.request;
    if (input.on_parsed != nullptr && *input.on_parsed) (*input.on_parsed)();
    try {
        if (request.tag() == "identity") return identity();
        if (request.tag() == "encrypt") return encrypt(request, input, sink);
        return decrypt(request, input);
    } catch (const std::bad_alloc&) {
        return failure(request.tag() == "decrypt" ? kNoAccess : kEncryptFailed);
    }
}

Outcome answer_request(std::span<const std::uint8_t> bytes) {
    Block input(bytes.size());
    input.resize(bytes.size());
    std::memcpy(input.data(), bytes.data(), bytes.size());
    secure::SecureBytes parts;
    Outcome o = answer({&input}, [&](std::span<const std::uint8_t> part) {
        parts.insert(parts.end(), part.begin(), part.end());
        return true;
    });
    if (o.ok() && o.sent) {
        o.answer = Block(parts.size());
        o.answer.resize(parts.size());
        if (!parts.empty()) std::memcpy(o.answer.data(), parts.data(), parts.size());
        o.sent = false;
    }
    return o;
}

int run_team_crypto(int in_fd, int out_fd, int err_fd, const std::function<void()>& on_parsed) {
    Outcome outcome;
    {
        auto send = [&](std::span<const std::uint8_t> part) { return write_all(out_fd, part); };
        MappedRequest mapped;
        Block input;
        if (mapped.map(in_fd, kMaxRequest)) {
            outcome = answer({nullptr, &mapped, &on_parsed}, send);
            // Whatever came of a request cut short, it came of zeros in its place. An answer
            // in parts was only begun once all of it had been read.
            if (mapped.cut() && !outcome.sent) outcome = failure(kReadFailed);
        } else if (!read_request(in_fd, kMaxRequest + 1, input)) outcome = failure(kReadFailed);
        else if (input.size() > kMaxRequest) outcome = failure(kRequestTooLarge);
        else outcome = answer({&input, nullptr, &on_parsed}, send);
    }  // the request read is wiped here; an answer made in parts went out while it was read
    if (outcome.ok() && !outcome.sent && !write_all(out_fd, outcome.answer.span())) outcome = failure(kWriteFailed);
    if (outcome.ok()) return 0;
    std::string line = outcome.message + "\n";
    write_all(err_fd, secure::as_bytes(line));
    return 1;
}

}  // namespace trelvik::team_crypto
