// Prints what PlatformTools finds from where this executable lies: the Helpers folder, then the
// file for each macOS path given as an argument, one a line.
#include "platform/tools/PlatformTools.h"

#include <iostream>

int main(int argc, char** argv) {
    using Platform::Tools::PlatformTools;
    std::cout << PlatformTools::HelpersFolder() << '\n';
    for (int i = 1; i < argc; ++i) std::cout << PlatformTools::Resolve(argv[i]) << '\n';
    return 0;
}
