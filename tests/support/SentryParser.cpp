/*
 * Runs Sentry's envelope parser as a Node.js child process for tests. Unavailable checks for
 * Node.js 20 or later and for the installed package. Parse passes the script, the package folder,
 * an output path and every envelope file on one shell command, then reads back the JSON the script
 * wrote.
 */
#include "tests/support/SentryParser.h"

#include "tests/support/ProgramRun.h"
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Quillnote::Testing {
namespace fs = std::filesystem;

namespace {

// Wraps the text in single quotes for the shell and turns each embedded quote into '\'' (close,
// escaped quote, reopen), so a path such as it's.env stays one argument.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

std::optional<std::string> SentryParser::Unavailable() {
    const ProgramRun version = RunProgram("node -p 'process.versions.node.split(\".\")[0]'");
    if (!version.Succeeded) return "Node.js is not installed (scripts/install-deps.sh installs it)";
    // strtol reads only the leading digits, so output that is not a number reads as 0 and is
    // reported as too old.
    if (std::strtol(version.Output.c_str(), nullptr, 10) < 20)
        return "Node.js 20 or later is needed; `node` says its major version is " + version.Output;
    const fs::path package = fs::path(QUILLNOTE_NPM_PEERS) / "node_modules" / "@sentry" / "core" / "package.json";
    if (!fs::exists(package))
        return "@sentry/core is not installed in " + std::string(QUILLNOTE_NPM_PEERS) + " (scripts/install-npm-peers.sh)";
    return std::nullopt;
}

nlohmann::json SentryParser::Parse(const std::vector<fs::path>& files) {
    TempFolder folder;
    const fs::path output = fs::path(folder.Path()) / "parsed.json";
    std::string command = "node " + Quoted(QUILLNOTE_SENTRY_PARSER_SCRIPT) + " " + Quoted(QUILLNOTE_NPM_PEERS) + " " +
                          Quoted(output.string());
    for (const auto& file : files) command += " " + Quoted(file.string());
    const ProgramRun run = RunProgram(command);
    if (!run.Succeeded) throw std::runtime_error("Sentry's parser failed: " + run.Output);
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    // The output lives inside folder, so it is read and parsed before the folder is removed at
    // return.
    return nlohmann::json::parse(text.str());
}

} // namespace Quillnote::Testing
