#pragma once

#include <string>

namespace Platform::Tools::Tests {

// A fresh folder under TMPDIR (or /tmp), removed with its content when the test ends.
class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    const std::string& Path() const noexcept { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

    // Lets every user create files in it (a tool run as "nobody" writes here).
    void OpenToEveryone() const;

private:
    std::string path_;
};

} // namespace Platform::Tools::Tests
