// The resource seal: what it holds for a bundle, and what does not parse.
#include "platform/security/CodeResources.h"

#include "platform/runtime/Files.h"
#include "platform/runtime/Hashing.h"
#include "platform/security/CodeSignatureException.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>

namespace Platform::Security {
namespace {

namespace fs = std::filesystem;
using Quillnote::Testing::TempFolder;
using Runtime::Files;
using Entry = CodeResources::Entry;

// Copies the characters of a string as bytes, used to feed plist text to Parse.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Reads two hex digits per byte. It expects an even length, and std::stoi throws on a pair that is
// not hex.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Builds a bundle with an empty folder, a file its owner may run, a file that only group and
// others may run, a signature folder, a relative folder link and an absolute link to a missing
// path.
TEST(CodeResources, SealsEveryFileLinkAndFolderButTheSignatureFiles) {
    TempFolder temp;
    const std::string bundle = temp / "A.app";
    fs::create_directories(bundle + "/Contents/_CodeSignature");
    fs::create_directories(bundle + "/Contents/Empty");
    Files::WriteAllText(bundle + "/Contents/abc", "abc");
    // Executable is what its owner may execute.
    Files::WriteAllText(bundle + "/Contents/run", "abc");
    // 0744 gives the owner execute, so run is executable. 0611 below gives execute only to group
    // and others, so others-only is not.
    fs::permissions(bundle + "/Contents/run", fs::perms(0744));
    Files::WriteAllText(bundle + "/Contents/others-only", "abc");
    fs::permissions(bundle + "/Contents/others-only", fs::perms(0611));
    Files::WriteAllText(bundle + "/Contents/_CodeSignature/CodeResources", "old seal");
    Files::WriteAllText(bundle + "/Contents/_CodeSignature/CodeSignature", "old signature");
    Files::WriteAllText(bundle + "/Contents/_CodeSignature/other", "");
    // Links are sealed by their target text and are not followed, so the dangling /nowhere link is
    // sealed like any other.
    fs::create_directory_symlink("Empty", bundle + "/Contents/Link");
    fs::create_symlink("/nowhere", bundle + "/root-link");

    // CodeResources and CodeSignature under _CodeSignature are left out, and so is that folder's
    // own entry, but its other file is sealed. Contents/Empty is sealed as a folder even though
    // nothing is in it.
    const CodeResources seal = CodeResources::Seal(bundle, "com.example.a");

    // Expected digests for the "abc" contents and for the empty file, matched to the entries
    // below.
    const std::vector<std::uint8_t> abc = FromHex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    const std::vector<std::uint8_t> empty = FromHex("E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
    EXPECT_EQ(seal.Identifier(), "com.example.a");
    EXPECT_EQ(seal.Entries(), (std::map<std::string, Entry>{
                                  {"Contents", Entry::Folder()},
                                  {"Contents/Empty", Entry::Folder()},
                                  {"Contents/Link", Entry::Link("Empty")},
                                  {"Contents/_CodeSignature/other", Entry::File(empty, false)},
                                  {"Contents/abc", Entry::File(abc, false)},
                                  {"Contents/others-only", Entry::File(abc, false)},
                                  {"Contents/run", Entry::File(abc, true)},
                                  {"root-link", Entry::Link("/nowhere")}}));
    // What is written is what is read back.
    const CodeResources parsed = CodeResources::Parse(seal.Serialize());
    EXPECT_EQ(parsed.Identifier(), seal.Identifier());
    EXPECT_EQ(parsed.Entries(), seal.Entries());
}

TEST(CodeResources, AnEntryThatIsNoFileFolderOrLinkCannotBeSealed) {
    TempFolder temp;
    const std::string bundle = temp / "A.app";
    fs::create_directories(bundle + "/Contents");
    // mkfifo makes a named pipe, which is neither a file, a folder nor a link.
    ASSERT_EQ(mkfifo((bundle + "/Contents/pipe").c_str(), 0600), 0);
    // ADD_FAILURE marks the test failed if Seal returns normally. Any exception other than
    // CodeSignatureException escapes and fails the test too.
    try {
        CodeResources::Seal(bundle, "com.example.a");
        ADD_FAILURE() << "sealed";
    } catch (const CodeSignatureException& error) {
        EXPECT_EQ(error.Status(), errSecCSBadResource);
        EXPECT_EQ(error.Message(), "Contents/pipe is neither a file, a folder nor a link");
    }
}

// Files are hashed on several threads: every digest lands on its own file, and of several changed
// files the first by path is named, even when it is the slowest to hash.
TEST(CodeResources, ManyFilesAreSealedAndCheckedFileByFile) {
    TempFolder temp;
    const std::string bundle = temp / "A.app";
    fs::create_directories(bundle + "/Contents/Resources");
    // Names run from 100 to 139, all three digits long, so path order matches index order and 110
    // is the first by path of the files changed later.
    const auto path = [&](int index) { return bundle + "/Contents/Resources/" + std::to_string(100 + index); };
    constexpr int Count = 40;
    for (int index = 0; index < Count; ++index) Files::WriteAllText(path(index), "file " + std::to_string(index));
    // The first of the files changed below takes longest to hash.
    Files::WriteAllText(path(10), std::string(8 << 20, 'x'));

    const CodeResources seal = CodeResources::Seal(bundle, "com.example.a");
    for (int index = 0; index < Count; ++index) {
        const std::string relative = "Contents/Resources/" + std::to_string(100 + index);
        const std::string content = index == 10 ? std::string(8 << 20, 'x') : "file " + std::to_string(index);
        // Each stored digest is compared with Runtime::Sha256Hex of the content written to that
        // file, which catches a digest stored under the wrong path.
        EXPECT_EQ(seal.Entries().at(relative).digest,
                  FromHex(Runtime::Sha256Hex(reinterpret_cast<const std::uint8_t*>(content.data()), content.size())))
            << relative;
    }
    EXPECT_NO_THROW(seal.CheckBundle(bundle));

    // Four files change, and 110 is the first of them by path, so every check must name it.
    for (int index : {10, 11, 25, 39}) Files::WriteAllText(path(index), "changed");
    // Ten rounds give differing thread timings the chance to report some other changed file. The
    // expected message must hold in each round.
    for (int round = 0; round < 10; ++round) {
        try {
            seal.CheckBundle(bundle);
            ADD_FAILURE() << "passed";
        } catch (const CodeSignatureException& error) {
            EXPECT_EQ(error.Status(), errSecCSBadResource);
            EXPECT_EQ(error.Message(), "a sealed file was modified: Contents/Resources/110");
        }
    }
}

// One malformed seal, with the reason its error message must give.
struct ParseCase {
    const char* name;
    const char* plist;  // the inside of <plist>; a text without "<" is taken as it is
    const char* what;   // after "... does not parse: "
    friend void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }
};

class CodeResourcesParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CodeResourcesParseTest, SaysWhatDoesNotParse) {
    const ParseCase& c = GetParam();
    std::string text = c.plist;
    // Only text that contains markup is wrapped in the XML header and the plist element, so "" and
    // "garbage" reach Parse bare.
    if (text.find('<') != std::string::npos)
        text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + text + "</plist>\n";
    try {
        CodeResources::Parse(Bytes(text));
        ADD_FAILURE() << "parsed";
    } catch (const CodeSignatureException& error) {
        // Every parse failure uses errSecCSResourcesInvalid and puts the seal's path before the
        // reason.
        EXPECT_EQ(error.Status(), errSecCSResourcesInvalid);
        EXPECT_EQ(error.Message(), std::string("Contents/_CodeSignature/CodeResources does not parse: ") + c.what);
    }
}

// Wraps entries in a dictionary with identifier a and a files2 dictionary. The argument must be a
// string literal, since it is joined by adjacent-literal concatenation.
#define SEAL_OF(files) "<dict><key>identifier</key><string>a</string><key>files2</key><dict>" files "</dict></dict>"
// 32 bytes in base64.
#define DIGEST "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="
// Shared message for any entry whose keys or value kinds fit none of the three shapes.
constexpr const char* NotAnEntry =
    "the entry for x is not a file's digest and executable bit, a link target or a folder";

// ShortDigest is a well-shaped file entry, so it reaches the length check. DigestAndLink carries
// the same short digest plus a link, so it fails on its shape first. A folder entry must be true,
// and an empty identifier counts as none.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodeResourcesParseTest,
    ::testing::Values(
        ParseCase{"Empty", "", "it is not a property list dictionary"},
        ParseCase{"NoPropertyList", "garbage", "it is not a property list dictionary"},
        ParseCase{"NoDictionary", "<array/>", "it is not a property list dictionary"},
        ParseCase{"NoIdentifier", "<dict><key>files2</key><dict/></dict>", "it names no identifier"},
        ParseCase{"EmptyIdentifier", "<dict><key>identifier</key><string></string><key>files2</key><dict/></dict>",
                  "it names no identifier"},
        ParseCase{"NoFiles", "<dict><key>identifier</key><string>a</string></dict>", "it has no files2 dictionary"},
        ParseCase{"ShortDigest",
                  SEAL_OF("<key>x</key><dict><key>executable</key><false/><key>hash2</key><data>AAEC</data></dict>"),
                  "the digest of x is not 32 bytes long"},
        ParseCase{"DigestAndLink",
                  SEAL_OF("<key>x</key><dict><key>hash2</key><data>AAEC</data>"
                          "<key>symlink</key><string>y</string></dict>"),
                  NotAnEntry},
        ParseCase{"EntryIsNoDictionary", SEAL_OF("<key>x</key><string>y</string>"), NotAnEntry},
        ParseCase{"DigestAsText",
                  SEAL_OF("<key>x</key><dict><key>executable</key><false/><key>hash2</key><string>00</string></dict>"),
                  NotAnEntry},
        // A seal that does not say whether a file may run says nothing about it.
        ParseCase{"DigestWithoutExecutableBit",
                  SEAL_OF("<key>x</key><dict><key>hash2</key><data>" DIGEST "</data></dict>"), NotAnEntry},
        ParseCase{"ExecutableBitAsText",
                  SEAL_OF("<key>x</key><dict><key>executable</key><string>yes</string>"
                          "<key>hash2</key><data>" DIGEST "</data></dict>"),
                  NotAnEntry},
        ParseCase{"FolderFalse", SEAL_OF("<key>x</key><dict><key>folder</key><false/></dict>"), NotAnEntry},
        ParseCase{"FolderAndLink",
                  SEAL_OF("<key>x</key><dict><key>folder</key><true/><key>symlink</key><string>y</string></dict>"),
                  NotAnEntry}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Platform::Security
