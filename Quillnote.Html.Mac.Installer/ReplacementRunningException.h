#pragma once

#include "platform/runtime/Exception.h"

#include <string>

namespace Quillnote::Html::Mac::Installer {

// Another replacement of the same target holds its lock. The replacement that raises it has
// touched nothing; the package and the user-level copy stay too, as the other one may need them.
class ReplacementRunningException : public Platform::Runtime::IOException {
public:
    using IOException::IOException;
    std::string TypeName() const override { return "ReplacementRunningException"; }
};

}  // namespace Quillnote::Html::Mac::Installer
