// The check of a signed bundle: what passes, and each way it fails, with the message that says which.
#include "platform/security/SecStaticCode.h"

#include "platform/runtime/Files.h"
#include "platform/security/CodeResources.h"
#include "platform/security/CodeSignature.h"
#include "platform/security/CodeSignatureException.h"
#include "platform/security/SecCodeSigner.h"
#include "platform/security/SecRequirement.h"
#include "tests/support/SigningIdentities.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>

namespace Platform::Security {
namespace {

namespace fs = std::filesystem;
using Quillnote::Testing::SignBundle;
using Quillnote::Testing::SigningIdentity;
using Quillnote::Testing::TempFolder;
using Runtime::Files;

// The identifier that Info.plist names and the requirement demands. AnotherIdentifier signs under
// a different one, which must be refused.
const std::string Identifier = "com.thornvalelimited.quillnote.mac";

// All three terms are demanded at once, so each SignedBy case fails on exactly one: the anchor
// chain, the organizational unit, or the identifier.
std::string Requirement() {
    return "identifier \"" + Identifier + "\" and anchor = \"" + Quillnote::Testing::TestAnchorFile() +
           "\" and certificate leaf[subject.OU] = \"Q7N4T3L8MK\"";
}

// Creates any missing parent folders first, so cases can write into folders that do not exist yet,
// such as a new file inside _CodeSignature.
void Write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    Files::WriteAllText(path, text);
}

// Only the identifier and executable keys are written. The executable name is joined to
// Contents/MacOS, which lets MainExecutableNotSealed name "../Resources" and point outside that
// folder.
std::string InfoPlist(const std::string& executable) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>" + Identifier + "</string>"
           "<key>CFBundleExecutable</key><string>" + executable + "</string></dict></plist>\n";
}

// Files in nested folders, the main executable, an empty folder and a framework-style version link.
void MakeBundle(const std::string& bundle) {
    Write(bundle + "/Contents/Info.plist", InfoPlist("Quillnote"));
    Write(bundle + "/Contents/MacOS/Quillnote", "#!/bin/sh\nexit 0\n");
    // Mode 0755 makes the main executable runnable. MadeExecutable, NoLongerExecutable and
    // MainExecutableSignedNotExecutable all change file modes and rely on this starting state.
    fs::permissions(bundle + "/Contents/MacOS/Quillnote", fs::perms(0755));
    // PlugIns stays empty, giving the folder cases a sealed empty folder to remove or replace with
    // a file.
    fs::create_directories(bundle + "/Contents/PlugIns");
    Write(bundle + "/Contents/Resources/Quillnote.txt", "Quillnote\n");
    Write(bundle + "/Contents/Frameworks/A/Kit.txt", "Kit\n");
    // Current is a relative link to the folder A, in the way versioned frameworks use one.
    // ChangedLink repoints it after signing.
    fs::create_directory_symlink("A", bundle + "/Contents/Frameworks/Current");
}

// One way to prepare the bundle, and the status and message the check must give, or status 0 when
// the bundle passes.
struct SignatureCase {
    const char* name;
    // Signs the bundle, or not, and changes it afterwards.
    std::function<void(const std::string& bundle)> prepare;
    OSStatus status;  // 0 for a bundle that passes
    const char* message;
    friend void PrintTo(const SignatureCase& c, std::ostream* out) { *out << c.name; }
};

class SecStaticCodeTest : public ::testing::TestWithParam<SignatureCase> {};

// Every case gets the same freshly made bundle. The case signs it and tampers with it as it likes,
// and the bundle is then checked against the full requirement. A pass is allowed only when the
// case's status is 0.
TEST_P(SecStaticCodeTest, ChecksTheSignatureTheSealAndTheRequirement) {
    const SignatureCase& c = GetParam();
    TempFolder temp;
    const std::string bundle = temp / "Quillnote.app";
    MakeBundle(bundle);
    c.prepare(bundle);

    // The requirement is compiled outside the try, so a compile error fails the test instead of
    // being mistaken for the bundle's refusal.
    const auto requirement = SecRequirement::CreateWithString(Requirement());
    try {
        SecStaticCode::CreateWithPath(bundle)->CheckValidity(requirement.get());
        EXPECT_EQ(c.status, 0) << "the bundle passed";
    } catch (const CodeSignatureException& error) {
        // The message is streamed with a status mismatch, so the failing reason is visible even
        // when only the status is wrong.
        EXPECT_EQ(error.Status(), c.status) << error.Message();
        EXPECT_EQ(error.Message(), c.message);
    }
}

