/*
 * Checks how InstallChannel::FromBundlePath picks Live, Beta or Testing from an installer bundle
 * path. Only a hyphenated suffix on the bundle's own name before ".app" counts, in any letter
 * case, and "-beta" wins over "-testing". Any other path gives Live.
 */
#include "Quillnote.Html.Mac.Installer/InstallChannel.h"

#include <gtest/gtest.h>

namespace Quillnote::Html::Mac::Installer {
namespace {

TEST(InstallChannelTest, ComesFromTheBundlesFileName) {
    struct Case {
        const char* bundlePath;
        const char* channel;
    };
    // The last two cases show that a trailing slash after the bundle is ignored, and that a suffix
    // joined by a space instead of a hyphen does not count.
    const Case cases[] = {
        {"/Users/ann/Downloads/Quillnote Installer.app", "Live"},
        {"/Users/ann/Downloads/Quillnote Installer-BETA.app", "Beta"},
        {"/Users/ann/Downloads/Quillnote Installer-Beta.app", "Beta"},
        {"/Users/ann/Downloads/Quillnote Installer-testing.app", "Testing"},
        {"/Users/ann/Downloads/Quillnote Installer-TESTING.app", "Testing"},
        // "-beta" is looked for first.
        {"/Users/ann/Downloads/Quillnote Installer-testing-beta.app", "Beta"},
        {"/Users/ann/Downloads/Quillnote Installer-beta-testing.app", "Beta"},
        // Only the bundle's own name counts: not its folder, not its extension.
        {"/Users/ann/Downloads-beta/Quillnote Installer.app", "Live"},
        {"/Users/ann/Downloads/Quillnote Installer.app-beta", "Live"},
        {"/Users/ann/Downloads/Quillnote Installer-testing.app/", "Testing"},
        {"/Users/ann/Downloads/Quillnote Installer beta.app", "Live"},
    };
    // All cases run in one test, so the streamed path names the failing one.
    for (const auto& c : cases) EXPECT_EQ(InstallChannel::FromBundlePath(c.bundlePath), c.channel) << c.bundlePath;
}

}  // namespace
}  // namespace Quillnote::Html::Mac::Installer
