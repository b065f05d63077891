/*
 * Pins the exact text of the installer's shell and AppleScript escaping and of the privileged
 * statement built from them. EscapeSingle turns each single quote into '\'' without adding outer
 * quotes. EscapeForAppleScript makes a value fit inside an AppleScript string.
 * ElevatedApplyStatement applies both in turn to every value it quotes.
 */
#include "Quillnote.Html.Mac.Installer/Tasks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace Quillnote::Html::Mac::Installer {
namespace {

struct EscapeCase {
    std::optional<std::string> input;
    std::string expected;
};

TEST(TasksEscapeSingle, ClosesTheWordAroundAnEscapedQuote) {
    const EscapeCase cases[] = {
        {std::nullopt, ""},
        {"", ""},
        {"/Applications/Quillnote.app", "/Applications/Quillnote.app"},
        {"it's", R"(it'\''s)"},
        {"''", R"('\'''\'')"},
        {R"(a "b" \c $(d); e)", R"(a "b" \c $(d); e)"},
    };
    for (const auto& c : cases) EXPECT_EQ(Tasks::EscapeSingle(c.input), c.expected) << c.input.value_or("<none>");
}

// Order matters: for the two characters \" the backslash is doubled first and only then does the
// quote get its own backslash, giving the four characters \\\"; the other order would double the
// quote's backslash as well.
TEST(TasksEscapeForAppleScript, DoublesBackslashesThenEscapesDoubleQuotes) {
    const EscapeCase cases[] = {
        {"", ""},
        {"plain 'text'", "plain 'text'"},
        {R"(a\b)", R"(a\\b)"},
        {R"(say "hi")", R"(say \"hi\")"},
        // The backslash put before a quote is not doubled again.
        {R"(\")", R"(\\\")"},
        {R"('\'')", R"('\\'')"},
    };
    for (const auto& c : cases) EXPECT_EQ(Tasks::EscapeForAppleScript(*c.input), c.expected) << *c.input;
}

TEST(TasksElevatedApplyStatement, QuotesEveryValueAsOneWordInsideTheAppleScriptString) {
    struct Case {
        const char* target;
        const char* package;
        const char* user;
        const char* executable;
        const char* expected;
    };
    // In the second case it's becomes it'\''s by shell escaping and then it'\\''s once the
    // AppleScript step doubles the backslash, while the package's double quotes become \" and its
    // backslash becomes \\.
    const Case cases[] = {
        {"/Applications/Quillnote.app", "/Users/anna/Library/Application Support/Quillnote/Update.qnpkg", "anna",
         "/tmp/Quillnote.noindex/Quillnote Installer.app/Contents/MacOS/Quillnote Installer",
         "tell current application to do shell script \"INSTALLER_MODE='apply' "
         "TARGET_APP_PATH='/Applications/Quillnote.app' "
         "PACKAGE_PATH='/Users/anna/Library/Application Support/Quillnote/Update.qnpkg' CURRENT_ADMIN_USER='anna' "
         "'/tmp/Quillnote.noindex/Quillnote Installer.app/Contents/MacOS/Quillnote Installer'\" "
         "with prompt \"Quillnote Installer needs your permission to update the application.\" "
         "with administrator privileges"},
        {"/A/it's.app", R"(/p/"x"\y)", "", "/e",
         "tell current application to do shell script \"INSTALLER_MODE='apply' "
         R"(TARGET_APP_PATH='/A/it'\\''s.app' PACKAGE_PATH='/p/\"x\"\\y' CURRENT_ADMIN_USER='' '/e'" with prompt )"
         "\"Quillnote Installer needs your permission to update the application.\" with administrator privileges"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tasks::ElevatedApplyStatement(c.target, c.package, c.user, c.executable), c.expected) << c.target;
}

}  // namespace
}  // namespace Quillnote::Html::Mac::Installer
