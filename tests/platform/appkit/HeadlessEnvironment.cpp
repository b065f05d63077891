// These tests read the view tree in memory: the headless backend, whatever the display.
#include <cstdlib>

namespace {
const bool forcedHeadless = setenv("QUILLNOTE_APPKIT_BACKEND", "headless", 1) == 0;
}  // namespace
