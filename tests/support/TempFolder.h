#pragma once

#include <string>

namespace Quillnote::Testing {

// A fresh folder under $TMPDIR (else /tmp) for one test, its path resolved, removed with
// everything in it at the end. Made with the standard library alone, so that the tests of the
// runtime's file operations do not rest on what they test.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const noexcept { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

    // Lets every user read and search it (for children that run as another user).
    void LetEveryoneRead() const;
    // Lets every user create files in it too (a tool run as "nobody" writes here).
    void OpenToEveryone() const;

private:
    std::string path_;
};

}  // namespace Quillnote::Testing
