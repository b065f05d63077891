#include "Quillnote.Html.Mac.Installer/EntryPoint.h"
#include "platform/runtime/Exception.h"

#include <cstdio>
#include <exception>

int main() {
    try {
        return Quillnote::Html::Mac::Installer::EntryPoint::Main();
    } catch (...) {
        // Error reporting is closed by now; the terminal is all that is left.
        std::fprintf(stderr, "Quillnote Installer: %s\n",
                     Platform::Runtime::Errors::ToString(std::current_exception()).c_str());
        return 1;
    }
}
