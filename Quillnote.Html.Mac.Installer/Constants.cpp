#include "Quillnote.Html.Mac.Installer/Constants.h"

namespace Quillnote::Html::Mac::Installer {

using Platform::Runtime::TimeSpan;

// Defined in this order: InstalledAppPath is built from ApplicationsFolder and AppBundleName.
const std::string Constants::AppBundleName = "Quillnote.app";
const std::string Constants::InstallerBundleName = "Quillnote Installer.app";
const std::string Constants::ApplicationsFolder = "/Applications";
const std::string Constants::InstalledAppPath = Constants::ApplicationsFolder + "/" + Constants::AppBundleName;
const TimeSpan Constants::ElevatedApplyInactivityTimeout = TimeSpan::FromMinutes(2);

}  // namespace Quillnote::Html::Mac::Installer
