#pragma once
// Failures of the store, each with the German text the user sees. None of them
// leaves a half-written file behind.
#include <stdexcept>
#include <string>

namespace trelvik::backend {

enum class StoreErrorKind { WrongPassphrase, Damaged, DiskFull, Io, Missing, Exists, KeyChanged, TooLarge, Locked };

class StoreError : public std::runtime_error {
public:
    StoreError(StoreErrorKind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    StoreErrorKind kind() const noexcept { return kind_; }

private:
    StoreErrorKind kind_;
};

// The texts, shared by every place that raises them.
inline constexpr const char* kStoreLockedText = "APP_LOCKED: Der Tresor ist gesperrt. Bitte zuerst entsperren.";
inline constexpr const char* kWrongPassphraseText = "Die Master-Passphrase ist falsch.";
inline constexpr const char* kDamagedText =
    "Die Tresordatei ist beschädigt und kann nicht geöffnet werden. Auf der Festplatte wurde nichts verändert.";
inline constexpr const char* kDiskFullText =
    "Der Speicherplatz reicht nicht aus. Die Änderung wurde nicht gespeichert; der letzte gespeicherte Stand "
    "bleibt unverändert.";
inline constexpr const char* kStateTooLargeText =
    "Der Bestand würde zu groß, um ihn noch an die App zu übertragen. Die Änderung wurde nicht gespeichert; bitte "
    "Inhalte kürzen oder nicht mehr benötigte Einträge entfernen.";
inline constexpr const char* kNoPreviousText =
    "Es gibt keinen vorherigen Stand dieses Tresors. Er entsteht mit der ersten Änderung nach dem Anlegen oder "
    "Wiederherstellen.";
inline constexpr const char* kPreviousWrongPassphraseText = "Die Master-Passphrase dieses Stands ist falsch.";
inline constexpr const char* kPreviousOtherPassphraseText =
    "Der vorherige Stand gehört zu einem ersetzten Tresor und öffnet sich nur mit dessen Master-Passphrase.";
inline constexpr const char* kPreviousDamagedText =
    "Der vorherige Stand ist beschädigt und kann nicht geöffnet werden.";
inline constexpr const char* kChangedBeneathText =
    "Eine Tresordatei wurde während des Speicherns von außen verändert. Die Änderung wurde nicht gespeichert; bitte "
    "erneut versuchen.";
// The store is locked when this is raised, so the text carries the locked marker.
inline constexpr const char* kKeyChangedText =
    "APP_LOCKED: Die Master-Passphrase wurde in einem anderen Programmfenster geändert. Bitte mit der neuen "
    "Passphrase entsperren.";

}  // namespace trelvik::backend
