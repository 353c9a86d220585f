/*
 * Checks the argument list built for the zenity file chooser, without starting it. Comparing whole
 * vectors shows both the order of the arguments and that a title or name with spaces stays one
 * element.
 */
#include "platform/file_dialogs.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using Args = std::vector<std::string>;

TEST(FileDialogs, ChooserGetsTheTitleTheKindAndOneFilterAsSeparateArguments) {
    FileDialogRequest open{"Sicherung öffnen", false, "qvbackup", {"qvbackup"}};
    EXPECT_EQ(chooser_arguments(open),
              (Args{"zenity", "--file-selection", "--title=Sicherung öffnen", "--file-filter=qvbackup | *.qvbackup"}));

    // The semicolon and spaces of the title are kept unquoted inside one element. Both extensions
    // share one filter, "*.qvserver *.qvkey", and saving adds --save and --confirm-overwrite.
    FileDialogRequest save{"Export; rm -rf ~", true, "qvserver", {"qvserver", "qvkey"}};
    EXPECT_EQ(chooser_arguments(save), (Args{"zenity", "--file-selection", "--title=Export; rm -rf ~", "--save",
                                             "--confirm-overwrite", "--file-filter=qvserver | *.qvserver *.qvkey"}));

    // A suggested name: the chooser's own argument, and no filter when none is asked for.
    FileDialogRequest suggested{"", true, "", {}, "deploy key.pub"};
    EXPECT_EQ(chooser_arguments(suggested), (Args{"zenity", "--file-selection", "--title=", "--save",
                                                  "--confirm-overwrite", "--filename=deploy key.pub"}));
}

TEST(FileDialogs, SaveDialogOffersTheDefaultNameAsOneArgument) {
    FileDialogRequest save;
    save.save = true;
    // The "--" inside the name must not start an argument of its own; it stays behind
    // "--filename=".
    save.default_name = "Bericht --März.pdf";
    EXPECT_EQ(chooser_arguments(save), (Args{"zenity", "--file-selection", "--title=", "--save", "--confirm-overwrite",
                                             "--filename=Bericht --März.pdf"}));
}

}  // namespace
}  // namespace trelvik
