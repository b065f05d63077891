// Stand-in for macOS's /usr/bin/ditto: unpacks and makes ZIP archives.
#include "platform/tools/common/ToolError.h"
#include "platform/tools/ditto/DittoCommandLine.h"
#include "platform/tools/ditto/ZipCreator.h"
#include "platform/tools/ditto/ZipExtractor.h"

#include <langinfo.h>

#include <clocale>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

using Platform::Tools::DittoCommandLine;
using Platform::Tools::ToolError;

namespace {

void UseUtf8Names() {
    // Entry names are UTF-8 in ZIP archives; without a UTF-8 locale libarchive would
    // refuse to convert anything beyond ASCII.
    if (std::setlocale(LC_CTYPE, "") == nullptr ||
        std::string_view(nl_langinfo(CODESET)) != "UTF-8") {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
}

// Messages go out as one line each: libarchive's texts sometimes carry line breaks.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

} // namespace

int main(int argc, char** argv) {
    DittoCommandLine line;
    try {
        line = DittoCommandLine::Parse(argc, argv);
    } catch (const ToolError& error) {
        std::cerr << "ditto: " << error.what() << '\n' << DittoCommandLine::Usage() << '\n';
        return 1;
    }
    UseUtf8Names();
    const std::string& archivePath =
        line.GetMode() == DittoCommandLine::Mode::Extract ? line.Source() : line.Destination();
    try {
        if (line.GetMode() == DittoCommandLine::Mode::Extract) {
            Platform::Tools::ZipExtractor(line.Source(), line.Destination()).Run();
        } else {
            Platform::Tools::ZipCreator(line.Source(), line.Destination(), line.KeepParent()).Run();
        }
        return 0;
    } catch (const ToolError& error) {
        std::cerr << "ditto: " << std::filesystem::path(archivePath).filename().string() << ": "
                  << OneLine(error.what()) << '\n';
        return error.ExitCode();
    } catch (const std::exception& error) {
        std::cerr << "ditto: " << OneLine(error.what()) << '\n';
        return 1;
    }
}
