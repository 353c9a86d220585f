/*
 * Follows a secret from the copy until it is gone. A secret copy arms a guard with a digest of the
 * text and a deadline 30 seconds ahead; when the deadline passes, on a lock or when the App is
 * destroyed, the clipboard is emptied if it still holds that text. The tests move the fixture's
 * clock by hand and then call drain(), which gives the App its turn to act.
 */
#include "app/secret_guard.hpp"

#include "app_fixture.hpp"

namespace trelvik::testing {
namespace {

using std::chrono::seconds;

class SecretGuard : public AppFixture {};

TEST_F(SecretGuard, CopyOutcomes) {
    struct Case {
        const char* name;
        bool has_clipboard;
        std::optional<std::string> refusal;
        bool secret;
        const char* info;
        const char* error;
        bool armed;
    };
    const Case cases[] = {
        {"plain", true, std::nullopt, false, "Kopiert.", "", false},
        {"secret", true, std::nullopt, true, "Geheimnis für 30 Sekunden kopiert.", "", true},
        {"no clipboard", false, std::nullopt, true, "", "Zwischenablage ist nicht verfügbar.", false},
        {"refused", true, std::string("gesperrt"), true, "", "Zwischenablage: gesperrt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app->secrets.clipboard = c.has_clipboard ? &clipboard : nullptr;
        clipboard.refusal = c.refusal;
        clipboard.text.reset();
        // The rows share one App, so guard, messages and text start afresh here; otherwise the
        // guard armed by the "secret" row would still be armed in the two failing rows after it.
        app->secrets.clipboard_guard = ClipboardGuard{};
        app->info_message.clear();
        app->error_message.clear();
        copy_to_clipboard(*app, "abc", c.secret);
        EXPECT_EQ(app->info_message, c.info);
        EXPECT_EQ(app->error_message, c.error);
        EXPECT_EQ(app->secrets.clipboard_guard.armed(), c.armed);
        if (c.armed) {
            EXPECT_EQ(app->secrets.clipboard_guard.digest, sha256_digest("abc"));
            EXPECT_EQ(*app->secrets.clipboard_guard.deadline, clock.now() + seconds(30));
        }
        // A refused copy leaves the text unset, as does an absent clipboard.
        EXPECT_EQ(clipboard.text.has_value(), c.has_clipboard && !c.refusal);
    }
}

// The guard is disarmed in all three rows, even where the text on the clipboard is left alone.
TEST_F(SecretGuard, ClearEmptiesOnlyTheSameSecret) {
    struct Case {
        const char* name;
        std::optional<std::string> on_clipboard;
        std::optional<std::string> after;
    };
    const Case cases[] = {
        {"still the secret", std::string("s3cret"), std::string("")},
        {"replaced by the user", std::string("other"), std::string("other")},
        {"nothing readable", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        copy_to_clipboard(*app, "s3cret", true);
        clipboard.text = c.on_clipboard;
        app->secrets.clear_copied();
        EXPECT_FALSE(app->secrets.clipboard_guard.armed());
        EXPECT_EQ(clipboard.text, c.after);
    }
    clipboard.text = "s3cret";
    app->secrets.clear_copied();  // not armed: nothing
    EXPECT_EQ(clipboard.text, "s3cret");
}

// Counted from the first copy, A would run out at 30 s and B at 50 s. The checks at 35 s and 50 s
// show that the second copy replaces the deadline.
TEST_F(SecretGuard, ALaterSecretRestartsTheThirtySeconds) {
    copy_to_clipboard(*app, "A", true);
    clock.advance(seconds(20));
    copy_to_clipboard(*app, "B", true);
    clock.advance(seconds(15));  // 35 s after A
    drain();
    EXPECT_EQ(clipboard.text, "B");
    clock.advance(seconds(15));  // 30 s after B
    drain();
    EXPECT_EQ(clipboard.text, "");
}

TEST_F(SecretGuard, APlainCopyStaysWhenTheGuardFires) {
    copy_to_clipboard(*app, "A", true);
    copy_to_clipboard(*app, "10.0.0.1", false);
    // A plain copy does not disarm the guard; it fires later, finds another text and only disarms.
    EXPECT_TRUE(app->secrets.clipboard_guard.armed());
    clock.advance(seconds(30));
    drain();
    EXPECT_EQ(clipboard.text, "10.0.0.1");
    EXPECT_FALSE(app->secrets.clipboard_guard.armed());
}

TEST_F(SecretGuard, LockAndWindowCloseEmptyTheClipboardAtOnce) {
    copy_to_clipboard(*app, "A", true);
    app->enter_locked();
    EXPECT_EQ(clipboard.text, "");

    copy_to_clipboard(*app, "B", true);
    app->secrets.revealed.replace("C", clock.now());
    app.reset();
    EXPECT_EQ(clipboard.text, "");
}

TEST_F(SecretGuard, RevealedSecretWipeZerosTheWholeBuffer) {
    RevealedSecret revealed;
    revealed.replace(std::string(40, 'x'), clock.now());
    // Bytes 11 to 39 still hold 'x' after this, so a wipe that stopped at the length would leave
    // them behind.
    revealed.text.resize(10);  // bytes behind the length count too
    const char* buffer = revealed.text.data();
    const std::size_t capacity = revealed.text.capacity();
    revealed.wipe();
    EXPECT_TRUE(revealed.text.empty());
    // Must hold before the loop: it reads through the old pointer, which is valid only while the
    // string keeps its buffer.
    ASSERT_EQ(revealed.text.data(), buffer);
    for (std::size_t i = 0; i < capacity; ++i) ASSERT_EQ(buffer[i], '\0') << i;
}

}  // namespace
}  // namespace trelvik::testing
