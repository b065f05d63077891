#pragma once

#include "tests/support/IsolatedNetwork.h"

namespace Quillnote::Testing {

// While it lives, the resolver of an isolated network is a server that takes every question
// and never answers: a lookup waits for the system's own time-out (2 s, one attempt).
class SilentResolver {
public:
    SilentResolver();
    ~SilentResolver();
    SilentResolver(const SilentResolver&) = delete;
    SilentResolver& operator=(const SilentResolver&) = delete;

private:
    int socket_ = -1;
    IsolatedNetwork::ReplacedFile configuration_;
};

}  // namespace Quillnote::Testing
