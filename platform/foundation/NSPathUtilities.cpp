/*
 * Finds the user's application-support folder from the XDG environment. Only
 * NSApplicationSupportDirectory with the user bit in the mask yields a folder; any other query
 * yields an empty list.
 */
#include "platform/foundation/NSPathUtilities.h"

#include "platform/runtime/Environment.h"
#include "platform/runtime/Path.h"

namespace Platform::Foundation {

namespace {
using Platform::Runtime::Environment;

// The XDG base-directory rule: a relative or empty value is ignored.
std::string UserDataHome() {
    auto dataHome = Environment::GetVariable("XDG_DATA_HOME");
    // The leading '/' test is the absoluteness check: "data" or "" falls through to the home
    // folder.
    if (dataHome && dataHome->starts_with('/')) return *dataHome;
    std::string home = Environment::HomeFolder();
    // Without a home folder the result is an empty string, which the caller treats as no folder.
    return home.empty() ? std::string() : Platform::Runtime::Path::Combine(home, ".local/share");
}
}  // namespace

std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory,
                                                             NSSearchPathDomainMask domainMask) {
    std::vector<std::string> folders;
    // A bit test, so a mask combining other domains with the user bit still matches.
    if (directory == NSApplicationSupportDirectory && (domainMask & NSUserDomainMask) != 0) {
        std::string folder = UserDataHome();
        if (!folder.empty()) folders.push_back(std::move(folder));
    }
    return folders;
}

}  // namespace Platform::Foundation
