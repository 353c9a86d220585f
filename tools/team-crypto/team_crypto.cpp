#include "tools/team-crypto/team_crypto.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "lib/age/age.hpp"
#include "lib/age/header.hpp"
#include "lib/base64/base64.hpp"
#include "lib/json/request_reader.hpp"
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

// The stages of a large request hand two blocks back and forth, so that only two
// fresh buffers of its size are ever touched: the request itself (free once its Base64
// is decoded) and a second that takes the decoded data and, last, the answer.

Outcome encrypt(const json::Request& request, Block& input) {
    auto text = request.borrowed("plaintext");
    if (text.size() > kMaxPlaintextText) return failure(kDataTooLarge);
    auto size = base64::decoded_size(text);
    if (!size) return failure(kBadBase64);
    Block work(std::max(*size, base64_answer_size("ciphertext", age::encrypted_size(kMaxRecipients, *size))));
    work.resize(*size);
    if (!decode_base64_parallel(text, work.data())) return failure(kBadBase64);
    if (work.size() > kMaxPlaintext) return failure(kDataTooLarge);
    const auto& texts = request.texts("recipients");
    if (texts.empty() || texts.size() > kMaxRecipients) return failure(kRecipientCount);
    Recipients collected = collect_recipients(texts);
    if (!collected.message.empty()) return failure(collected.message.c_str());
    // The request's bytes are read no more: the file goes where they were, if it fits.
    const std::size_t file_size = age::encrypted_size(collected.recipients, work.size());
    Block own;
    Block& file = input.capacity() >= file_size ? input : (own = Block(file_size));
    file.resize(file_size);
    age::Error result;
    try {
        result = age::encrypt_to(collected.recipients, work.span(), file.span());
    } catch (const std::exception&) {
        return failure(kEncryptFailed);
    }
    if (result == age::Error::NoRecipients) return failure(kRecipientsRefused);
    if (result != age::Error::None) return failure(kEncryptFailed);
    if (file.size() > kMaxFile) return failure(kFileTooLarge);
    Outcome o;
    answer_with_base64("ciphertext", file.span(), work);
    o.answer = std::move(work);
    return o;
}

// The age reader counts a file cut off inside the payload's nonce as a bad header.
// Here the header is read first and the payload after the key is unwrapped, so a
// readable header followed by a short payload is a damaged payload.
bool payload_cut_short(std::span<const std::uint8_t> file) {
    age::Header header;
    return age::parse_header(file, header) && file.size() - header.payload_start < age::kPayloadNonceSize;
}

Outcome decrypt(const json::Request& request, Block& input) {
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
    // The request's bytes are read no more: the plaintext goes where they were.
    Block own;
    Block& plaintext = input.capacity() >= work.size() ? input : (own = Block(work.size()));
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

Outcome answer(Block& input) {
    auto parsed = json::parse_tagged_request(secure::as_text(input.span()), "operation", variants());
    if (!parsed.ok()) return failure(kBadRequest);
    const auto& request = *parsed.request;
    try {
        if (request.tag() == "identity") return identity();
        if (request.tag() == "encrypt") return encrypt(request, input);
        return decrypt(request, input);
    } catch (const std::bad_alloc&) {
        return failure(request.tag() == "decrypt" ? kNoAccess : kEncryptFailed);
    }
}

Outcome answer_request(std::span<const std::uint8_t> bytes) {
    Block input(bytes.size());
    input.resize(bytes.size());
    std::memcpy(input.data(), bytes.data(), bytes.size());
    return answer(input);
}

int run_team_crypto(int in_fd, int out_fd, int err_fd) {
    Outcome outcome;
    {
        Block input;
        if (!read_request(in_fd, kMaxRequest + 1, input)) outcome = failure(kReadFailed);
        else if (input.size() > kMaxRequest) outcome = failure(kRequestTooLarge);
        else outcome = answer(input);
    }  // the request is wiped here, before anything is written
    if (outcome.ok() && !write_all(out_fd, outcome.answer.span())) outcome = failure(kWriteFailed);
    if (outcome.ok()) return 0;
    std::string line = outcome.message + "\n";
    write_all(err_fd, secure::as_bytes(line));
    return 1;
}

}  // namespace trelvik::team_crypto
