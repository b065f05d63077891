#pragma once

#include <string>
#include <vector>

namespace Platform::Foundation {

// The kinds of standard folder this layer knows.
enum NSSearchPathDirectory : unsigned long {
    NSApplicationSupportDirectory = 14,
};

// Whose folders are meant.
enum NSSearchPathDomainMask : unsigned long {
    NSUserDomainMask = 1,
};

// The folders of that kind in those domains, as full paths that need not exist (tildes are
// always expanded). On Linux the user's application-support folder is the XDG data home:
// $XDG_DATA_HOME when it holds an absolute path, else ~/.local/share; none without a home folder.
std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory,
                                                             NSSearchPathDomainMask domainMask);

}  // namespace Platform::Foundation
