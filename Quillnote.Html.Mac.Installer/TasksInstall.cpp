#include "Quillnote.Html.Mac.Installer/Tasks.h"

#include "Quillnote.Html.Mac.Installer/Constants.h"
#include "Quillnote.Html.Mac.Installer/DownloadHosts.h"
#include "Quillnote.Html.Mac.Installer/IInstallEventHandler.h"
#include "Quillnote.Html.Mac.Installer/Step.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Files.h"
#include "platform/runtime/MemoryStream.h"
#include "platform/runtime/Path.h"
#include "platform/runtime/ScopeExit.h"
#include "platform/runtime/Uri.h"
#include "platform/sentry/SentrySdk.h"
#include "updater-library/DownloadException.h"
#include "updater-library/Downloader.h"
#include "updater-library/Updater.h"

#include <algorithm>
#include <cstdint>
#include <thread>

namespace Quillnote::Html::Mac::Installer {

using Platform::Runtime::Errors::Message;
using Platform::Runtime::Errors::TypeName;
using Platform::Runtime::Exception;
using Platform::Runtime::Files;
using Platform::Runtime::MemoryStream;
using Platform::Runtime::Path;
using Platform::Runtime::Uri;
using Platform::Sentry::Scope;
using Platform::Sentry::SentrySdk;
using Quillnote::Updater::DownloadException;
using Quillnote::Updater::Downloader;

namespace {

// Reports a download that no base URL delivered, before the flow raises it. The worker does not
// report it again. The network diagnosis will run here and add its facts to this report.
void ReportDownloadFailure(IInstallEventHandler& installEventHandler, const std::exception_ptr& error) {
    installEventHandler.ActivityChanged("Checking your connection...");
    SentrySdk::CaptureException(error, [](Scope& scope) { scope.SetTag("outcome", "download_failed"); });
}

// A download that a base URL served only after others had failed: the failures go to the global
// scope so that the report of the outcome carries them. The network diagnosis will run in the
// background here and add its facts beside them.
void RecordFailuresBeforeServed(const Downloader::FailureList& failures) {
    std::string lines;
    for (const auto& failure : *failures) {
        if (!lines.empty()) lines += '\n';
        lines += failure.Url() + ": " + TypeName(failure.Error()) + ": " + Message(failure.Error());
    }
    SentrySdk::ConfigureScope([&](Scope& scope) { scope.SetExtra("download.failures_before_served", lines); });
}

// Writes the package to the file whole or not at all: a full disk leaves no half package, and a
// link planted at the path is replaced rather than written through. The package is closed
// whatever happens.
void WritePackage(const std::shared_ptr<MemoryStream>& package, const std::string& path) {
    Platform::Runtime::ScopeExit closePackage([&] { package->Dispose(); });
    const int64_t start = std::min(package->Position(), package->Length());
    Files::WriteWhole(path, package->Data() + start, static_cast<size_t>(package->Length() - start));
}

void DownloadPackage(Downloader& downloader, IInstallEventHandler& installEventHandler) {
    installEventHandler.ActivityChanged("Downloading Quillnote...");
    try {
        Files::CreateDirectory(Quillnote::Updater::Updater::RootFolderPath());
        std::shared_ptr<MemoryStream> package = downloader.DownloadFromBaseUrls(downloader.PackagePath(), std::nullopt);
        if (!package) throw Exception("Failed to download package");
        WritePackage(package, Tasks::PackageFilePath());
    } catch (const DownloadException&) {
        ReportDownloadFailure(installEventHandler, std::current_exception());
        throw;
    }

    const std::string served = downloader.ServedBaseUrl().value_or("");
    SentrySdk::ConfigureScope([&](Scope& scope) { scope.SetTag("route", Uri(served).Host()); });

    if (!downloader.Failures()->empty()) RecordFailuresBeforeServed(downloader.Failures());
}

}  // namespace

void Tasks::Install(const std::string& channel, const std::string& currentAdminUser,
                    std::shared_ptr<Quillnote::Updater::IDownloadEventHandler> downloadEventHandler,
                    IInstallEventHandler& installEventHandler) {
    Install([&] { return DownloadHosts::CreateDownloader(channel, downloadEventHandler); },
            Constants::InstalledAppPath, currentAdminUser, installEventHandler, Limits{});
}

void Tasks::Install(const DownloaderFactory& createDownloader, const std::string& target,
                    const std::string& currentAdminUser, IInstallEventHandler& installEventHandler,
                    const Limits& limits) {
    Step::Run("Download package", [&] {
        std::shared_ptr<Downloader> downloader = createDownloader();
        DownloadPackage(*downloader, installEventHandler);
    });
    InstallDownloaded(target, currentAdminUser, installEventHandler, limits);
}

void Tasks::InstallDownloaded(const std::string& currentAdminUser, IInstallEventHandler& installEventHandler) {
    InstallDownloaded(Constants::InstalledAppPath, currentAdminUser, installEventHandler, Limits{});
}

void Tasks::InstallDownloaded(const std::string& target, const std::string& currentAdminUser,
                              IInstallEventHandler& installEventHandler, const Limits& limits) {
    if (installEventHandler.IsAppRunning()) {
        // No limit: the user decides when the application quits.
        Step::Run("Wait for app to exit", [&] {
            installEventHandler.ActivityChanged("Waiting for Quillnote to close...");
            do {
                std::this_thread::sleep_for(limits.AppExitPoll.ToChrono());
            } while (installEventHandler.IsAppRunning());
        });
    }
    installEventHandler.ActivityChanged("Installing Quillnote...");
    ApplyWithElevation(target, Tasks::PackageFilePath(), currentAdminUser, limits);
}

}  // namespace Quillnote::Html::Mac::Installer
