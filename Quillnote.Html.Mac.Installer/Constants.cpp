/*
 * Defines the installer's fixed names, paths, inactivity timeout and code-signing values as static
 * constants.
 */
#include "Quillnote.Html.Mac.Installer/Constants.h"

namespace Quillnote::Html::Mac::Installer {

using Platform::Runtime::TimeSpan;

// Defined in this order: InstalledAppPath is built from ApplicationsFolder and AppBundleName.
const std::string Constants::AppBundleName = "Quillnote.app";
const std::string Constants::InstallerBundleName = "Quillnote Installer.app";
const std::string Constants::ApplicationsFolder = "/Applications";
const std::string Constants::InstalledAppPath = Constants::ApplicationsFolder + "/" + Constants::AppBundleName;
// Two minutes.
const TimeSpan Constants::ElevatedApplyInactivityTimeout = TimeSpan::FromMinutes(2);
const std::string Constants::ProductBundleIdentifier = "com.thornvalelimited.quillnote.mac";
const std::string Constants::TeamIdentifier = "Q7N4T3L8MK";
const std::string Constants::CodeSigningAnchorResource = "CodeSigningAnchor.pem";

}  // namespace Quillnote::Html::Mac::Installer
