#include "backend/backup/automatic.hpp"

#include <algorithm>
#include <ctime>
#include <initializer_list>
#include <utility>

#include "backend/backup/backup_format.hpp"
#include "backend/files/passphrase_files.hpp"
#include "backend/service/backend.hpp"
#include "backend/service/method_registry.hpp"
#include "backend/store/store_error.hpp"

namespace trelvik::backend::backup {

namespace {

constexpr std::string_view kPrefix = "Trelvik-Sicherung-";
constexpr std::string_view kSuffix = ".qvbackup";
// "20261217-081500-123"
constexpr std::size_t kStampLength = 19;

std::int64_t millis(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

std::chrono::system_clock::time_point from_millis(std::int64_t ms) {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec1, ec2;
    auto ca = std::filesystem::weakly_canonical(a, ec1), cb = std::filesystem::weakly_canonical(b, ec2);
    return !ec1 && !ec2 && ca == cb;
}

const Json& settings_of(const Store& store) {
    static const Json none = Json::object();
    const Json* settings = member(store.doc(), "settings");
    return settings != nullptr ? *settings : none;
}

// The bookkeeping of backups: members of the settings, written without keeping a
// previous version.
void note_in_settings(Backend& backend, std::initializer_list<std::pair<std::string_view, Json>> members,
                      const std::stop_token& stop) {
    Store& store = backend.store();
    DocChange change;
    DocumentWriter writer = store.writer(change, backend.ids());
    for (const auto& [name, value] : members) writer.set_in_section("settings", name, value);
    store.commit(std::vector<std::string>{"settings"}, std::move(change), stop, StoreFiles::Keep::Nothing);
}

// Keeps "nextBackupAt" (a text the settings page shows as it is) in step with the plan.
void show_next(Backend& backend, const std::string& text) {
    if (text_member(settings_of(backend.store()), "nextBackupAt").value_or("") == text) return;
    note_in_settings(backend, {{"nextBackupAt", to_text(text)}}, backend.session_token());
}

// Writes the backup and notes it in the settings (for an automatic one also its time
// and the next), in one change that touches only bookkeeping: the previous version of
// the store stays the one before the user's last change.
void write_and_note(Backend& backend, const std::string& path, std::string_view passphrase, const Plan* plan,
                    const std::stop_token& stop) {
    if (passphrase.empty()) throw MethodError("Bitte eine Passphrase für die Sicherung eingeben.");
    // A copy beside the store does not survive the loss of its folder, and a name of
    // the store's own must never be overwritten.
    if (same_folder(std::filesystem::path(path).parent_path(), backend.config().data_dir))
        throw MethodError(
            "Sicherungen bitte nicht im Datenverzeichnis des Tresors ablegen. Bitte einen anderen Ordner wählen.");
    Store& store = backend.store();
    auto now = backend.now();
    {
        JsonText payload = backup_payload(store.doc(), display_time(now));
        write_passphrase_file(path, secure::as_bytes(std::string_view(payload.data(), payload.size())), passphrase,
                              std::min(backend.config().store.scrypt_log_n, kMaxWorkFactor), stop);
    }
    const JsonText at = to_text(display_time(now));
    if (plan == nullptr) {
        note_in_settings(backend, {{"lastBackupPath", to_text(path)}, {"lastBackupAt", at}}, stop);
        return;
    }
    note_in_settings(backend,
                     {{"lastBackupPath", to_text(path)},
                      {"lastBackupAt", at},
                      {"autoBackupAt", millis(now)},
                      {"autoBackupDirectory", to_text(plan->directory.string())},
                      {"nextBackupAt", to_text(display_time(now + plan->hours * backend.config().backup_hour))}},
                     stop);
}

std::chrono::system_clock::time_point due_time(const Backend& backend, const Json& settings, const Plan& plan) {
    auto last = integer_member(settings, "autoBackupAt");
    // Never ran, or not into this folder: due now.
    if (!last || text_member(settings, "autoBackupDirectory") != plan.directory.string()) return {};
    return from_millis(*last) + plan.hours * backend.config().backup_hour;
}

// One automatic backup; the error text on failure.
std::optional<std::string> automatic_backup(Backend& backend, const Plan& plan, const std::stop_token& stop) {
    auto now = backend.now();
    std::string path = (plan.directory / automatic_file_name(now)).string();
    try {
        std::error_code ec;
        if (!std::filesystem::is_directory(plan.directory, ec))
            throw MethodError("Der Sicherungsordner " + plan.directory.string() + " ist nicht erreichbar.");
        write_and_note(backend, path, plan.passphrase.view(), &plan, stop);
        // A stale file that cannot be removed does not make the backup fail; the next
        // run tries again.
        for (const auto& old : outdated_backups(plan.directory, plan.retention)) std::filesystem::remove(old, ec);
        return std::nullopt;
    } catch (const MethodError& e) {
        return std::string(e.what());
    } catch (const StoreError& e) {
        // A lock in the middle is no failure of the backup; the next unlock runs it.
        if (e.kind() == StoreErrorKind::Locked) throw;
        return std::string(e.what());
    }
}

}  // namespace

std::optional<Plan> plan_of(const Json& settings) {
    auto dir = text_member(settings, "backupDirectory").value_or("");
    auto pass = text_member(settings, "backupPassphrase").value_or("");
    if (dir.empty() || pass.empty()) return std::nullopt;
    Plan plan;
    plan.directory = std::string(dir);
    plan.passphrase = secure::SecureString(pass);
    plan.hours = std::clamp<std::int64_t>(integer_member(settings, "backupHours").value_or(24), 1, 8760);
    plan.retention = std::clamp<std::int64_t>(integer_member(settings, "backupRetention").value_or(10), 1, 1000);
    return plan;
}

std::string automatic_file_name(std::chrono::system_clock::time_point at) {
    std::time_t secs = std::chrono::system_clock::to_time_t(at);
    auto ms = millis(at) % 1000;
    if (ms < 0) ms += 1000;
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d-%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return std::string(kPrefix) + text + std::string(kSuffix);
}

bool is_automatic_file_name(std::string_view name) {
    if (name.size() != kPrefix.size() + kStampLength + kSuffix.size() || !name.starts_with(kPrefix) ||
        !name.ends_with(kSuffix))
        return false;
    auto stamp = name.substr(kPrefix.size(), kStampLength);
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        bool dash = i == 8 || i == 15;
        if (dash ? stamp[i] != '-' : (stamp[i] < '0' || stamp[i] > '9')) return false;
    }
    return true;
}

std::vector<std::filesystem::path> outdated_backups(const std::filesystem::path& dir, std::int64_t retention) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
        if (is_automatic_file_name(entry.path().filename().string())) found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    auto keep = static_cast<std::size_t>(std::max<std::int64_t>(retention, 1));
    if (found.size() <= keep) return {};
    found.resize(found.size() - keep);
    return found;
}

