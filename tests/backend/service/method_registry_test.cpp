#include "backend/service/method_registry.hpp"

#include <gtest/gtest.h>

#include <set>

namespace trelvik::backend {
namespace {

// Every method the application sends must be answered; the writes among them must
// check the write stamp.
TEST(MethodRegistry, EveryMethodOfTheApplicationIsThere) {
  const std::set<std::string> writes = {
      "save-server", "archive-server", "favorite", "save-vnc-profile", "import-ssh", "apply-import",
      "save-template", "delete-template", "save-credential", "delete-credential", "save-key", "generate-key",
      "import-key", "delete-key", "rotate-key", "archive-key", "assign-key", "save-note", "archive-note", "attach",
      "remove-attachment", "save-repository", "remove-repository", "save-reminder", "complete-reminder",
      "delete-reminder", "team-invite", "team-revoke-member", "team-cancel-invitation"};
  const std::set<std::string> others = {
      "status", "snapshot", "unlock", "lock", "activity", "preview-import", "export-server", "host-scan",
      "host-confirm", "ssh-test", "ssh-open", "ssh-io", "ssh-resize", "vnc-open", "vnc-io", "remote-close",
      "reveal-credential", "generate-password", "export-public", "export-key", "export-private-key",
      "export-attachment", "backup", "preview-backup", "preview-previous", "restore-backup", "retry-backup",
      "export-inventory", "save-settings", "change-password", "check-update", "download-update", "grant",
      "grant-catalog", "approve", "revoke", "mcp-test", "export-audit", "team-select", "team-prepare", "team-create",
      "team-join", "team-preview-invitation", "team-preview-inventory", "team-invitation-code", "team-remove",
      "team-refresh", "team-retry", "team-compare", "team-comparison-page", "team-comparison-value",
      "team-comparison-choices", "team-resolve", "team-discard", "team-edit-begin", "team-edit-end"};
  for (const auto& name : others) EXPECT_NE(find_method(name), nullptr) << name;
  for (const auto& name : writes) {
    const MethodEntry* entry = find_method(name);
    ASSERT_NE(entry, nullptr) << name;
    // Placeholders touch nothing; every built write checks the stamp.
    if (!entry->placeholder) {
      EXPECT_EQ(entry->access, Access::Write) << name;
    }
  }
  EXPECT_EQ(find_method("no-such-method"), nullptr);
  // The lock screen's methods answer while locked; other placeholders say the store is locked.
  for (const char* name : {"status", "unlock", "lock", "preview-backup", "preview-previous", "restore-backup"})
    EXPECT_EQ(find_method(name)->access, Access::Open) << name;
  EXPECT_EQ(find_method("team-select")->access, Access::Unlocked);
}

}  // namespace
}  // namespace trelvik::backend
