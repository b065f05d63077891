// Prints what the main bundle looks like from inside the running program, one key=value a line.
#include "platform/foundation/NSBundle.h"

#include <cstdio>

using Platform::Foundation::NSBundle;

int main() {
    auto bundle = NSBundle::mainBundle();
    std::printf("bundlePath=%s\n", bundle->bundlePath().c_str());
    std::printf("executablePath=%s\n", bundle->executablePath().value_or("none").c_str());
    std::printf("isApplication=%d\n", bundle->isApplicationBundle() ? 1 : 0);
    std::printf("resource=%s\n", bundle->pathForResource("App", "icns").value_or("none").c_str());
    for (const auto& [key, value] : bundle->infoDictionary()) std::printf("%s=%s\n", key.c_str(), value.c_str());
    return 0;
}