// A plain function with the prepare signature, so it can stand alone as the Signed case and be
// called inside the other lambdas.
void Sign(const std::string& bundle) { SignBundle(bundle); }

INSTANTIATE_TEST_SUITE_P(
    Cases, SecStaticCodeTest,
    ::testing::Values(
        SignatureCase{"Signed", Sign, 0, ""},
        SignatureCase{"ChangedFile",
                      [](const std::string& bundle) {
                          Sign(bundle);
                          // Only the content of a sealed file changes. The message names the path
                          // relative to the bundle.
                          Write(bundle + "/Contents/Resources/Quillnote.txt", "Quillnote, changed\n");
                      },
                      errSecCSBadResource, "a sealed file was modified: Contents/Resources/Quillnote.txt"},
        SignatureCase{"AddedFile",
                      [](const std::string& bundle) {
                          Sign(bundle);
                          // A new file in a sealed folder is refused even though no sealed file
                          // changed.
                          Write(bundle + "/Contents/Resources/extra.txt", "extra\n");
                      },
                      errSecCSBadResource, "an unsealed file was added: Contents/Resources/extra.txt"},
        // Only the seal and the signature themselves are left out of the seal.
        SignatureCase{"AddedBesideTheSignature",
                      [](const std::string& bundle) {
                          Sign(bundle);
                          // Inside _CodeSignature only the seal and the signature are exempt, so
                          // any other file written there counts as an unsealed addition.
                          Write(bundle + "/Contents/_CodeSignature/extra", "extra\n");
                      },
                      errSecCSBadResource, "an unsealed file was added: Contents/_CodeSignature/extra"},
        SignatureCase{"RemovedFile",
                      [](const std::string& bundle) {
                          Sign(bundle);
                          // The missing file lies two folders down, inside the framework folder.
                          fs::remove(bundle + "/Contents/Frameworks/A/Kit.txt");
                      },
                      errSecCSBadResource, "a sealed file is missing: Contents/Frameworks/A/Kit.txt"},
        SignatureCase{"ChangedLink",
                      [](const std::string& bundle) {
                          Sign(bundle);
                          // The old link is removed first, because creating a link fails when the
                          // name is already taken.
                          fs::remove(bundle + "/Contents/Frameworks/Current");
                          // The new link points at an absolute path outside the bundle, which the
                          // check reports as a modified link.
                          fs::create_directory_symlink("/tmp", bundle + "/Contents/Frameworks/Current");
                      },
                      errSecCSBadResource, "a sealed link was modified: Contents/Frameworks/Current"},
        // A link to an identical copy is still no sealed file: it could point anywhere later.
        SignatureCase{"FileReplacedByALink",
                      [](const std::string& bundle) {
                          Sign(bundle);
                          // The original moves to the bundle root with its bytes unchanged and is
                          // linked back under its old name. Reading through the link gives the
                          // same content, yet the check refuses it.
                          fs::rename(bundle + "/Contents/Info.plist", bundle + "/Info.plist.copy");
                          fs::create_symlink("../Info.plist.copy", bundle + "/Contents/Info.plist");
                      },
                      errSecCSBadResource, "a sealed file was replaced by a link: Contents/Info.plist"},
        // Who may run what, and which folders there are, is sealed as well as what files hold.
        SignatureCase{"MadeExecutable",
                      [](const std::string& bundle) {
                          Sign(bundle);
                          // Only the mode changes, not the content, so this case shows the
                          // executable bit is part of the seal.
                          fs::permissions(bundle + "/Contents/Resources/Quillnote.txt", fs::perms(0755));
                      },
                      errSecCSBadResource, "a sealed file was made executable: Contents/Resources/Quillnote.txt"},
        SignatureCase{"NoLongerExecutable",
                      [](const std::string& bundle) {
                          Sign(bundle);
                          // The main executable loses its execute bits after signing, so the
                          // bundle no longer matches what was sealed.
                          fs::permissions(bundle + "/Contents/MacOS/Quillnote", fs::perms(0644));
                      },
                      errSecCSBadResource, "a sealed file is no longer executable: Contents/MacOS/Quillnote"},
        SignatureCase{"AddedEmptyFolder",
                      [](const std::string& bundle) {
                          Sign(bundle);
                          // An empty folder is enough to fail, since the check counts folders as
                          // entries in their own right.
                          fs::create_directories(bundle + "/Contents/Resources/Extra");
                      },
                      errSecCSBadResource, "an unsealed folder was added: Contents/Resources/Extra"},
        SignatureCase{"AddedFolderBesideTheSignature",
                      [](const std::string& bundle) {
                          Sign(bundle);
                          // The exemption for _CodeSignature does not cover folders either.
                          fs::create_directories(bundle + "/Contents/_CodeSignature/Extra");
                      },
                      errSecCSBadResource, "an unsealed folder was added: Contents/_CodeSignature/Extra"},
        SignatureCase{"RemovedEmptyFolder",
                      [](const std::string& bundle) {
                          Sign(bundle);
                          // fs::remove can delete PlugIns here only because it is empty.
                          fs::remove(bundle + "/Contents/PlugIns");
                      },
                      errSecCSBadResource, "a sealed folder is missing: Contents/PlugIns"},
        SignatureCase{"FolderReplacedByAFile",
                      [](const std::string& bundle) {
                          Sign(bundle);
                          fs::remove(bundle + "/Contents/PlugIns");
                          // A file with the same name takes the folder's place, so only the kind
                          // of entry differs.
                          Write(bundle + "/Contents/PlugIns", "");
                      },
                      errSecCSBadResource, "a sealed folder was replaced by a file: Contents/PlugIns"},
        // The maker's own mistakes: opening the bundle would start nothing, or something unsealed.
        SignatureCase{"MainExecutableSignedNotExecutable",
                      [](const std::string& bundle) {
                          // The change comes before signing, so the seal itself records a main
                          // executable that cannot run. The check refuses even though nothing
                          // changed after signing.
                          fs::permissions(bundle + "/Contents/MacOS/Quillnote", fs::perms(0644));
                          Sign(bundle);
                      },
                      errSecCSBadResource, "the main executable is not executable: Contents/MacOS/Quillnote"},
        SignatureCase{"MainExecutableNotSealed",
                      [](const std::string& bundle) {
                          // The executable name ../Resources resolves to a folder, not a sealed
                          // file. The message keeps the unresolved path
                          // Contents/MacOS/../Resources.
                          Write(bundle + "/Contents/Info.plist", InfoPlist("../Resources"));
                          Sign(bundle);
                      },
                      errSecCSBadResource, "the main executable is no sealed file: Contents/MacOS/../Resources"},
        SignatureCase{"Unsigned", [](const std::string&) {}, errSecCSUnsigned, "the bundle is not signed"},
        SignatureCase{"SealWithoutSignature",
                      [](const std::string& bundle) {
                          Sign(bundle);
                          // Removing only the signature leaves the seal behind. This is reported
                          // as unsigned, while removing only the seal gives a status of its own.
                          fs::remove(bundle + "/" + CodeResources::SignatureFile);
                      },
                      errSecCSUnsigned, "Contents/_CodeSignature/CodeSignature is missing"},
        SignatureCase{"SignatureWithoutSeal",
                      [](const std::string& bundle) {
                          Sign(bundle);
                          fs::remove(bundle + "/" + CodeResources::ResourcesFile);
                      },
                      errSecCSResourcesNotFound, "Contents/_CodeSignature/CodeResources is missing"},
        // What a tamperer would do without the maker's key: seal the changed bundle anew.
        SignatureCase{"ResealedWithoutSigning",
                      [](const std::string& bundle) {
                          Sign(bundle);
                          // The executable is changed, and CodeResources is rebuilt from the
                          // bundle as it now is. The seal is then consistent with the files, but
                          // the signature was made over the old seal and no longer matches it.
                          Write(bundle + "/Contents/MacOS/Quillnote", "#!/bin/sh\necho changed\n");
                          Files::WriteAllBytes(bundle + "/" + CodeResources::ResourcesFile,
                                               CodeResources::Seal(bundle, Identifier).Serialize());
                      },
                      errSecCSSignatureFailed, "the signature does not match the resource seal"},
        SignatureCase{"SignatureIsNoCms",
                      [](const std::string& bundle) {
                          Sign(bundle);
                          // The signature file holds plain text, so it fails before any seal is
                          // compared.
                          Write(bundle + "/" + CodeResources::SignatureFile, "no signature");
                      },
                      errSecCSSignatureFailed, "the signature is no CMS signature"},
        SignatureCase{"SealDoesNotParse",
                      [](const std::string& bundle) {
                          Sign(bundle);
                          const std::string seal = "no property list";
                          // The seal is replaced by text that is no property list and is signed
                          // again with the test identity. The signature therefore matches, and the
                          // failure can only come from parsing the seal.
                          Write(bundle + "/" + CodeResources::ResourcesFile, seal);
                          Files::WriteAllBytes(
                              bundle + "/" + CodeResources::SignatureFile,
                              CodeSignature::Create(std::vector<std::uint8_t>(seal.begin(), seal.end()),
                                                    Files::ReadAllText(IdentityFile(SigningIdentity::Test))));
                      },
                      errSecCSResourcesInvalid,
                      "Contents/_CodeSignature/CodeResources does not parse: it is not a property list dictionary"},
        SignatureCase{"SignedByAnotherMaker",
                      [](const std::string& bundle) { SignBundle(bundle, SigningIdentity::OtherMaker); },
                      errSecCSReqFailed,
                      "the signing certificate does not chain to the required anchor: self-signed certificate in "
                      "certificate chain"},
        SignatureCase{"SignedByAnotherTeam",
                      [](const std::string& bundle) { SignBundle(bundle, SigningIdentity::OtherTeam); },
                      errSecCSReqFailed,
                      "the signing certificate has the organizational unit \"A1B2C3D4E5\", not \"Q7N4T3L8MK\""},
        SignatureCase{"SignedWithACertificateNotForCode",
                      [](const std::string& bundle) { SignBundle(bundle, SigningIdentity::NotForCode); },
                      errSecCSReqFailed, "the signing certificate is not meant for signing code"},
        SignatureCase{"AnotherIdentifier",
                      [](const std::string& bundle) {
                          // The right identity signs, but under another identifier, so the
                          // identifier term is the only one that fails.
                          SignBundle(bundle, SigningIdentity::Test, "com.example.other");
                      },
                      errSecCSReqFailed,
                      "the signed identifier is \"com.example.other\", not \"com.thornvalelimited.quillnote.mac\""}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing path and a plain file are both refused when the code object is created, before any
// signature is looked at.
TEST(SecStaticCode, NoFolderIsNoCode) {
    TempFolder temp;
    Files::WriteAllText(temp / "file", "x");
    for (const std::string& path : {temp / "missing", temp / "file"}) {
        try {
            SecStaticCode::CreateWithPath(path);
            // Reaching this line means creation returned without throwing.
            ADD_FAILURE() << path << " was taken for code";
        } catch (const CodeSignatureException& error) {
            EXPECT_EQ(error.Status(), errSecCSStaticCodeNotFound);
            EXPECT_EQ(error.Message(), "there is no bundle at " + path);
        }
    }
}

// Signing again replaces the signature: a bundle changed after signing passes once re-signed.
TEST(SecCodeSigner, SigningAgainSealsTheBundleAsItIsNow) {
    // The first signature, by another maker, would fail the requirement. Re-signing after adding a
    // file must replace both the signature and the seal.
    TempFolder temp;
    const std::string bundle = temp / "Quillnote.app";
    MakeBundle(bundle);
    SignBundle(bundle, SigningIdentity::OtherMaker);
    Write(bundle + "/Contents/Resources/extra.txt", "extra\n");
    SignBundle(bundle);

    const auto requirement = SecRequirement::CreateWithString(Requirement());
    EXPECT_NO_THROW(SecStaticCode::CreateWithPath(bundle)->CheckValidity(requirement.get()));
    // The count is 1 only if the rebuilt seal took in the file added after the first signing.
    EXPECT_EQ(CodeResources::Parse(Files::ReadAllBytes(bundle + "/" + CodeResources::ResourcesFile)).Entries().count(
                  "Contents/Resources/extra.txt"),
              1u);
}

// The PEM blocks of one kind ("CERTIFICATE", "PRIVATE KEY") in a text, in order.
std::string PemBlocks(const std::string& text, const std::string& kind) {
    // Each block runs from its BEGIN line through its END line and newline, and the search resumes
    // one character past the last start. Asking for CERTIFICATE in an identity text gives its
    // certificate blocks without the key.
    const std::string begin = "-----BEGIN " + kind + "-----";
    const std::string end = "-----END " + kind + "-----\n";
    std::string blocks;
    for (size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at + 1))
        blocks += text.substr(at, text.find(end, at) + end.size() - at);
    return blocks;
}

std::string IdentityText(SigningIdentity identity) { return Files::ReadAllText(IdentityFile(identity)); }

// An identity text, whether the bundle keeps its Info.plist, and the exact refusal message.
struct SignerErrorCase {
    const char* name;
    std::function<std::string()> identityPem;
    bool infoPlist;  // whether the bundle names its identifier
    const char* message;
    friend void PrintTo(const SignerErrorCase& c, std::ostream* out) { *out << c.name; }
};

class SecCodeSignerErrorTest : public ::testing::TestWithParam<SignerErrorCase> {};

// Signing must throw an invalid-data error before writing anything. Whatever the cause, no
// _CodeSignature folder may exist afterwards.
TEST_P(SecCodeSignerErrorTest, RefusesAndWritesNothing) {
    const SignerErrorCase& c = GetParam();
    TempFolder temp;
    const std::string bundle = temp / "Quillnote.app";
    MakeBundle(bundle);
    if (!c.infoPlist) fs::remove(bundle + "/Contents/Info.plist");

    try {
        SecCodeSigner(c.identityPem()).AddSignature(*SecStaticCode::CreateWithPath(bundle));
        ADD_FAILURE() << "signed";
    } catch (const Runtime::InvalidDataException& error) {
        std::string message = c.message;
        // A message that starts with a space is a suffix to the bundle path, since the
        // NoIdentifier message begins with that path.
        if (message.starts_with(" ")) message = bundle + message;
        EXPECT_EQ(error.Message(), message);
    }
    EXPECT_FALSE(fs::exists(bundle + "/Contents/_CodeSignature"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecCodeSignerErrorTest,
    ::testing::Values(
        SignerErrorCase{"NoKey", [] { return PemBlocks(IdentityText(SigningIdentity::Test), "CERTIFICATE"); }, true,
                        "The signing identity holds no private key."},
        SignerErrorCase{"KeyWithoutItsCertificate",
                        [] {
                            // A private key paired with another identity's certificate, so the
                            // signer must check that key and certificate belong together, not
                            // merely that both are present.
                            return PemBlocks(IdentityText(SigningIdentity::Test), "PRIVATE KEY") +
                                   PemBlocks(IdentityText(SigningIdentity::OtherMaker), "CERTIFICATE");
                        },
                        true, "The signing identity holds no certificate for its private key."},
        SignerErrorCase{"NoIdentifier", [] { return IdentityText(SigningIdentity::Test); }, false,
                        " has no CFBundleIdentifier; name the identifier to sign."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Platform::Security
