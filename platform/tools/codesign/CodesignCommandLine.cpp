/*
 * Parses codesign arguments in one pass into a CodesignCommandLine and then checks how they
 * combine. Each argument is tried as a valued option, then as a flag, then as an unknown option,
 * and anything else is taken as a bundle. Conflicts, such as both -s and -v, no bundle, or an
 * option of the other mode, throw ToolError only after the whole list is read, so the first
 * failing check decides the message.
 */
#include "platform/tools/codesign/CodesignCommandLine.h"

#include "platform/tools/common/ToolError.h"

#include <optional>
#include <string_view>

namespace Platform::Tools {

namespace {

// The value of an option given as "-s VALUE", "--sign VALUE" or "--sign=VALUE".
std::optional<std::string> OptionValue(int& at, int argc, const char* const* argv, std::string_view shortName,
                                       std::string_view longName) {
    const std::string_view argument = argv[at];
    // Only the long name accepts "=": "--sign=id.pem" gives "id.pem", while "--sign=" gives an
    // empty value, which for --sign fails the identity check in Parse.
    if (argument.starts_with(longName) && argument.size() > longName.size() && argument[longName.size()] == '=') {
        return std::string(argument.substr(longName.size() + 1));
    }
    if (argument != shortName && argument != longName) return std::nullopt;
    // A valued option given as the last argument has nothing to take.
    if (at + 1 >= argc) throw ToolError(std::string(argument) + " needs a value");
    // Moves the caller's index past the value so Parse does not read it again; the value may
    // itself start with '-'.
    return std::string(argv[++at]);
}

} // namespace

const char* CodesignCommandLine::Usage() {
    return "usage: codesign -s identity.pem [-i identifier] [-f] bundle...\n"
           "       codesign -v [-R requirement] bundle...";
}

CodesignCommandLine CodesignCommandLine::Parse(int argc, const char* const* argv) {
    CodesignCommandLine line;
    bool sign = false;
    bool verify = false;
    for (int at = 1; at < argc; ++at) {
        const std::string_view argument = argv[at];
        // Valued options are tried first, so "-s -v" takes "-v" as the identity file.
        if (auto identity = OptionValue(at, argc, argv, "-s", "--sign")) {
            sign = true;
            // A repeated -s replaces the earlier identity; the last one wins.
            line.identity_ = *identity;
        } else if (auto identifier = OptionValue(at, argc, argv, "-i", "--identifier")) {
            line.identifier_ = *identifier;
        } else if (auto requirement = OptionValue(at, argc, argv, "-R", "--test-requirement")) {
            line.requirement_ = *requirement;
        } else if (argument == "-f" || argument == "--force") {
            line.force_ = true;
        } else if (argument == "-v" || argument == "--verify") {
            verify = true;
        } else if (argument.starts_with("-") && argument.size() > 1) {
            throw ToolError("unknown option " + std::string(argument));
        } else {
            line.bundles_.emplace_back(argument);
        }
    }
    // Catches neither or both mode flags; repeating the same flag is allowed.
    if (sign == verify) throw ToolError("give exactly one of -s and -v");
    if (line.bundles_.empty()) throw ToolError("no bundle given");
    line.mode_ = sign ? Mode::Sign : Mode::Verify;
    if (sign && line.identity_.empty()) throw ToolError("-s needs an identity file");
    if (sign && !line.requirement_.empty()) throw ToolError("-R goes with -v");
    if (verify && (line.force_ || !line.identifier_.empty())) throw ToolError("-f and -i go with -s");
    return line;
}

} // namespace Platform::Tools
