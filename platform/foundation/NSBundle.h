#pragma once

#include "platform/foundation/NSObject.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Platform::Foundation {

// The Info.plist entries of a bundle whose values are texts, numbers or booleans, each as
// text (numbers in decimal, booleans "1" or "0"). Arrays, dictionaries, data and dates are left out.
using NSInfoDictionary = std::map<std::string, std::string>;

// An application bundle ("X.app/Contents/{Info.plist,MacOS,Resources}"), or, for a program
// that does not lie inside one, the folder of its executable.
class NSBundle : public NSObject {
public:
    // The bundle of the running executable, worked out once.
    static std::shared_ptr<NSBundle> mainBundle();

    // The bundle an executable belongs to: "X.app" when the path is
    // "X.app/Contents/MacOS/<name>", else the executable's folder.
    static std::shared_ptr<NSBundle> bundleForExecutable(const std::string& executablePath);

    // The bundle at a folder (an ".app" or a plain folder); nullptr when it is no folder.
    // Its executable is Contents/MacOS/<CFBundleExecutable> when that file exists.
    static std::shared_ptr<NSBundle> bundleWithPath(const std::string& path);

    const std::string& bundlePath() const { return bundlePath_; }
    // True for an ".app" laid out with Contents/.
    bool isApplicationBundle() const { return isApplication_; }
    // "X.app/Contents/Resources" for an application bundle, else the bundle folder.
    std::string resourcePath() const;
    const std::optional<std::string>& executablePath() const { return executablePath_; }

    // "<resourcePath>/<name>.<type>" (type without its leading "."; empty type: the bare
    // name) when that file exists, else nullopt.
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type) const;

    // Contents/Info.plist (XML or binary); empty when it is missing or unreadable, and for a
    // plain folder.
    const NSInfoDictionary& infoDictionary() const { return info_; }
    std::optional<std::string> objectForInfoDictionaryKey(const std::string& key) const;
    std::optional<std::string> bundleIdentifier() const { return objectForInfoDictionaryKey("CFBundleIdentifier"); }

    NSBundle(std::string bundlePath, bool isApplication, std::optional<std::string> executablePath);

    // Reads a property list file's top-level dictionary (see NSInfoDictionary); empty on any failure.
    static NSInfoDictionary ReadInfoDictionary(const std::string& plistPath);
    // The top-level dictionary of a property list (XML or binary) held in data; nullopt when the
    // data is no property list, its top level is no dictionary, or it is larger than 16 MiB.
    static std::optional<NSInfoDictionary> InfoDictionaryFromData(const std::string& data);

private:
    std::string bundlePath_;
    bool isApplication_;
    std::optional<std::string> executablePath_;
    NSInfoDictionary info_;
};

}  // namespace Platform::Foundation
