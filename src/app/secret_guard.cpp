/*
 * Passes the text to Secrets::copy and puts the resulting message on the info or error line.
 */
#include "app/secret_guard.hpp"

#include <utility>

#include "app/app.hpp"

namespace trelvik {

void copy_to_clipboard(App& app, std::string text, bool secret) {
    Secrets::CopyResult result = app.secrets.copy(std::move(text), secret, app.now());
    (result.copied ? app.info_message : app.error_message) = std::move(result.message);
}

}  // namespace trelvik
