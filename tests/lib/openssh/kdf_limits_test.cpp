#include "lib/openssh/kdf_limits.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "lib/openssh/bcrypt_pbkdf.hpp"
#include "lib/openssh/pem.hpp"
#include "tests/support/hostile_keys.hpp"
#include "tests/support/process.hpp"

namespace trelvik::openssh {
namespace {

const std::string kPassphrase = "pass phrase";

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string run_tool(const std::vector<std::string>& argv, const std::string& result_file) {
    auto r = test::run_process(argv);
    EXPECT_EQ(r.exit_code, 0) << argv[0] << ": " << r.err;
    return read_file(result_file);
}

// Keys written by the real tools, once for the whole suite.
class KdfLimits : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir();
        auto file = [](const char* name) { return dir_->file(name); };
        openssh_ = new std::string(
            run_tool({"ssh-keygen", "-q", "-t", "ed25519", "-N", kPassphrase, "-a", "16", "-f", file("openssh")},
                     file("openssh")));
        pbkdf2_ = new std::string(
            run_tool({"ssh-keygen", "-q", "-t", "ecdsa", "-m", "PKCS8", "-N", kPassphrase, "-f", file("pbkdf2")},
                     file("pbkdf2")));
        scrypt_ = new std::string(
            run_tool({"openssl", "pkcs8", "-topk8", "-scrypt", "-scrypt_N", "1024", "-in", file("pbkdf2"), "-passin",
                      "pass:" + kPassphrase, "-passout", "pass:" + kPassphrase, "-out", file("scrypt")},
                     file("scrypt")));
        pbe1_ = new std::string(
            run_tool({"openssl", "pkcs8", "-topk8", "-v1", "PBE-SHA1-3DES", "-iter", "100", "-in", file("pbkdf2"),
                      "-passin", "pass:" + kPassphrase, "-passout", "pass:" + kPassphrase, "-out", file("pbe1")},
                     file("pbe1")));
    }
    static void TearDownTestSuite() {
        delete openssh_;
        delete pbkdf2_;
        delete scrypt_;
        delete pbe1_;
        delete dir_;
    }
    static KeyContainer container(std::uint32_t rounds) {
        auto bytes = unarmor_private_key(test_keys::with_bcrypt_rounds(*openssh_, rounds));
        auto c = read_container(*bytes);
        EXPECT_TRUE(c.has_value());
        return *c;
    }

    static test::TempDir* dir_;
    static std::string *openssh_, *pbkdf2_, *scrypt_, *pbe1_;
};
test::TempDir* KdfLimits::dir_ = nullptr;
std::string *KdfLimits::openssh_ = nullptr, *KdfLimits::pbkdf2_ = nullptr, *KdfLimits::scrypt_ = nullptr,
            *KdfLimits::pbe1_ = nullptr;

TEST_F(KdfLimits, BcryptRoundsAboveTheCapAreRefusedBeforeAnyDerivation) {
    struct Case {
        std::uint32_t rounds;
        std::string error;  // "" when allowed
    } cases[] = {
        {16, ""},
        {1024, ""},
        {1025,
         "Die Schlüsseldatei verlangt zu viel Rechenaufwand für die Passphrase (1.025 bcrypt-Runden; erlaubt sind "
         "höchstens 1.024). Die Datei wurde nicht geöffnet."},
        {4'294'967'295u,
         "Die Schlüsseldatei verlangt zu viel Rechenaufwand für die Passphrase (4.294.967.295 bcrypt-Runden; erlaubt "
         "sind höchstens 1.024). Die Datei wurde nicht geöffnet."},
    };
    for (const auto& c : cases) {
        KeyContainer key = container(c.rounds);
        EXPECT_EQ(container_cost_error(key), c.error) << c.rounds;
        if (!c.error.empty()) {
            // Opening it anyway fails at once instead of running the rounds.
            EXPECT_FALSE(open_private_key(key, secure::as_bytes(kPassphrase)).has_value());
        }
    }
    // The real key, with its rounds as ssh-keygen wrote them, still opens.
    EXPECT_TRUE(open_private_key(container(16), secure::as_bytes(kPassphrase)).has_value());
}

TEST_F(KdfLimits, Pkcs8CostFieldsAboveTheCapsAreRefused) {
    struct Case {
        const char* name;
        const std::string* pem;
        std::uint64_t value;
        std::string error_part;  // "" when allowed
    } cases[] = {
        {"PBKDF2 as written", pbkdf2_, 2048, ""},
        {"PBKDF2 at the cap", pbkdf2_, 5'000'000, ""},
        {"PBKDF2 above", pbkdf2_, 5'000'001, "(5.000.001 PBKDF2-Iterationen; erlaubt sind höchstens 5.000.000)"},
        {"PBKDF2 hostile", pbkdf2_, 2'147'483'647, "(2.147.483.647 PBKDF2-Iterationen;"},
        {"scrypt at the cap", scrypt_, 1u << 20, ""},
        {"scrypt above", scrypt_, 1u << 30, "scrypt mit N = 1.073.741.824, r = 8, p = 1"},
        {"PBE at the cap", pbe1_, 5'000'000, ""},
        {"PBE above", pbe1_, 4'294'967'295u, "(4.294.967.295 PBE-Iterationen;"},
    };
    for (const auto& c : cases) {
        std::string pem = test_keys::with_pkcs8_cost(*c.pem, c.value);
        std::string error = pem_cost_error(pem);
        if (c.error_part.empty()) {
            EXPECT_EQ(error, "") << c.name;
        } else {
            EXPECT_NE(error.find(c.error_part), std::string::npos) << c.name << ": " << error;
            EXPECT_TRUE(error.starts_with("Die Schlüsseldatei verlangt zu viel Rechenaufwand")) << error;
            // Behind another PEM block too.
            EXPECT_EQ(pem_cost_error(*openssh_ + pem), error) << c.name;
        }
    }
    EXPECT_EQ(pem_cost_error("kein PEM"), "");
}

TEST(BcryptPbkdf, EndsWhenStopped) {
    const std::string salt = "salt of sixteen!";
    std::uint8_t out[48];
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_FALSE(bcrypt_pbkdf(secure::as_bytes("pw"), secure::as_bytes(salt), 16, out, stopped.get_token()));

    // A derivation that would run for days ends once another thread stops it.
    std::stop_source source;
    bool result = true;
    std::thread worker([&] {
        result = bcrypt_pbkdf(secure::as_bytes("pw"), secure::as_bytes(salt), 4'294'967'295u, out, source.get_token());
    });
    source.request_stop();
    worker.join();
    EXPECT_FALSE(result);
}

}  // namespace
}  // namespace trelvik::openssh
