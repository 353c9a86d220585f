#include "platform/file_dialogs.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using Args = std::vector<std::string>;

TEST(FileDialogs, ChooserGetsTheTitleTheKindAndOneFilterAsSeparateArguments) {
    FileDialogRequest open{"Sicherung öffnen", false, "qvbackup", {"qvbackup"}};
    EXPECT_EQ(chooser_arguments(open),
              (Args{"zenity", "--file-selection", "--title=Sicherung öffnen", "--file-filter=qvbackup | *.qvbackup"}));

    FileDialogRequest save{"Export; rm -rf ~", true, "qvserver", {"qvserver", "qvkey"}};
    EXPECT_EQ(chooser_arguments(save),
              (Args{"zenity", "--file-selection", "--title=Export; rm -rf ~", "--save", "--confirm-overwrite",
                    "--file-filter=qvserver | *.qvserver *.qvkey"}));
}

}  // namespace
}  // namespace trelvik
