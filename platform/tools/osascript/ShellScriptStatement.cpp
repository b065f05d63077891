/*
 * Reads the one accepted statement in its fixed word order: the leading words, the command
 * literal, "with prompt", the prompt literal, then the closing words.
 */
#include "platform/tools/osascript/ShellScriptStatement.h"

#include "platform/tools/osascript/AppleScriptScanner.h"

namespace Platform::Tools {

ShellScriptStatement ShellScriptStatement::Parse(std::string_view text) {
    AppleScriptScanner scanner(text);
    ShellScriptStatement statement;
    // Each call consumes the next part of the text, so reordering these calls changes which
    // statement is accepted.
    scanner.Words({"tell", "current", "application", "to", "do", "shell", "script"});
    statement.command_ = scanner.String();
    scanner.Words({"with", "prompt"});
    statement.prompt_ = scanner.String();
    scanner.Words({"with", "administrator", "privileges"});
    scanner.End();
    return statement;
}

} // namespace Platform::Tools
