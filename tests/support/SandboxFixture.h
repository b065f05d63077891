#pragma once

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Quillnote::Testing {

// A fresh state folder per test and a way to run a bash script inside the sandbox with
// it. Tests are skipped when the machine cannot make the namespaces.
class SandboxFixture : public ::testing::Test {
protected:
    struct Run {
        int exitCode = -1;
        std::string output; // stdout and stderr together
    };

    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Runs `bash -c SCRIPT` in the sandbox with the given sandbox options.
    Run InSandbox(const std::string& script, const std::vector<std::string>& options = {});

    void WriteConfig(const nlohmann::json& config) const;
    void WriteFile(const std::filesystem::path& path, const std::string& content) const;
    static std::string ReadFile(const std::filesystem::path& path);
    std::vector<nlohmann::json> RequestLog() const;

    std::filesystem::path state_;
    std::filesystem::path files_;

private:
    std::unique_ptr<TempFolder> folder_;
    static std::string Quote(const std::string& text);

    static inline std::string unavailable_;
};

} // namespace Quillnote::Testing
