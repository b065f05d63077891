#include "Quillnote.Html.Mac.Installer/Tasks.h"

#include "Quillnote.Html.Mac.Installer/Constants.h"
#include "Quillnote.Html.Mac.Installer/DownloadHosts.h"
#include "Quillnote.Html.Mac.Installer/IInstallEventHandler.h"
#include "Quillnote.Html.Mac.Installer/Step.h"
#include "Quillnote.Html.Mac.Installer/diagnostics/DownloadDiagnostics.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Files.h"
#include "platform/runtime/MemoryStream.h"
#include "platform/runtime/Path.h"
#include "platform/runtime/ScopeExit.h"
#include "platform/runtime/Task.h"
#include "platform/runtime/Async.h"
#include "platform/runtime/Uri.h"
#include "platform/sentry/SentrySdk.h"
#include "updater-library/DownloadException.h"
#include "updater-library/Downloader.h"
#include "updater-library/Updater.h"

#include <algorithm>
#include <cstdint>
#include <thread>

namespace Quillnote::Html::Mac::Installer {

using Platform::Runtime::AggregateException;
using Platform::Runtime::Exception;
using Platform::Runtime::Files;
using Platform::Runtime::MemoryStream;
using Platform::Runtime::Path;
using Platform::Runtime::Task;
using Platform::Runtime::Uri;
using Platform::Sentry::Scope;
using Platform::Sentry::SentrySdk;
using Quillnote::Updater::DownloadException;
using Quillnote::Updater::Downloader;

namespace {

DiagnosticsFacts Diagnose(const Tasks::Limits& limits, const Downloader& downloader) {
    return limits.Diagnose ? limits.Diagnose(downloader) : DownloadDiagnostics::Run(downloader);
}

// A download that no base URL delivered: the connection is checked and the failure reported
// with what the check found, before the flow raises it. The worker does not report it again.
void ReportDownloadFailure(const Downloader& downloader, IInstallEventHandler& installEventHandler,
                           const Tasks::Limits& limits, const std::exception_ptr& error) {
    installEventHandler.ActivityChanged("Checking your connection...");
    DiagnosticsFacts facts = Diagnose(limits, downloader);
    SentrySdk::CaptureException(error, [&](Scope& scope) {
        scope.SetTag("outcome", "download_failed");
        DownloadDiagnostics::AddTo(scope, facts, nullptr);
    });
}

// A download that a base URL served only after others had failed: the network is looked at in
// the background while the flow goes on, and what it found joins the global scope beside the
// failures, so that the report of the outcome carries both.
Task<void> StartBackgroundDiagnosis(std::shared_ptr<Downloader> downloader, const Tasks::Limits& limits) {
    return Platform::Runtime::Async::Run([downloader, failures = downloader->Failures(), limits] {
        DiagnosticsFacts facts = Diagnose(limits, *downloader);
        SentrySdk::ConfigureScope([&](Scope& scope) { DownloadDiagnostics::AddTo(scope, facts, failures); });
    });
}

// Writes the package to the file whole or not at all: a full disk leaves no half package, and a
// link planted at the path is replaced rather than written through. Not flushed to the disk: the
// file is a download cache, removed once installed, and a crash only costs downloading it again.
// The package is closed whatever happens.
void WritePackage(const std::shared_ptr<MemoryStream>& package, const std::string& path) {
    Platform::Runtime::ScopeExit closePackage([&] { package->Dispose(); });
    const int64_t start = std::min(package->Position(), package->Length());
    Files::WriteWhole(path, package->Data() + start, static_cast<size_t>(package->Length() - start),
                      Files::Durability::Cached);
}

// The action of step "Download package". The background diagnosis, when one is started.
std::optional<Task<void>> DownloadPackage(const std::shared_ptr<Downloader>& downloader,
                                          IInstallEventHandler& installEventHandler, const Tasks::Limits& limits) {
    installEventHandler.ActivityChanged("Downloading Quillnote...");
    try {
        Files::CreateDirectory(Quillnote::Updater::Updater::RootFolderPath());
        std::shared_ptr<MemoryStream> package = downloader->DownloadFromBaseUrls(downloader->PackagePath(), std::nullopt);
        if (!package) throw Exception("Failed to download package");
        WritePackage(package, Tasks::PackageFilePath());
    } catch (const DownloadException&) {
        ReportDownloadFailure(*downloader, installEventHandler, limits, std::current_exception());
        throw;
    }

    const std::string served = downloader->ServedBaseUrl().value_or("");
    SentrySdk::ConfigureScope([&](Scope& scope) { scope.SetTag("route", Uri(served).Host()); });

    if (downloader->Failures()->empty()) return std::nullopt;
    return StartBackgroundDiagnosis(downloader, limits);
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
    std::optional<Task<void>> diagnosis;
    Step::Run("Download package", [&] { diagnosis = DownloadPackage(createDownloader(), installEventHandler, limits); });

    std::exception_ptr error;
    try {
        InstallDownloaded(target, currentAdminUser, installEventHandler, limits);
    } catch (...) {
        error = std::current_exception();
    }
    // Without limit: the diagnosis ends within its own bound, and its facts must be in the scope
    // before the outcome is reported.
    if (diagnosis) {
        try {
            diagnosis->Wait();
        } catch (...) {
            throw AggregateException({std::current_exception()});
        }
    }
    if (error) std::rethrow_exception(error);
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
