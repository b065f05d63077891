/*
 * Checks how Step records flow breadcrumbs. Run records an Info breadcrumb named after the step
 * before the action runs, and lets the action's exception out unchanged. TryRun records the same
 * breadcrumb, then catches any exception and adds a Warning of the form "Failed to run <name>:
 * <message>". SetContext replaces an earlier context of the same name. The fixture clears the
 * recorded breadcrumbs before each test.
 */
#include "Quillnote.Html.Mac.Installer/Step.h"

#include "InstallerTestSupport.h"
#include "platform/runtime/Exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace Quillnote::Html::Mac::Installer {
namespace {

using Platform::Runtime::IOException;
using Platform::Sentry::Breadcrumb;
using Platform::Sentry::SentryLevel;

struct Expected {
    std::string message;
    SentryLevel level;
};

// Compares the recorded breadcrumbs with the expected ones by count and order, and every one must
// be in the "flow" category.
void ExpectBreadcrumbs(const std::vector<Expected>& expected) {
    std::vector<Breadcrumb> recorded = Testing::RecordedBreadcrumbs();
    ASSERT_EQ(recorded.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(recorded[i].Message, expected[i].message);
        EXPECT_EQ(recorded[i].Category, "flow");
        EXPECT_EQ(recorded[i].Level, expected[i].level) << recorded[i].Message;
    }
}

class StepTest : public ::testing::Test {
protected:
    void SetUp() override { Testing::ClearBreadcrumbs(); }
};

TEST_F(StepTest, RunRecordsTheStepBeforeTheActionAndLetsItsErrorThrough) {
    // Starts at 99 so that a call that never happened shows up. A count of 1 proves the breadcrumb
    // was recorded before the action ran.
    size_t seenByAction = 99;
    Step::Run("Extract update", [&] { seenByAction = Testing::RecordedBreadcrumbs().size(); });
    EXPECT_EQ(seenByAction, 1u);

    try {
        Step::Run("Rename .new bundle to current", [] { throw IOException("Cannot move"); });
        FAIL() << "Run swallowed the error";
    } catch (const IOException& error) {
        EXPECT_EQ(error.Message(), "Cannot move");
        // A null inner exception shows that Run rethrows the original error rather than wrapping
        // it.
        EXPECT_EQ(error.InnerException(), nullptr);
    }
    ExpectBreadcrumbs({{"Extract update", SentryLevel::Info}, {"Rename .new bundle to current", SentryLevel::Info}});
}

TEST_F(StepTest, TryRunRecordsAFailureAsAWarningAndCarriesOn) {
    struct Case {
        const char* name;
        std::function<void()> action;
        std::vector<Expected> expected;
    };
    // An empty message still gives the "Failed to run <name>: " prefix with nothing after it.
    // Errors that are not IOException are caught as well.
    const Case cases[] = {
        {"Delete package", [] {}, {{"Delete package", SentryLevel::Info}}},
        {"Delete .old bundle",
         [] { throw IOException("Cannot delete folder '/Applications/Quillnote.app.old': Busy"); },
         {{"Delete .old bundle", SentryLevel::Info},
          {"Failed to run Delete .old bundle: Cannot delete folder '/Applications/Quillnote.app.old': Busy",
           SentryLevel::Warning}}},
        {"Delete .new bundle",
         [] { throw IOException(""); },
         {{"Delete .new bundle", SentryLevel::Info}, {"Failed to run Delete .new bundle: ", SentryLevel::Warning}}},
        // Not only the program's own errors are caught.
        {"Delete existing user app bundle",
         [] { throw std::runtime_error("boom"); },
         {{"Delete existing user app bundle", SentryLevel::Info},
          {"Failed to run Delete existing user app bundle: boom", SentryLevel::Warning}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for every case, because the fixture clears only once per test.
        Testing::ClearBreadcrumbs();
        EXPECT_NO_THROW(Step::TryRun(c.name, c.action));
        ExpectBreadcrumbs(c.expected);
    }
}

TEST_F(StepTest, ContextsReplaceOneOfTheSameName) {
    Step::SetContext("Apply", {{"PackagePath", "/a"}, {"TargetAppPath", "/b"}});
    // The second call replaces the first one whole, and a nullopt value stays as an entry rather
    // than being dropped.
    Step::SetContext("Apply", {{"PackagePath", "/c"}, {"TargetAppPath", std::nullopt}});
    EXPECT_EQ(Testing::RecordedContext("Apply"),
              (Platform::Sentry::ContextEntries{{"PackagePath", "/c"}, {"TargetAppPath", std::nullopt}}));
}

}  // namespace
}  // namespace Quillnote::Html::Mac::Installer
