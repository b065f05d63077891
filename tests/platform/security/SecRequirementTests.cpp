// Requirement texts: what compiles, and the message for what does not.
#include "platform/security/SecRequirement.h"

#include "platform/runtime/Files.h"
#include "platform/security/CodeSignatureException.h"
#include "platform/security/CodeSigningOpenSsl.h"
#include "tests/support/SigningIdentities.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <ostream>

namespace Platform::Security {
namespace {

using Quillnote::Testing::TempFolder;
using Runtime::Files;

// One requirement text and the exact error it must raise, or an empty error when it compiles.
struct CompileCase {
    const char* name;
    const char* text;  // "ANCHOR" stands for a file of the case's folder (see the test)
    const char* error; // "" when the text compiles; "ANCHOR" stands for the anchor's path here too
    friend void PrintTo(const CompileCase& c, std::ostream* out) { *out << c.name; }
};

// Replaces every occurrence of mark, searching again from the start after each replacement. The
// replacement must not itself contain mark, or the loop never ends.
std::string Replaced(std::string text, const std::string& mark, const std::string& by) {
    for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), by);
    return text;
}

class SecRequirementCompileTest : public ::testing::TestWithParam<CompileCase> {};

// The folder holds three anchor files: the test anchor as PEM, the same certificate as DER, and a
// text that is no certificate. The case text is compiled after ANCHOR is replaced by the folder
// path.
TEST_P(SecRequirementCompileTest, CompilesOrSaysWhy) {
    const CompileCase& c = GetParam();
    TempFolder temp;
    // Anchors in every form a case may name: PEM, DER, no certificate, none at all.
    const std::string pem = Files::ReadAllText(Quillnote::Testing::TestAnchorFile());
    Files::WriteAllText(temp / "anchor.pem", pem);
    // The DER file is made from the very certificate in the PEM file, so the DerAnchor case tests
    // the format alone and not a different anchor.
    const auto certificate = CodeSigningOpenSsl::Certificate(std::vector<std::uint8_t>(pem.begin(), pem.end()));
    Files::WriteAllBytes(temp / "anchor.der", CodeSigningOpenSsl::Der(certificate.get()));
    Files::WriteAllText(temp / "anchor.txt", "no certificate");
    const std::string text = Replaced(c.text, "ANCHOR", temp.Path());

    try {
        // Anchor files are read during compilation. That is why MissingAnchor and
        // AnchorIsNoCertificate fail here, with a compile-time status.
        const auto requirement = SecRequirement::CreateWithString(text);
        EXPECT_EQ(std::string(c.error), "") << "compiled";
        // A compiled requirement keeps the text exactly as given. The spacing case expects its
        // loose spaces and tab back unchanged.
        EXPECT_EQ(requirement->Text(), text);
    } catch (const CodeSignatureException& error) {
        // Every failure, including an anchor that cannot be read or is no certificate, carries the
        // invalid-requirement status. Its message is compared whole, after the folder path is put
        // in place of ANCHOR.
        EXPECT_EQ(error.Status(), errSecCSReqInvalid);
        EXPECT_EQ(error.Message(), Replaced(c.error, "ANCHOR", temp.Path()));
    }
}

// Valid texts cover every term together, loose spacing, escapes and a DER anchor. Each invalid
// text triggers one parser message: OrIsNoJoin reports that parsing stopped after the first term,
// and a trailing "and" asks for another term just like an empty text does.
INSTANTIATE_TEST_SUITE_P(
    Cases, SecRequirementCompileTest,
    ::testing::Values(
        CompileCase{"EveryTerm",
                    R"(identifier "com.example.app" and anchor = "ANCHOR/anchor.pem" and )"
                    R"(certificate leaf[subject.OU] = "TEAM123456")",
                    ""},
        CompileCase{"SpacingAndEqualsAfterIdentifier",
                    "  identifier=\"a\"and\tcertificate leaf [ subject.OU ]=\"b\"  ", ""},
        CompileCase{"EscapesInStrings", R"(identifier "quote \" and backslash \\")", ""},
        CompileCase{"DerAnchor", R"(anchor = "ANCHOR/anchor.der")", ""},
        CompileCase{"Empty", "", "the requirement does not compile: a term expected"},
        CompileCase{"UnknownTerm", "anchor apple generic",
                    "the requirement does not compile: \"=\" expected after anchor"},
        CompileCase{"UnknownWord", R"(designated "x")",
                    "the requirement does not compile: unknown term \"designated\""},
        CompileCase{"NoString", "identifier com.example.app",
                    "the requirement does not compile: a quoted string expected after identifier"},
        CompileCase{"StringNotClosed", R"(identifier "com.example.app)",
                    "the requirement does not compile: the string after identifier is not closed"},
        CompileCase{"OtherField", R"(certificate leaf[subject.CN] = "x")",
                    "the requirement does not compile: \"subject.OU\" expected after certificate leaf["},
        CompileCase{"OrIsNoJoin", R"(identifier "a" or identifier "b")",
                    "the requirement does not compile: \"and\" or the end expected after the term 1"},
        CompileCase{"AndWithoutTerm", R"(identifier "a" and)", "the requirement does not compile: a term expected"},
        CompileCase{"MissingAnchor", R"(anchor = "ANCHOR/missing.pem")",
                    "the requirement's anchor cannot be read: Cannot read file 'ANCHOR/missing.pem': No such file or "
                    "directory"},
        CompileCase{"AnchorIsNoCertificate", R"(anchor = "ANCHOR/anchor.txt")",
                    "the requirement's anchor ANCHOR/anchor.txt is no certificate"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Platform::Security
