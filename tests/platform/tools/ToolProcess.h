#pragma once

#include "tests/platform/tools/RunningTool.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Platform::Tools::Tests {

// Describes one run of a program: arguments, changes to the inherited environment, and
// whether it runs without root rights (as "nobody" when the test itself runs as root).
class ToolProcess {
public:
    explicit ToolProcess(std::string program, std::vector<std::string> args = {});

    ToolProcess& Set(const std::string& name, const std::string& value);
    ToolProcess& Unset(const std::string& name);
    ToolProcess& Unprivileged();

    RunningTool Start() const;
    ToolResult Run(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    std::vector<std::string> Environment() const;

    std::string program_;
    std::vector<std::string> args_;
    std::map<std::string, std::optional<std::string>> changes_;
    bool unprivileged_ = false;
};

} // namespace Platform::Tools::Tests
