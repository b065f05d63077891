// The step "Verify .new bundle": only a bundle that the maker signed as the product passes, and
// the error names the package and what failed.
#include "Quillnote.Html.Mac.Installer/Tasks.h"

#include "InstallerTestSupport.h"
#include "Quillnote.Html.Mac.Installer/Constants.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Files.h"
#include "tests/support/SigningIdentities.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>

namespace Quillnote::Html::Mac::Installer {
namespace {

using namespace Platform::Runtime;
using Quillnote::Testing::SignBundle;
using Quillnote::Testing::SigningIdentity;
using Testing::TempFolder;

struct SignatureCase {
    const char* name;
    // Signs the bundle, or not, and changes it afterwards.
    std::function<void(const std::string& bundle)> prepare;
    // The anchor's path relative to the case's folder, which holds the test anchor as
    // "anchor.pem" and in a folder whose name needs escaping in a requirement.
    const char* anchor;
    const char* error;  // the message; "" when the bundle passes. "ANCHOR" stands for the anchor's path
    friend void PrintTo(const SignatureCase& c, std::ostream* out) { *out << c.name; }
};

void SignAsTheProduct(const std::string& bundle, SigningIdentity identity) {
    SignBundle(bundle, identity, Constants::ProductBundleIdentifier);
}

class VerifyNewBundleSignatureTest : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(VerifyNewBundleSignatureTest, PassesOnlyTheMakersSignatureOfTheProduct) {
    const SignatureCase& c = GetParam();
    TempFolder temp;
    const std::string bundle = temp / "Quillnote.app.new";
    Testing::MakeBundle(bundle, "2.0");
    c.prepare(bundle);
    Files::CopyFile(Quillnote::Testing::TestAnchorFile(), temp / "anchor.pem");
    Files::CreateDirectory(temp / "a \"quoted\\\" name");
    Files::CopyFile(Quillnote::Testing::TestAnchorFile(), temp / "a \"quoted\\\" name/anchor.pem");
    const std::string anchor = temp / c.anchor;

    try {
        Tasks::VerifyNewBundle(bundle, "/somewhere/Update.qnpkg", anchor);
        EXPECT_EQ(std::string(c.error), "") << "passed";
    } catch (const InvalidDataException& error) {
        std::string expected = c.error;
        if (size_t at = expected.find("ANCHOR"); at != std::string::npos) expected.replace(at, 6, anchor);
        EXPECT_EQ(error.Message(), expected);
        EXPECT_EQ(Errors::TypeName(error.InnerException()), "CodeSignatureException");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyNewBundleSignatureTest,
    ::testing::Values(
        SignatureCase{"Signed", [](const std::string& b) { SignAsTheProduct(b, SigningIdentity::Test); }, "anchor.pem",
                   ""},
        SignatureCase{"AnchorPathThatNeedsEscaping",
                   [](const std::string& b) { SignAsTheProduct(b, SigningIdentity::Test); },
                   "a \"quoted\\\" name/anchor.pem", ""},
        SignatureCase{"Unsigned", [](const std::string&) {}, "anchor.pem",
                   "Update.qnpkg has no valid code signature: the bundle is not signed"},
        SignatureCase{"Tampered",
                   [](const std::string& b) {
                       SignAsTheProduct(b, SigningIdentity::Test);
                       Files::WriteAllText(b + "/Contents/version", "2.0, changed");
                   },
                   "anchor.pem",
                   "Update.qnpkg has no valid code signature: a sealed file was modified: Contents/version"},
        SignatureCase{"AnotherMaker", [](const std::string& b) { SignAsTheProduct(b, SigningIdentity::OtherMaker); },
                   "anchor.pem",
                   "Update.qnpkg has no valid code signature: the signing certificate does not chain to the required "
                   "anchor: self-signed certificate in certificate chain"},
        SignatureCase{"AnotherTeam", [](const std::string& b) { SignAsTheProduct(b, SigningIdentity::OtherTeam); },
                   "anchor.pem",
                   "Update.qnpkg has no valid code signature: the signing certificate has the organizational unit "
                   "\"A1B2C3D4E5\", not \"Q7N4T3L8MK\""},
        SignatureCase{"AnotherProduct",
                   [](const std::string& b) { SignBundle(b, SigningIdentity::Test, "com.thornvalelimited.other"); },
                   "anchor.pem",
                   "Update.qnpkg has no valid code signature: the signed identifier is \"com.thornvalelimited.other\", "
                   "not \"com.thornvalelimited.quillnote.mac\""},
        // An installer without its anchor trusts no one.
        SignatureCase{"NoAnchor", [](const std::string& b) { SignAsTheProduct(b, SigningIdentity::Test); },
                   "missing.pem",
                   "Update.qnpkg cannot be checked: the requirement's anchor cannot be read: Cannot read file "
                   "'ANCHOR': No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without an anchor given, the one kept with the running program counts: for these tests the
// test anchor beside their executable.
TEST(VerifyNewBundle, TrustsTheAnchorKeptWithTheProgram) {
    TempFolder temp;
    const std::string bundle = temp / "Quillnote.app.new";
    Testing::MakeBundle(bundle, "2.0");
    SignAsTheProduct(bundle, SigningIdentity::Test);
    EXPECT_NO_THROW(Tasks::VerifyNewBundle(bundle, "Update.qnpkg"));

    SignAsTheProduct(bundle, SigningIdentity::OtherMaker);
    EXPECT_THROW(Tasks::VerifyNewBundle(bundle, "Update.qnpkg"), InvalidDataException);
}

}  // namespace
}  // namespace Quillnote::Html::Mac::Installer
