#pragma once

#include <string>

namespace Platform::Http {

// A user name and password for HTTP authentication.
struct NetworkCredential {
    std::string UserName;
    std::string Password;
};

}  // namespace Platform::Http
