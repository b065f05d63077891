#include "platform/appkit/NSWorkspace.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Platform::AppKit::NSRunningApplication;
using Platform::AppKit::NSWorkspace;
using Platform::Foundation::NSURL;

class Workspace : public testing::Test {
protected:
    void TearDown() override {
        for (pid_t pid : children_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (!savedPath_.empty()) setenv("PATH", savedPath_.c_str(), 1);
    }

    // A copy of sleep(1) at the given place below the test folder, started for 30 s.
    pid_t StartSleeper(const std::string& relative) {
        fs::path exe = root_ / relative;
        fs::create_directories(exe.parent_path());
        fs::copy_file("/bin/sleep", exe);
        std::string path = exe.string();
        const char* argv[] = {path.c_str(), "30", nullptr};
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        children_.push_back(pid);
        return pid;
    }

    void WriteFile(const std::string& relative, const std::string& content, bool executable = false) {
        fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << content;
        if (executable) fs::permissions(path, fs::perms::owner_all);
    }

    std::shared_ptr<NSRunningApplication> Find(pid_t pid) {
        for (const auto& app : NSWorkspace::sharedWorkspace()->runningApplications()) {
            if (app->processIdentifier() == pid) return app;
        }
        return nullptr;
    }

    // Waits (up to 3 s) until the process has exec'd its bundle executable.
    std::shared_ptr<NSRunningApplication> WaitFor(pid_t pid) {
        for (int i = 0; i < 300; ++i) {
            if (auto app = Find(pid)) return app;
            std::this_thread::sleep_for(10ms);
        }
        return nullptr;
    }

    void UsePath(const std::string& path) {
        savedPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", path.c_str(), 1);
    }

    Quillnote::Testing::TempFolder folder_;
    fs::path root_ = folder_.Path();
    std::vector<pid_t> children_;
    std::string savedPath_;
};

TEST_F(Workspace, RunningApplicationsAreProcessesInBundlesWithTheirIdentifiers) {
    WriteFile("Quillnote.app/Contents/Info.plist",
              "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
              "<string>com.thornvalelimited.quillnote.mac</string><key>CFBundleName</key>"
              "<string>Quillnote</string></dict></plist>");
    pid_t withIdentifier = StartSleeper("Quillnote.app/Contents/MacOS/Quillnote");
    pid_t bare = StartSleeper("Bare.app/Contents/MacOS/bare");
    pid_t outside = StartSleeper("bin/sleeper");

    auto app = WaitFor(withIdentifier);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->bundleIdentifier(), "com.thornvalelimited.quillnote.mac");
    EXPECT_EQ(app->bundlePath(), (root_ / "Quillnote.app").string());
    EXPECT_EQ(app->executablePath(), (root_ / "Quillnote.app/Contents/MacOS/Quillnote").string());
    EXPECT_EQ(app->localizedName(), "Quillnote");

    auto unnamed = WaitFor(bare);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->bundleIdentifier(), std::nullopt);
    EXPECT_EQ(unnamed->localizedName(), "Bare");

    EXPECT_EQ(Find(outside), nullptr);

    kill(withIdentifier, SIGKILL);
    waitpid(withIdentifier, nullptr, 0);
    EXPECT_EQ(Find(withIdentifier), nullptr);
}

TEST_F(Workspace, AppWhoseBundleWasDeletedStillCounts) {
    WriteFile("Old.app/Contents/Info.plist",
              "<plist><dict><key>CFBundleIdentifier</key><string>com.example.old</string></dict></plist>");
    pid_t pid = StartSleeper("Old.app/Contents/MacOS/old");
    ASSERT_NE(WaitFor(pid), nullptr);
    // The bundle is replaced by a new copy while the old process still runs.
    fs::remove(root_ / "Old.app/Contents/MacOS/old");
    auto app = Find(pid);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->executablePath(), (root_ / "Old.app/Contents/MacOS/old").string());
    EXPECT_EQ(app->bundleIdentifier(), "com.example.old");
}

TEST_F(Workspace, OpenUrlHandsTheUrlToXdgOpenWithoutWaiting) {
    std::string record = (root_ / "opened").string();
    // Takes its time, then records its argument and its session.
    WriteFile("bin/xdg-open",
              "#!/bin/sh\nsleep 1\nsid=$(cut -d' ' -f6 /proc/$$/stat)\nprintf '%s\\n%s\\n' \"$1\" \"$sid\" > '" +
                  record + ".tmp'\nmv '" + record + ".tmp' '" + record + "'\n",
              true);
    UsePath((root_ / "bin").string() + ":" + std::getenv("PATH"));
    auto url = NSURL::URLWithString("mailto:Quillnote%20%3Csupport%40quillnote.com%3E?subject=Mac%20install%20failed");
    ASSERT_NE(url, nullptr);

    EXPECT_TRUE(NSWorkspace::sharedWorkspace()->openURL(url));
    EXPECT_FALSE(fs::exists(record));  // not waited for

    Quillnote::Testing::Eventually([&] { return fs::exists(record); });
    std::ifstream in(record);
    std::string opened, session;
    std::getline(in, opened);
    std::getline(in, session);
    EXPECT_EQ(opened, url->absoluteString());
    EXPECT_NE(session, "");
    EXPECT_NE(session, std::to_string(getsid(0)));  // a session of its own
}

TEST_F(Workspace, OpenUrlFailsWithoutAnOpenerOrAUrl) {
    EXPECT_FALSE(NSWorkspace::sharedWorkspace()->openURL(nullptr));
    WriteFile("bin/xdg-open", "not executable");
    UsePath((root_ / "bin").string());
    EXPECT_FALSE(NSWorkspace::sharedWorkspace()->openURL(NSURL::URLWithString("https://quillnote.com/")));
}

}  // namespace
