// The installer window on a real GTK display (a private Xvfb): what it shows while a download
// runs and after the install failed, with a screenshot of each in the build's artifacts folder.

#include "Quillnote.Html.Mac.Installer/AppDelegate.h"
#include "Quillnote.Html.Mac.Installer/InstallChannel.h"

#include "InstallerTestSupport.h"
#include "WindowTestSupport.h"
#include "XvfbDisplay.h"
#include "platform/appkit/Backends.h"
#include "platform/appkit/GtkViewPeer.h"
#include "platform/appkit/NSApplication.h"
#include "platform/appkit/NSButton.h"
#include "platform/appkit/NSImageView.h"
#include "platform/http/HttpRequestException.h"
#include "platform/runtime/Environment.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Files.h"
#include "platform/runtime/Path.h"
#include "platform/runtime/Process.h"
#include "updater-library/DownloadException.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <clocale>
#include <ctype.h>
#include <future>
#include <locale.h>
#include <thread>

namespace Quillnote::Html::Mac::Installer {
namespace {

using namespace Platform::AppKit;
using Platform::Runtime::TimeSpan;

// One X server for the whole program: the GTK backend is set up once per process.
class XvfbEnvironment : public ::testing::Environment {
public:
    // Starts a private X server, allowing 15 seconds. If that fails, the reason is kept and every
    // GUI test skips with it. DISPLAY points at the server and WAYLAND_DISPLAY is removed, so GTK
    // connects to it under the gtk backend.
    void SetUp() override {
        display_ = Testing::XvfbDisplay::Start(TimeSpan::FromSeconds(15), whyNot_);
        if (!display_) return;
        Platform::Runtime::Environment::SetVariable("DISPLAY", display_->Name());
        Platform::Runtime::Environment::UnsetVariable("WAYLAND_DISPLAY");
        Testing::UseBackend("gtk");
    }
    // Runs after all tests in the program, taking the display down.
    void TearDown() override { display_.reset(); }

