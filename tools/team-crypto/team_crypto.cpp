#include "tools/team-crypto/team_crypto.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "lib/age/age.hpp"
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

// {"<name>":"<Base64 of data>"} built in place, so the only copy of the encoded
// data is the wiped answer itself.
secure::SecureBytes answer_with_base64(std::string_view name, std::span<const std::uint8_t> data) {
  std::string head = "{\"" + std::string(name) + "\":\"";
  std::size_t encoded = base64::encoded_size(data.size());
  secure::SecureBytes answer(head.size() + encoded + 2);
  std::memcpy(answer.data(), head.data(), head.size());
  encode_base64_parallel(data, reinterpret_cast<char*>(answer.data() + head.size()));
  answer[answer.size() - 2] = '"';
  answer[answer.size() - 1] = '}';
  return answer;
}

Outcome identity() {
  auto id = age::X25519Identity::generate();
  std::string recipient = id.recipient().text();
  secure::SecureBytes secret = id.text();
  std::string head = "{\"recipient\":\"" + recipient + "\",\"identity\":\"";
  Outcome o;
  o.answer.reserve(head.size() + secret.size() + 2);
  o.answer.assign(head.begin(), head.end());
  o.answer.insert(o.answer.end(), secret.begin(), secret.end());
  o.answer.push_back('"');
  o.answer.push_back('}');
  return o;
}

Outcome encrypt(const json::Request& request) {
  const auto& text = request.secret("plaintext");
  if (text.size() > kMaxPlaintextText) return failure(kDataTooLarge);
  auto plaintext = decode_base64_parallel(text.view());
  if (!plaintext) return failure(kBadBase64);
  if (plaintext->size() > kMaxPlaintext) return failure(kDataTooLarge);
  const auto& texts = request.texts("recipients");
  if (texts.empty() || texts.size() > kMaxRecipients) return failure(kRecipientCount);
  Recipients collected = collect_recipients(texts);
  if (!collected.message.empty()) return failure(collected.message.c_str());
  secure::SecureBytes file;
  age::Error result;
  try {
    result = age::encrypt(collected.recipients, *plaintext, file);
  } catch (const std::exception&) {
    return failure(kEncryptFailed);
  }
  if (result == age::Error::NoRecipients) return failure(kRecipientsRefused);
  if (result != age::Error::None) return failure(kEncryptFailed);
  if (file.size() > kMaxFile) return failure(kFileTooLarge);
  Outcome o;
  o.answer = answer_with_base64("ciphertext", file);
  return o;
}

Outcome decrypt(const json::Request& request) {
  const auto& text = request.text("ciphertext");
  if (text.size() > kMaxCiphertextText) return failure(kDataTooLarge);
  auto file = decode_base64_parallel(text);
  if (!file) return failure(kBadBase64);
  if (file->size() > kMaxFile) return failure(kDataTooLarge);
  auto id = age::X25519Identity::parse(request.secret("identity").view());
  if (!id) return failure(kBadIdentity);
  secure::SecureBytes plaintext;
  age::Error result;
  try {
    result = age::decrypt(*id, *file, plaintext, kMaxPlaintext);
  } catch (const std::exception&) {
    return failure(kNoAccess);
  }
  switch (result) {
    case age::Error::None: break;
    case age::Error::Malformed: return failure(kBadFile);
    case age::Error::TooLarge: return failure(kPlaintextTooLarge);
    default: return failure(kNoAccess);
  }
  Outcome o;
  o.answer = answer_with_base64("plaintext", plaintext);
  return o;
}

const std::vector<json::Variant>& variants() {
  static const std::vector<json::Variant> v = {
      {"identity", {}},
      {"encrypt", {{"recipients", json::Kind::text_list}, {"plaintext", json::Kind::secret}}},
      {"decrypt", {{"identity", json::Kind::secret}, {"ciphertext", json::Kind::text}}},
  };
  return v;
}

// Reads to end of input or through the limit. A request of tens of megabytes
// comes as a file or a pipe: a file's size is known up front, so it lands in one
// block; a pipe grows the block by doubling (the old blocks are wiped).
bool read_request(int fd, std::size_t limit, secure::SecureBytes& bytes) {
  std::size_t size = std::size_t{1} << 20;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
    size = static_cast<std::size_t>(info.st_size) + 1;
  bytes.resize(std::min(size, limit));
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      if (used >= limit) break;
      bytes.resize(std::min(limit, used * 2));
    }
    ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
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

Outcome answer_request(std::span<const std::uint8_t> bytes) {
  auto parsed = json::parse_tagged_request(secure::as_text(bytes), "operation", variants());
  if (!parsed.ok()) return failure(kBadRequest);
  const auto& request = *parsed.request;
  try {
    if (request.tag() == "identity") return identity();
    if (request.tag() == "encrypt") return encrypt(request);
    return decrypt(request);
  } catch (const std::bad_alloc&) {
    return failure(request.tag() == "decrypt" ? kNoAccess : kEncryptFailed);
  }
}

int run_team_crypto(int in_fd, int out_fd, int err_fd) {
  Outcome outcome;
  {
    secure::SecureBytes input;
    if (!read_request(in_fd, kMaxRequest + 1, input)) outcome = failure(kReadFailed);
    else if (input.size() > kMaxRequest) outcome = failure(kRequestTooLarge);
    else outcome = answer_request(input);
  }  // the request is wiped here, before anything is written
  if (outcome.ok() && !write_all(out_fd, outcome.answer)) outcome = failure(kWriteFailed);
  if (outcome.ok()) return 0;
  std::string line = outcome.message + "\n";
  write_all(err_fd, secure::as_bytes(line));
  return 1;
}

}  // namespace trelvik::team_crypto
