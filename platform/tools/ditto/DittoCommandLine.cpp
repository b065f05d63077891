/*
 * Parses ditto's arguments into an extract or a create command for ZIP archives. Arguments are
 * read from left to right, and after "--" each one is a path. The mode, format and operand checks
 * run after the loop, so "ditto -c -k a" fails with "expected two paths, got 1".
 */
#include "platform/tools/ditto/DittoCommandLine.h"

#include "platform/tools/common/ToolError.h"

#include <string_view>
#include <vector>

namespace Platform::Tools {

const char* DittoCommandLine::Usage() {
    return "usage: ditto -x -k [--norsrc] [--noqtn] archive destination\n"
           "       ditto -c -k [--keepParent] [--norsrc] [--noqtn] source archive";
}

DittoCommandLine DittoCommandLine::Parse(int argc, const char* const* argv) {
    DittoCommandLine line;
    bool extract = false;
    bool create = false;
    bool zip = false;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A lone "-" or anything after "--" counts as a path, so "-- -x" takes "-x" as a path.
        if (optionsEnded || arg.empty() || arg.front() != '-' || arg == "-") {
            operands.emplace_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-x") {
            extract = true;
        } else if (arg == "-c") {
            create = true;
        } else if (arg == "-k") {
            zip = true;
        } else if (arg == "--keepParent") {
            line.keepParent_ = true;
        } else if (arg == "--norsrc" || arg == "--noqtn") {
            // Resource forks and quarantine attributes do not exist here.
        } else {
            throw ToolError("unknown option " + std::string(arg));
        }
    }
    if (extract == create) {
        throw ToolError("give exactly one of -x and -c");
    }
    // -k is required in both modes.
    if (!zip) {
        throw ToolError("only ZIP archives (-k) are supported");
    }
    if (extract && line.keepParent_) {
        throw ToolError("--keepParent goes with -c only");
    }
    if (operands.size() != 2) {
        throw ToolError("expected two paths, got " + std::to_string(operands.size()));
    }
    // For -x the operands are the archive and then the destination; for -c they are the source and
    // then the archive, as in Usage.
    line.mode_ = extract ? Mode::Extract : Mode::Create;
    line.source_ = operands[0];
    line.destination_ = operands[1];
    return line;
}

} // namespace Platform::Tools
