#pragma once
// Crafted key files for tests: a real key written by ssh-keygen or openssl, with its
// key-derivation cost field rewritten. Nothing is derived here, so a file that asks for
// hours of work is made in no time.
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "lib/openssh/pem.hpp"

namespace trelvik::test_keys {

// The OpenSSH key text with the bcrypt rounds of its KDF options set to `rounds`.
inline std::string with_bcrypt_rounds(std::string_view pem, std::uint32_t rounds) {
    auto bytes = openssh::unarmor_private_key(pem);
    if (!bytes) throw std::invalid_argument("not an OpenSSH key");
    auto u32 = [&](std::size_t at) {
        return (std::size_t{(*bytes)[at]} << 24) | (std::size_t{(*bytes)[at + 1]} << 16) |
               (std::size_t{(*bytes)[at + 2]} << 8) | std::size_t{(*bytes)[at + 3]};
    };
    // Magic, cipher name, KDF name, then the KDF options: salt string, rounds.
    std::size_t at = 15;
    at += 4 + u32(at);  // cipher name
    at += 4 + u32(at);  // KDF name
    at += 4;            // length of the options
    at += 4 + u32(at);  // salt
    for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<std::uint8_t>(rounds >> (24 - 8 * i));
    return std::string(openssh::armor_private_key(*bytes).view());
}

// An "ENCRYPTED PRIVATE KEY" text with its cost field set to `value`: the PBKDF2
// iterations or scrypt's N of a PBES2 key, or the iterations of an older PBE scheme.
inline std::string with_pkcs8_cost(const std::string& pem, std::uint64_t value) {
    BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509_SIG* sig = PEM_read_bio_PKCS8(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    if (sig == nullptr) throw std::invalid_argument("not an encrypted PKCS#8 key");
    X509_ALGOR* algorithm = nullptr;
    X509_SIG_getm(sig, &algorithm, nullptr);
    auto set = [&](ASN1_INTEGER* field) {
        if (ASN1_INTEGER_set_uint64(field, value) != 1) throw std::runtime_error("ASN1_INTEGER_set_uint64");
    };
    if (OBJ_obj2nid(algorithm->algorithm) == NID_pbes2) {
        auto* pbe2 =
            static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter));
        X509_ALGOR* kdf = pbe2->keyfunc;
        if (OBJ_obj2nid(kdf->algorithm) == NID_id_scrypt) {
            auto* p =
                static_cast<SCRYPT_PARAMS*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), kdf->parameter));
            set(p->costParameter);
            ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), p, &kdf->parameter);
            SCRYPT_PARAMS_free(p);
        } else {
            auto* p = static_cast<PBKDF2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), kdf->parameter));
            set(p->iter);
            ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), p, &kdf->parameter);
            PBKDF2PARAM_free(p);
        }
        ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBE2PARAM), pbe2, &algorithm->parameter);
        PBE2PARAM_free(pbe2);
    } else {
        auto* p = static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), algorithm->parameter));
        set(p->iter);
        ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBEPARAM), p, &algorithm->parameter);
        PBEPARAM_free(p);
    }
    BIO* out = BIO_new(BIO_s_mem());
    PEM_write_bio_PKCS8(out, sig);
    char* data = nullptr;
    long size = BIO_get_mem_data(out, &data);
    std::string text(data, static_cast<std::size_t>(size));
    BIO_free(out);
    X509_SIG_free(sig);
    return text;
}

}  // namespace trelvik::test_keys
