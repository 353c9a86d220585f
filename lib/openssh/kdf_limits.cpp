/*
 * Finds key files whose passphrase derivation would cost more than the limits allow, reading only
 * the stated parameters and deriving nothing. The result is a German message, or an empty string
 * for no objection, which is also the answer for data that cannot be parsed. container_cost_error
 * judges a container that is already parsed. pem_cost_error walks the blocks of a PEM text and
 * hands encrypted PKCS#8 keys to pkcs8_error, which goes on to pbes2_error where the derivation is
 * nested one level deeper. To be of use, the check must run before the key is decrypted.
 */
#include "lib/openssh/kdf_limits.hpp"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <limits>
#include <memory>
#include <optional>

namespace trelvik::openssh {
namespace {

// 4294967295 as "4.294.967.295".
std::string german_number(std::uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A dot goes where the digits left are a multiple of three: 600000 gets one at i = 3 and
        // becomes 600.000. Without i > 0 it would also start with a dot.
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back('.');
        out.push_back(digits[i]);
    }
    return out;
}

std::string too_costly(const std::string& asked, const std::string& allowed) {
    return "Die Schlüsseldatei verlangt zu viel Rechenaufwand für die Passphrase (" + asked +
           "; erlaubt sind höchstens " + allowed + "). Die Datei wurde nicht geöffnet.";
}

std::string iterations_error(std::uint64_t iterations, const char* kdf) {
    if (iterations <= kMaxPbkdfIterations) return {};
    return too_costly(german_number(iterations) + " " + kdf + "-Iterationen", german_number(kMaxPbkdfIterations));
}

// Negative or wider than 64 bits counts as the largest value: it is refused either way.
std::uint64_t value_of(const ASN1_INTEGER* n) {
    std::uint64_t v = 0;
    // An absent number reads as 0 and so stays within the limits.
    if (n == nullptr) return 0;
    if (ASN1_INTEGER_get_uint64(&v, n) != 1) return std::numeric_limits<std::uint64_t>::max();
    return v;
}

// Makes the release function part of the type, so that Owned frees each OpenSSL structure with its
// own function on every return path.
template <class T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Freer<T, Free>>;

// Decodes an algorithm's parameters into the structure that item describes. item must belong to T,
// as the cast is not checked. The result is null when the parameters are absent, no SEQUENCE or
// malformed, and the callers then raise no objection.
template <class T, void (*Free)(T*)>
Owned<T, Free> unpack(const ASN1_ITEM* item, const ASN1_TYPE* parameter) {
    if (parameter == nullptr || parameter->type != V_ASN1_SEQUENCE) return nullptr;
    return Owned<T, Free>(static_cast<T*>(ASN1_TYPE_unpack_sequence(item, parameter)));
}

std::string pbes2_error(const ASN1_TYPE* parameter) {
    auto pbe2 = unpack<PBE2PARAM, PBE2PARAM_free>(ASN1_ITEM_rptr(PBE2PARAM), parameter);
    if (!pbe2 || pbe2->keyfunc == nullptr) return {};
    // PBES2 names its key derivation by an identifier of its own, which decides how the parameters
    // are decoded and which limits apply.
    switch (OBJ_obj2nid(pbe2->keyfunc->algorithm)) {
        case NID_id_pbkdf2: {
            auto kdf = unpack<PBKDF2PARAM, PBKDF2PARAM_free>(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter);
            return kdf ? iterations_error(value_of(kdf->iter), "PBKDF2") : std::string();
        }
        case NID_id_scrypt: {
            auto kdf =
                unpack<SCRYPT_PARAMS, SCRYPT_PARAMS_free>(ASN1_ITEM_rptr(SCRYPT_PARAMS), pbe2->keyfunc->parameter);
            if (!kdf) return {};
            std::uint64_t n = value_of(kdf->costParameter), r = value_of(kdf->blockSize),
                          p = value_of(kdf->parallelizationParameter);
            // The file states N itself but the limit is its base-2 logarithm, hence the shift: a
            // limit of 14 would allow N up to 16.384. r and p need their own bounds because
            // scrypt's memory grows with N times r and its work with p as well.
            if (n <= (std::uint64_t{1} << kMaxScryptLogN) && r <= kMaxScryptR && p <= kMaxScryptP) return {};
            return too_costly(
                "scrypt mit N = " + german_number(n) + ", r = " + german_number(r) + ", p = " + german_number(p),
                "N = " + german_number(std::uint64_t{1} << kMaxScryptLogN) + ", r = " + german_number(kMaxScryptR) +
                    ", p = " + german_number(kMaxScryptP));
        }
        default: return {};
    }
}

std::string pkcs8_error(const unsigned char* der, long size) {
    // d2i_X509_SIG moves the pointer it is given; der is this function's own copy, so the caller
    // can still free its data.
    Owned<X509_SIG, X509_SIG_free> sig(d2i_X509_SIG(nullptr, &der, size));
    if (!sig) return {};
    const X509_ALGOR* algorithm = nullptr;
    // algorithm points into sig and is valid only as long as sig lives.
    X509_SIG_get0(sig.get(), &algorithm, nullptr);
    if (algorithm == nullptr) return {};
    if (OBJ_obj2nid(algorithm->algorithm) == NID_pbes2) return pbes2_error(algorithm->parameter);
    // The older schemes of PKCS#5 and PKCS#12 all carry salt and iteration count.
    auto pbe = unpack<PBEPARAM, PBEPARAM_free>(ASN1_ITEM_rptr(PBEPARAM), algorithm->parameter);
    return pbe ? iterations_error(value_of(pbe->iter), "PBE") : std::string();
}

}  // namespace

std::string container_cost_error(const KeyContainer& container) {
    // Rounds count only when a passphrase is really run through bcrypt; exactly kMaxBcryptRounds
    // is still allowed.
    if (!container.encrypted() || container.kdf != "bcrypt" || container.rounds <= kMaxBcryptRounds) return {};
    return too_costly(german_number(container.rounds) + " bcrypt-Runden", german_number(kMaxBcryptRounds));
}

std::string pem_cost_error(std::string_view pem_text) {
    if (pem_text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
    // The BIO reads pem_text in place, so the text must outlive it. Its length is an int, and a
    // negative one would make OpenSSL look for a terminating zero, hence the size check before.
    Owned<BIO, BIO_free_all> bio(BIO_new_mem_buf(pem_text.data(), static_cast<int>(pem_text.size())));
    if (!bio) return {};
    // Goes through all blocks, since the encrypted key need not come first; the first objection
    // ends the search.
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long size = 0;
        if (PEM_read_bio(bio.get(), &name, &header, &data, &size) != 1) break;
        std::string error;
        if (std::string_view(name) == PEM_STRING_PKCS8) error = pkcs8_error(data, size);
        OPENSSL_free(name);
        OPENSSL_free(header);
        // Freed before the error is looked at, so both ways out release the block. data is also
        // cleared, as a block may hold an unencrypted key.
        OPENSSL_clear_free(data, static_cast<std::size_t>(size));
        if (!error.empty()) return error;
    }
    ERR_clear_error();  // the end of the text is reported as an error
    return {};
}

}  // namespace trelvik::openssh
