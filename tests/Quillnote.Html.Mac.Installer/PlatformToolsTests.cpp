#include "platform/tools/PlatformTools.h"

#include "InstallerTestSupport.h"

#include <gtest/gtest.h>

namespace Quillnote::Html::Mac::Installer {
namespace {
using Platform::Tools::PlatformTools;

using Testing::ScopedVariable;
using Testing::TempFolder;
using Testing::WriteScript;

// The test binary lies in no bundle, so only the override folder and the macOS paths apply.
TEST(PlatformToolsResolve, MapsTheStandInsToTheOverrideFolderAndLeavesEverythingElse) {
    TempFolder helpers;
    for (const char* name : {"ditto", "osascript", "open", "systemextensionsctl", "sh"}) WriteScript(helpers / name, "exit 0");
    TempFolder empty;

    struct Case {
        std::optional<std::string> overrideFolder;
        const char* macPath;
        std::string expected;
    };
    const Case cases[] = {
        {helpers.Path(), "/usr/bin/ditto", helpers / "ditto"},
        {helpers.Path(), "/usr/bin/osascript", helpers / "osascript"},
        {helpers.Path(), "/usr/bin/open", helpers / "open"},
        {helpers.Path(), "open", helpers / "open"},
        // The bundle ships none, but a program can be put in its place.
        {helpers.Path(), "/usr/bin/systemextensionsctl", helpers / "systemextensionsctl"},
        // Not a mapped tool: used as it is, even when the folder holds a file of that name.
        {helpers.Path(), "/bin/sh", "/bin/sh"},
        // A folder without the tool, or no folder at all: the macOS path.
        {empty.Path(), "/usr/bin/ditto", "/usr/bin/ditto"},
        {empty.Path(), "/usr/bin/systemextensionsctl", "/usr/bin/systemextensionsctl"},
        {std::nullopt, "/usr/bin/osascript", "/usr/bin/osascript"},
    };
    for (const auto& c : cases) {
        ScopedVariable folder(PlatformTools::HelpersOverrideVariable, c.overrideFolder);
        EXPECT_EQ(PlatformTools::Resolve(c.macPath), c.expected) << c.macPath;
    }
}

TEST(PlatformToolsHelpersFolder, IsTheOverrideFolderOutsideABundle) {
    {
        ScopedVariable folder(PlatformTools::HelpersOverrideVariable, std::string("/opt/helpers"));
        EXPECT_EQ(PlatformTools::HelpersFolder(), "/opt/helpers");
    }
    ScopedVariable folder(PlatformTools::HelpersOverrideVariable, std::nullopt);
    EXPECT_EQ(PlatformTools::HelpersFolder(), "");
}

}  // namespace
}  // namespace Quillnote::Html::Mac::Installer
