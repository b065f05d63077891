// Signatures against the openssl program, which no one here wrote: it accepts ours, and ours
// reads its own, refusing weak digests and more than one signer.
#include "platform/security/CodeSignature.h"

#include "platform/runtime/Files.h"
#include "platform/runtime/Process.h"
#include "platform/runtime/TimeSpan.h"
#include "platform/security/CodeSignatureException.h"
#include "tests/support/SigningIdentities.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <ostream>

namespace Platform::Security {
namespace {

using Quillnote::Testing::IdentityFile;
using Quillnote::Testing::SigningIdentity;
using Quillnote::Testing::TempFolder;
using Quillnote::Testing::TestAnchorFile;
using Runtime::Files;

// The signed content shared by both tests: a small property list whose exact bytes both openssl
// and our code must agree on, trailing newline included.
const std::string Seal = "<plist version=\"1.0\"><dict><key>identifier</key><string>a</string></dict></plist>\n";

// Copies the characters one per byte, with no terminator added, into the byte form that the
// signing and verifying calls take.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The exit status of openssl with the arguments; its output is shown when it fails.
int Openssl(const std::vector<std::string>& arguments) {
    Runtime::ProcessStartInfo startInfo;
    startInfo.FileName = QUILLNOTE_OPENSSL;
    startInfo.Arguments = arguments;
    // Only standard error is captured. It is read only to show openssl's own reason when it fails.
    startInfo.RedirectStandardError = true;
    auto process = Runtime::Process::Start(startInfo);
    // Standard error is read to its end before the wait, so a process that fills the pipe cannot
    // stall while the test waits for it to exit.
    const std::string errors = process->ReadStandardErrorToEnd();
    // After 30 seconds the process is killed and -1 is returned. No case expects -1, so a hung
    // openssl fails the test instead of hanging it.
    if (!process->WaitForExit(Runtime::TimeSpan::FromSeconds(30))) {
        process->Kill();
        ADD_FAILURE() << "openssl did not end";
        return -1;
    }
    // Errors are printed on any nonzero status, including the refusal the test expects, so the log
    // shows openssl's reason whether or not it was wanted.
    if (process->ExitCode() != 0) std::cerr << "openssl: " << errors;
    return process->ExitCode();
}

// Our code signs the seal with the test identity. openssl then verifies that DER signature as
// detached, against the test anchor, with -purpose any so openssl's own key-usage checks on the
// signing certificate do not decide the outcome.
TEST(CodeSignatureInterop, OpensslAcceptsOursForTheSignedContentOnly) {
    TempFolder temp;
    Files::WriteAllBytes(temp / "signature",
                         CodeSignature::Create(Bytes(Seal), Files::ReadAllText(IdentityFile(SigningIdentity::Test))));
    Files::WriteAllText(temp / "seal", Seal);
    Files::WriteAllText(temp / "other", Seal + " ");
    // The second file is the seal with one space added. openssl must accept the real seal with
    // status 0 and refuse the altered copy with status 4, which shows the signature covers exactly
    // the bytes that were signed.
    for (const auto& [content, status] : {std::pair{"seal", 0}, std::pair{"other", 4}}) {
        EXPECT_EQ(Openssl({"cms", "-verify", "-binary", "-inform", "DER", "-in", temp / "signature", "-content",
                           temp / content, "-CAfile", TestAnchorFile(), "-purpose", "any", "-out", "/dev/null"}),
                  status)
            << content;
    }
}

// One openssl signing recipe, and how our verifier must answer a signature made with it.
struct OpensslSignatureCase {
    const char* name;
    std::vector<std::string> options;  // after "cms -sign"
    const char* error;                 // "" when ours accepts it and finds it chained to the test anchor
    friend void PrintTo(const OpensslSignatureCase& c, std::ostream* out) { *out << c.name; }
};

class OpensslSignatureTest : public ::testing::TestWithParam<OpensslSignatureCase> {};

// openssl signs the seal with the case's options. Our verifier then checks the signature against
// the same seal and chains it to the test anchor. Any refusal must carry the signature-failed
// status and exactly the case's message.
TEST_P(OpensslSignatureTest, IsReadAsItsSignersAndDigestAllow) {
    const OpensslSignatureCase& c = GetParam();
    TempFolder temp;
    Files::WriteAllText(temp / "seal", Seal);
    std::vector<std::string> arguments{"cms", "-sign", "-binary", "-outform", "DER", "-in", temp / "seal",
                                       "-out", temp / "signature"};
    // The case's options follow the fixed input and output files, so each case only chooses the
    // digest, the signers and whether content is embedded.
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    // ASSERT ends the case when openssl cannot sign, since there would be no signature to read.
    ASSERT_EQ(Openssl(arguments), 0);

    try {
        CodeSignature::Verify(Files::ReadAllBytes(temp / "signature"), Bytes(Seal))
            .CheckChainsTo(Files::ReadAllBytes(TestAnchorFile()));
        // Reaching this line means both verification and the chain check passed, which only a case
        // with an empty error may do.
        EXPECT_EQ(std::string(c.error), "") << "accepted";
    } catch (const CodeSignatureException& error) {
        EXPECT_EQ(error.Status(), errSecCSSignatureFailed);
        EXPECT_EQ(error.Message(), c.error);
    }
}

// Each refused case differs from the accepted SHA-256 one in a single respect: a SHA-1 digest, a
// second signer, or the content embedded by -nodetach.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpensslSignatureTest,
    ::testing::Values(
        OpensslSignatureCase{"Sha256", {"-md", "sha256", "-signer", IdentityFile(SigningIdentity::Test)}, ""},
        OpensslSignatureCase{"Sha1",
                             {"-md", "sha1", "-signer", IdentityFile(SigningIdentity::Test)},
                             "the signature uses a digest weaker than SHA-256"},
        OpensslSignatureCase{"TwoSigners",
                             {"-md", "sha256", "-signer", IdentityFile(SigningIdentity::Test), "-signer",
                              IdentityFile(SigningIdentity::OtherMaker)},
                             "the signature does not have exactly one signer"},
        // Only the seal beside the signature is signed content.
        OpensslSignatureCase{"ContentInside",
                             {"-md", "sha256", "-nodetach", "-signer", IdentityFile(SigningIdentity::Test)},
                             "the signature carries content of its own"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Platform::Security