std::string display_time(std::chrono::system_clock::time_point at) {
    std::time_t secs = std::chrono::system_clock::to_time_t(at);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%d.%m.%Y %H:%M", &tm);
    return text;
}

void write_backup(Backend& backend, const std::string& path, std::string_view passphrase, const std::stop_token& stop) {
    write_and_note(backend, path, passphrase, nullptr, stop);
}

void run_due_backup(Backend& backend) {
    Store& store = backend.store();
    if (!store.unlocked()) return;
    const Json& settings = settings_of(store);
    auto plan = plan_of(settings);
    if (!plan) {
        backend.set_backup_error("");
        return;
    }
    auto now = backend.now();
    auto due = due_time(backend, settings, *plan);
    if (now < due) {
        show_next(backend, display_time(due));
        return;
    }
    auto& state = backend.backups();
    if (now < state.retry_after && plan->directory.string() == state.failed_directory) return;
    auto error = automatic_backup(backend, *plan, backend.session_token());
    if (error) {
        // Not again at every tick: after an hour of the plan, or at once on "retry-backup".
        state.retry_after = now + backend.config().backup_hour;
        state.failed_directory = plan->directory.string();
        backend.set_backup_error(*error);
    } else {
        state.retry_after = {};
        backend.set_backup_error("");
    }
}

void run_backup_now(Backend& backend, const std::stop_token& stop) {
    auto plan = plan_of(settings_of(backend.store()));
    if (!plan) {
        backend.set_backup_error("");
        throw MethodError("Automatische Sicherungen sind ausgeschaltet. Bitte zuerst den Sicherungsplan einrichten.");
    }
    auto error = automatic_backup(backend, *plan, stop);
    if (error) {
        backend.backups().retry_after = backend.now() + backend.config().backup_hour;
        backend.backups().failed_directory = plan->directory.string();
        backend.set_backup_error(*error);
        throw MethodError(*error);
    }
    backend.backups().retry_after = {};
    backend.set_backup_error("");
}

}  // namespace trelvik::backend::backup
