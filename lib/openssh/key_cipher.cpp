#include "lib/openssh/key_cipher.hpp"

#include <openssl/evp.h>

#include <memory>

#include "lib/openssh/chacha_poly.hpp"

namespace trelvik::openssh {
namespace {

constexpr CipherInfo kCiphers[] = {
    {"none", CipherMode::none, 0, 0, 8, 0},
    {"aes128-ctr", CipherMode::ctr, 16, 16, 16, 0},
    {"aes192-ctr", CipherMode::ctr, 24, 16, 16, 0},
    {"aes256-ctr", CipherMode::ctr, 32, 16, 16, 0},
    {"aes128-cbc", CipherMode::cbc, 16, 16, 16, 0},
    {"aes192-cbc", CipherMode::cbc, 24, 16, 16, 0},
    {"aes256-cbc", CipherMode::cbc, 32, 16, 16, 0},
    {"3des-cbc", CipherMode::cbc, 24, 8, 8, 0},
    {"aes128-gcm@openssh.com", CipherMode::gcm, 16, 12, 16, 16},
    {"aes256-gcm@openssh.com", CipherMode::gcm, 32, 12, 16, 16},
    {"chacha20-poly1305@openssh.com", CipherMode::chacha_poly, 64, 0, 8, 16},
};

const EVP_CIPHER* evp_cipher(const CipherInfo& c) {
    if (c.name == "aes128-ctr") return EVP_aes_128_ctr();
    if (c.name == "aes192-ctr") return EVP_aes_192_ctr();
    if (c.name == "aes256-ctr") return EVP_aes_256_ctr();
    if (c.name == "aes128-cbc") return EVP_aes_128_cbc();
    if (c.name == "aes192-cbc") return EVP_aes_192_cbc();
    if (c.name == "aes256-cbc") return EVP_aes_256_cbc();
    if (c.name == "3des-cbc") return EVP_des_ede3_cbc();
    if (c.name == "aes128-gcm@openssh.com") return EVP_aes_128_gcm();
    if (c.name == "aes256-gcm@openssh.com") return EVP_aes_256_gcm();
    return nullptr;
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// One pass of an OpenSSL cipher over whole blocks, without OpenSSL's own padding (the
// format pads the plaintext itself). For GCM, `tag` is written on encryption and
// checked on decryption.
bool run_evp(const CipherInfo& c, std::span<const std::uint8_t> key_iv, std::span<const std::uint8_t> in,
             std::uint8_t* out, std::uint8_t* tag, bool encrypt) {
    const EVP_CIPHER* type = evp_cipher(c);
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (type == nullptr || !ctx || in.size() > 0x7fffffff) return false;
    const std::uint8_t* key = key_iv.data();
    const std::uint8_t* iv = key_iv.data() + c.key_size;
    if (EVP_CipherInit_ex(ctx.get(), type, nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1) return false;
    if (c.mode == CipherMode::gcm &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(c.iv_size), nullptr) != 1) {
        return false;
    }
    if (EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key, iv, -1) != 1) return false;
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int produced = 0;
    if (!in.empty() && EVP_CipherUpdate(ctx.get(), out, &produced, in.data(), static_cast<int>(in.size())) != 1) {
        return false;
    }
    if (c.mode == CipherMode::gcm && !encrypt &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(c.auth_size), tag) != 1) {
        return false;
    }
    int final_size = 0;
    if (EVP_CipherFinal_ex(ctx.get(), out + produced, &final_size) != 1) return false;
    if (static_cast<std::size_t>(produced + final_size) != in.size()) return false;
    if (c.mode == CipherMode::gcm && encrypt &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(c.auth_size), tag) != 1) {
        return false;
    }
    return true;
}

}  // namespace

const CipherInfo* find_cipher(std::string_view name) noexcept {
    for (const auto& c : kCiphers) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

bool encrypt_section(const CipherInfo& c, std::span<const std::uint8_t> key_iv, std::span<const std::uint8_t> plain,
                     secure::SecureBytes& out) {
    if (key_iv.size() != c.key_size + c.iv_size || plain.size() % c.block_size != 0) return false;
    if (c.mode == CipherMode::none) {
        out.insert(out.end(), plain.begin(), plain.end());
        return true;
    }
    if (c.mode == CipherMode::chacha_poly) return chacha_poly_encrypt(key_iv, plain, out);
    std::size_t start = out.size();
    out.resize(start + plain.size() + c.auth_size);
    return run_evp(c, key_iv, plain, out.data() + start, out.data() + start + plain.size(), true);
}

bool decrypt_section(const CipherInfo& c, std::span<const std::uint8_t> key_iv,
                     std::span<const std::uint8_t> cipher_text, std::span<const std::uint8_t> tag,
                     secure::SecureBytes& out) {
    if (key_iv.size() != c.key_size + c.iv_size || cipher_text.size() % c.block_size != 0 ||
        tag.size() != c.auth_size) {
        return false;
    }
    if (c.mode == CipherMode::none) {
        out.insert(out.end(), cipher_text.begin(), cipher_text.end());
        return true;
    }
    if (c.mode == CipherMode::chacha_poly) return chacha_poly_decrypt(key_iv, cipher_text, tag, out);
    std::size_t start = out.size();
    out.resize(start + cipher_text.size());
    std::uint8_t tag_copy[16] = {};
    std::copy(tag.begin(), tag.end(), tag_copy);
    return run_evp(c, key_iv, cipher_text, out.data() + start, tag_copy, false);
}

}  // namespace trelvik::openssh
