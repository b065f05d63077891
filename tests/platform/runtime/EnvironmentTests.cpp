/*
 * Checks the environment wrapper against the POSIX calls beneath it. Variables are read, set and
 * unset with unset kept apart from empty. The temp and home folders fall back when their variables
 * are unset or empty. The process's user id, user name, pid and executable path are checked too.
 */
#include "platform/runtime/Environment.h"

#include "platform/runtime/Exception.h"

#include "tests/platform/runtime/ScopedVariable.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <filesystem>

using namespace Platform::Runtime;

namespace {

TEST(EnvironmentTests, VariablesTellUnsetFromEmpty) {
    ScopedVariable variable("QUILLNOTE_TEST_VARIABLE", std::nullopt);
    EXPECT_EQ(Environment::GetVariable("QUILLNOTE_TEST_VARIABLE"), std::nullopt);
    Environment::SetVariable("QUILLNOTE_TEST_VARIABLE", "");
    EXPECT_EQ(Environment::GetVariable("QUILLNOTE_TEST_VARIABLE"), std::optional<std::string>(""));
    Environment::SetVariable("QUILLNOTE_TEST_VARIABLE", "a b='c'");
    EXPECT_EQ(Environment::GetVariable("QUILLNOTE_TEST_VARIABLE"), std::optional<std::string>("a b='c'"));
    Environment::UnsetVariable("QUILLNOTE_TEST_VARIABLE");
    EXPECT_EQ(Environment::GetVariable("QUILLNOTE_TEST_VARIABLE"), std::nullopt);
    // A name containing '=' or an empty name is refused, since neither can be a single entry in
    // the environment.
    EXPECT_THROW(Environment::SetVariable("A=B", "x"), ArgumentException);
    EXPECT_THROW(Environment::SetVariable("", "x"), ArgumentException);
}

TEST(EnvironmentTests, TempFolderAlwaysEndsWithASeparator) {
    // Unset and empty TMPDIR both fall back to /tmp/. A separator is added only when missing, so
    // "/var/private/tmp" and "/var/private/tmp/" both give "/var/private/tmp/".
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "/tmp/"},
        {"", "/tmp/"},
        {"/var/private/tmp", "/var/private/tmp/"},
        {"/var/private/tmp/", "/var/private/tmp/"},
    };
    for (const auto& [value, expected] : cases) {
        ScopedVariable tmpdir("TMPDIR", value);
        EXPECT_EQ(Environment::TempFolder(), expected) << value.value_or("(unset)");
    }
}

TEST(EnvironmentTests, HomeFolderFallsBackToTheUserDatabase) {
    const passwd* user = getpwuid(geteuid());
    {
        ScopedVariable home("HOME", "/home/somebody else");
        EXPECT_EQ(Environment::HomeFolder(), "/home/somebody else");
    }
    // Unset and empty HOME both fall back to the effective user's database entry, or to an empty
    // string when getpwuid finds none.
    for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
        ScopedVariable home("HOME", value);
        EXPECT_EQ(Environment::HomeFolder(), user != nullptr ? std::string(user->pw_dir) : std::string());
    }
}

TEST(EnvironmentTests, IdentityOfTheProcess) {
    EXPECT_EQ(Environment::EffectiveUserId(), geteuid());
    const passwd* user = getpwuid(geteuid());
    // With no database entry, the expected name is the numeric user id as text.
    EXPECT_EQ(Environment::EffectiveUserName(), user != nullptr ? std::string(user->pw_name) : std::to_string(geteuid()));
    EXPECT_EQ(Environment::ProcessId(), getpid());
    std::string executable = Environment::ProcessPath();
    // The expected file name is the test binary's, so this passes only when run from
    // runtime_os_tests.
    EXPECT_EQ(std::filesystem::path(executable).filename(), "runtime_os_tests");
    EXPECT_TRUE(std::filesystem::is_regular_file(executable));
}

}  // namespace
