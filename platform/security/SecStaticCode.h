#pragma once

#include <memory>
#include <string>

namespace Platform::Security {

class SecRequirement;

// The code of a bundle on disk, as a signature check sees it. The signature lies inside the
// bundle: Contents/_CodeSignature/CodeResources seals every file (and whether it is executable),
// link and folder (see CodeResources), Contents/_CodeSignature/CodeSignature is a detached CMS
// signature over that seal.
class SecStaticCode {
public:
    // Raises CodeSignatureException (errSecCSStaticCodeNotFound) when no folder is at the path.
    static std::shared_ptr<SecStaticCode> CreateWithPath(const std::string& path);

    const std::string& Path() const { return path_; }

    // Returns when the bundle is signed, the signature matches its seal, the requirement (when
    // there is one) is met, every file, link and folder matches the seal, none missing and none
    // added, and the main executable that Contents/Info.plist names (CFBundleExecutable), if any,
    // is a file sealed as executable.
    // Otherwise raises CodeSignatureException for the first failure, checked in that order:
    // errSecCSUnsigned, errSecCSResourcesNotFound, errSecCSSignatureFailed,
    // errSecCSResourcesInvalid, errSecCSReqFailed, errSecCSBadResource. Without a requirement
    // nothing decides who signed. Reads every file of the bundle; safe to call from any thread.
    void CheckValidity(const SecRequirement* requirement) const;

    explicit SecStaticCode(std::string path);

private:
    std::string path_;
};

}  // namespace Platform::Security