    static const std::string& WhyNot() { return whyNot_; }
    static bool Available() { return display_ != nullptr; }

private:
    static inline std::unique_ptr<Testing::XvfbDisplay> display_;
    static inline std::string whyNot_;
};

// Registered during static initialisation; gtest takes ownership of the environment and runs its
// SetUp before any test.
[[maybe_unused]] auto* const xvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// Null when the view is null or has no backend peer; the cast relies on the gtk backend giving
// each view a GtkViewPeer.
GtkWidget* Control(const std::shared_ptr<NSView>& view) {
    auto* peer = view ? static_cast<GtkViewPeer*>(view->backendPeer()) : nullptr;
    return peer ? peer->Control() : nullptr;
}

// What the display shows of the window at one moment, read on the main thread.
struct Shown {
    std::string title;
    int contentWidth = 0, contentHeight = 0;
    bool progressBarShown = false;
    // Stays at -1 when no progress bar is mapped.
    double progressFraction = -1;
    std::string activity;
    bool iconShown = false;
    std::string buttonLabel;
    std::string screenshot;  // the file written, "" when none could be taken
};

// Lets GTK lay out and paint what changed.
void Settle() {
    // Twenty rounds of up to 1000 pending events with a 10 ms sleep each (at least 200 ms) let
    // queued layout and painting run. The display sync then waits until the X server has handled
    // every request before pixels are read.
    for (int round = 0; round < 20; ++round) {
        for (int events = 0; events < 1000 && gtk_events_pending(); ++events) gtk_main_iteration_do(FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    gdk_display_sync(gdk_display_get_default());
}

// Must run on the main thread, as GTK does. It settles the display, then reads the window title,
// the content size and each mapped control among the root view's subviews, and takes a screenshot.
Shown Look(const AppDelegate& delegate, const std::string& screenshotName) {
    Settle();
    Shown shown;
    auto* gtkWindow = static_cast<GtkWidget*>(delegate.Window()->backendPeer()->NativeHandle());
    shown.title = gtk_window_get_title(GTK_WINDOW(gtkWindow));

    auto* content = static_cast<GtkWidget*>(delegate.Window()->contentView()->backendPeer()->NativeHandle());
    shown.contentWidth = gtk_widget_get_allocated_width(content);
    shown.contentHeight = gtk_widget_get_allocated_height(content);

    const auto& controller = *delegate.Controller();
    for (const auto& view : controller.RootView()->subviews()) {
        GtkWidget* control = Control(view);
        // Unmapped controls are skipped, so only what is on screen counts.
        if (!control || !gtk_widget_get_mapped(control)) continue;
        if (GTK_IS_PROGRESS_BAR(control)) {
            shown.progressBarShown = true;
            shown.progressFraction = gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(control));
        } else if (GTK_IS_LABEL(control)) {
            // If several labels are mapped, the last one read wins.
            shown.activity = gtk_label_get_text(GTK_LABEL(control));
        } else if (GTK_IS_IMAGE(control)) {
            // Counted as shown only when the image holds a pixbuf, not when it is empty or set
            // another way.
            shown.iconShown = gtk_image_get_storage_type(GTK_IMAGE(control)) == GTK_IMAGE_PIXBUF;
        } else if (GTK_IS_BUTTON(control)) {
            shown.buttonLabel = gtk_button_get_label(GTK_BUTTON(control));
        }
    }

    GdkWindow* surface = gtk_widget_get_window(gtkWindow);
    // Captures the whole window surface; a null pixbuf leaves screenshot empty, which the test
    // rejects.
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(surface, 0, 0, gdk_window_get_width(surface),
                                                   gdk_window_get_height(surface));
    if (pixels) {
        Platform::Runtime::Files::CreateDirectory(QUILLNOTE_ARTIFACTS_DIR);
        std::string path = Platform::Runtime::Path::Combine(QUILLNOTE_ARTIFACTS_DIR, screenshotName);
        if (gdk_pixbuf_save(pixels, path.c_str(), "png", nullptr, nullptr)) shown.screenshot = path;
        // The captured pixbuf is a new reference and is released here whether or not saving
        // worked.
        g_object_unref(pixels);
    }
    return shown;
}

// Builds the Turkish locale, whose case mapping of "I" differs from the C library's default,
// into folder; false when the system cannot (no localedef or no locale sources).
bool BuildTurkishLocale(const std::string& folder) {
    // An empty result means localedef is not on the path.
    const std::string localedef = Platform::Runtime::Process::ResolveProgram("localedef");
    if (localedef.empty()) return false;
    Platform::Runtime::ProcessStartInfo startInfo;
    startInfo.FileName = localedef;
    startInfo.Arguments = {"-i", "tr_TR", "-f", "UTF-8", Platform::Runtime::Path::Combine(folder, "tr_TR.UTF-8")};
    startInfo.RedirectStandardOutput = true;
    startInfo.DiscardStandardError = true;
    auto process = Platform::Runtime::Process::Start(startInfo);
    // Standard output is drained before waiting so a full pipe cannot stall localedef; standard
    // error is discarded.
    process->ReadStandardOutputToEnd();
    // Allowed 30 seconds, after which it is killed and the locale counts as unavailable.
    if (!process->WaitForExit(TimeSpan::FromSeconds(30))) {
        process->Kill();
        return false;
    }
    // Only a locale that leaves "I" alone under tolower shows anything.
    locale_t turkish;
    {
        // LOCPATH points at the built locale only while newlocale loads it, and is restored when
        // the scope ends.
        Testing::ScopedVariable path("LOCPATH", folder);
        turkish = newlocale(LC_CTYPE_MASK, "tr_TR.UTF-8", nullptr);
    }
    if (!turkish) return false;
    // Under Turkish rules "I" lowercases to a dotless i, not 'i'; a locale that still gives 'i'
    // cannot show the difference.
    bool folds = tolower_l('I', turkish) == 'i';
    freelocale(turkish);
    return !folds;
}

// First in this program: it needs the toolkit set up under the user's locale.
TEST(InstallerWindowGuiTest, TheUsersLocaleDoesNotChangeTheChannel) {
    if (!XvfbEnvironment::Available()) GTEST_SKIP() << XvfbEnvironment::WhyNot();
    // Once the toolkit exists, the locale it started under can no longer be chosen, so this test
    // needs a fresh process.
    if (Backends::IfCreated()) GTEST_SKIP() << "the toolkit is set up already; this test needs a process of its own";
    Testing::TempFolder locales;
    if (!BuildTurkishLocale(locales.Path())) GTEST_SKIP() << "cannot build the tr_TR.UTF-8 locale here";

    {
        // LOCPATH and LC_ALL are set only around the first use of the shared application, which
        // sets up the GTK backend under the Turkish locale.
        Testing::ScopedVariable path("LOCPATH", locales.Path());
        Testing::ScopedVariable language("LC_ALL", "tr_TR.UTF-8");
        ASSERT_STREQ(NSApplication::sharedApplication()->backendName(), "gtk");
    }
    // The process locale is still "C" after the toolkit started under LC_ALL=tr_TR.UTF-8.
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    // "TESTING" matches "Testing" only if "I" lowercases to 'i'; Turkish rules would turn it into
    // a dotless i and the match would fail.
    EXPECT_EQ(InstallChannel::FromBundlePath("/Users/ann/Downloads/Quillnote Installer-TESTING.app"), "Testing");
}

TEST(InstallerWindowGuiTest, ShowsTheDownloadAndThenTheFailureView) {
    if (!XvfbEnvironment::Available()) GTEST_SKIP() << XvfbEnvironment::WhyNot();

    // A two-way handshake: "downloading" tells the driver that progress 42 is showing, and
    // "proceed" lets the callback go on to fail once the first screenshot is taken.
    std::promise<void> downloading, proceed;
    auto delegate = std::make_shared<AppDelegate>(
        [&](const std::string&, const std::string&, const std::shared_ptr<ViewController>& controller) {
            controller->ActivityChanged("Downloading Quillnote...");
            controller->ProgressChanged(42);
            downloading.set_value();
            // Bounded so the callback cannot hang if the driver never answers.
            proceed.get_future().wait_for(std::chrono::seconds(20));
            controller->ActivityChanged("Checking your connection...");
            // One failed URL with a refused connection, carried by the DownloadException that the
            // window must turn into the failure view.
            auto failures = std::make_shared<const std::vector<Quillnote::Updater::DownloadFailure>>(
                std::vector<Quillnote::Updater::DownloadFailure>{
                    {"https://download.quillnote.com/Quillnote.Html.Mac2/Live/Quillnote.Html.Mac.qnpkg",
                     std::make_exception_ptr(Platform::Http::HttpRequestException("Connection refused"))}});
            throw Quillnote::Updater::DownloadException(failures);
        });
    NSApplication::sharedApplication()->setDelegate(delegate);
    ASSERT_STREQ(NSApplication::sharedApplication()->backendName(), "gtk");

    Shown during, failed;
    bool reachedDownload = false, reachedFailure = false;
    bool ranInTime = Testing::RunLoopWithDriver(
        [&] {
            reachedDownload = downloading.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
            // Waits until the GTK window is mapped, since reading widgets earlier would show
            // nothing.
            bool mapped = reachedDownload && Testing::WaitOnMainThread(
                                                 [&] {
                                                     auto* peer = delegate->Window()->backendPeer();
                                                     return peer && gtk_widget_get_mapped(
                                                                        static_cast<GtkWidget*>(peer->NativeHandle()));
                                                 },
                                                 TimeSpan::FromSeconds(10));
            if (mapped) Testing::RunOnMainThread([&] { during = Look(*delegate, "installer-window-downloading.png"); });
            // Set even when the window never mapped, so the callback is not left waiting the full
            // 20 seconds.
            proceed.set_value();

            // The failure view is recognised by its button, as in the headless tests.
            reachedFailure = Testing::WaitOnMainThread(
                [&] {
                    for (const auto& view : delegate->Controller()->RootView()->subviews())
                        if (std::dynamic_pointer_cast<NSButton>(view)) return true;
                    return false;
                },
                TimeSpan::FromSeconds(20));
            if (reachedFailure) Testing::RunOnMainThread([&] { failed = Look(*delegate, "installer-window-failed.png"); });
            Testing::StopApplication();
        },
        TimeSpan::FromSeconds(60));
    ASSERT_TRUE(ranInTime);
    ASSERT_TRUE(reachedDownload);
    ASSERT_TRUE(reachedFailure);

    EXPECT_EQ(during.title, "Quillnote Installer");
    EXPECT_EQ(during.contentWidth, 460);
    EXPECT_EQ(during.contentHeight, 84);
    EXPECT_TRUE(during.progressBarShown);
    // ProgressChanged(42) shows as a fraction of 0.42.
    EXPECT_DOUBLE_EQ(during.progressFraction, 0.42);
    EXPECT_EQ(during.activity, "Downloading Quillnote...");
    EXPECT_TRUE(during.iconShown);
    // Empty because no button is mapped while the download runs.
    EXPECT_EQ(during.buttonLabel, "");
    EXPECT_FALSE(during.screenshot.empty());

    EXPECT_EQ(failed.title, "Quillnote Installer");
    EXPECT_EQ(failed.contentWidth, 460);
    EXPECT_EQ(failed.contentHeight, 84);
    EXPECT_FALSE(failed.progressBarShown);
    EXPECT_EQ(failed.activity, "Install failed. Please get in touch if this persists.");
    // The icon stays when the progress bar gives way to the failure button.
    EXPECT_TRUE(failed.iconShown);
    EXPECT_EQ(failed.buttonLabel, "Send us details");
    EXPECT_FALSE(failed.screenshot.empty());
}

}  // namespace
}  // namespace Quillnote::Html::Mac::Installer
