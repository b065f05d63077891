// Prints what PlatformTools finds from where this executable lies: the Helpers folder, then the
// file for each macOS path given as an argument, one a line.
#include "Quillnote.Html.Mac.Installer/PlatformTools.h"

#include <iostream>

int main(int argc, char** argv) {
    using Quillnote::Html::Mac::Installer::PlatformTools;
    std::cout << PlatformTools::HelpersFolder() << '\n';
    for (int i = 1; i < argc; ++i) std::cout << PlatformTools::Resolve(argv[i]) << '\n';
    return 0;
}
