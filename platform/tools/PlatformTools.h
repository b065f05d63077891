#pragma once

#include <string>

namespace Platform::Tools {

// Where the system tools that the installer runs are found on this platform. The macOS paths
// ("/usr/bin/ditto", "/usr/bin/osascript", "open") are served by stand-ins shipped in the
// installer bundle's "Contents/Helpers" folder. "/usr/bin/systemextensionsctl" has no stand-in
// (Linux has no system extensions): it maps like the others, so that a program can be put in its
// place, and otherwise stays the missing macOS path. Every other path is used as it is.
class PlatformTools {
public:
    PlatformTools() = delete;

    // The file to run for a tool given by its macOS path (or bare name, for "open"): the tool in
    // the running bundle's Helpers folder, else in the folder named by QUILLNOTE_HELPERS_DIR,
    // else the given path itself.
    static std::string Resolve(const std::string& macPath);

    // The folder that holds the stand-ins: the running bundle's Helpers folder, else the folder
    // named by QUILLNOTE_HELPERS_DIR; "" when there is neither. Scripts that call tools by bare
    // name put it first on their PATH.
    static std::string HelpersFolder();

    // The name of the environment variable that points at a Helpers folder outside a bundle.
    static const char* const HelpersOverrideVariable;
};

}  // namespace Platform::Tools
