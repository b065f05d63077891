// Stand-in for macOS's /usr/bin/osascript, for the one statement the installer sends:
// a shell command run with administrator privileges after a prompt.
#include "platform/tools/common/ToolError.h"
#include "platform/tools/osascript/PrivilegedShell.h"
#include "platform/tools/osascript/ShellScriptStatement.h"

#include <iostream>
#include <string_view>

using Platform::Tools::PrivilegedShell;
using Platform::Tools::ShellScriptStatement;
using Platform::Tools::ToolError;

int main(int argc, char** argv) {
    if (argc != 3 || std::string_view(argv[1]) != "-e") {
        std::cerr << "usage: osascript -e statement\n";
        return 1;
    }
    try {
        const ShellScriptStatement statement = ShellScriptStatement::Parse(argv[2]);
        // osascript passes on the command's output and, like the installer expects, its status.
        std::cout.flush();
        return PrivilegedShell(statement.Prompt()).Run(statement.Command());
    } catch (const ToolError& error) {
        std::cerr << "osascript: " << error.what() << '\n';
        return error.ExitCode();
    } catch (const std::exception& error) {
        std::cerr << "osascript: " << error.what() << '\n';
        return 1;
    }
}
