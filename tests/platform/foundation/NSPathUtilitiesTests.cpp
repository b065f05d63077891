#include "platform/foundation/NSPathUtilities.h"

#include "tests/platform/runtime/ScopedVariable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace Platform::Foundation;

struct DataHomeCase {
    const char* name;
    std::optional<std::string> dataHome;  // XDG_DATA_HOME; nullopt: unset
    std::string expected;
};

// The user's application-support folder is the XDG data home; a value that is not an absolute
// path is ignored, as the base-directory rule says.
TEST(NSSearchPathForDirectoriesInDomains, TheUsersApplicationSupportFolderIsTheXdgDataHome) {
    const DataHomeCase cases[] = {
        {"unset", std::nullopt, "/home/ann/.local/share"},
        {"absolute", "/srv/ann data", "/srv/ann data"},
        {"relative", "data", "/home/ann/.local/share"},
        {"empty", "", "/home/ann/.local/share"},
    };
    ScopedVariable home("HOME", "/home/ann");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedVariable dataHome("XDG_DATA_HOME", c.dataHome);
        EXPECT_THAT(NSSearchPathForDirectoriesInDomains(NSApplicationSupportDirectory, NSUserDomainMask),
                    testing::ElementsAre(c.expected));
    }
}

}  // namespace
