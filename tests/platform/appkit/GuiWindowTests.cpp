// The GTK backend under Xvfb: the installer's window on a real X server, its GTK widgets,
// real input through XTest, and screenshots in <build>/artifacts/.
#include "tests/platform/appkit/AppKitTestSupport.h"

#include "platform/foundation/MainThreadQueue.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Process.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace AppKitTests;
using namespace std::chrono_literals;
using Platform::Foundation::MainThreadQueue;
using Platform::Runtime::Process;
using Platform::Runtime::ProcessStartInfo;
using Platform::Runtime::TimeSpan;

// Screenshots go here; the environment creates the directory once Xvfb is up.
const std::string kArtifacts = ARTIFACTS_DIR;

// An empty resolved path means the program is not on PATH.
bool OnPath(const std::string& program) { return !Process::ResolveProgram(program).empty(); }

// Runs a program to its end, killing it after the limit. True for exit status 0.
bool RunProgram(std::vector<std::string> args, std::chrono::milliseconds limit) {
    // args must not be empty: the first element is the program and the rest are its arguments.
    ProcessStartInfo info;
    info.FileName = args.front();
    info.Arguments.assign(args.begin() + 1, args.end());
    try {
        auto process = Process::Start(info);
        // On timeout the process is killed and then waited for without a limit, so no child is
        // left running.
        if (process->WaitForExit(TimeSpan::FromChrono(limit))) return process->ExitCode() == 0;
        process->Kill();
        process->WaitForExit();
        return false;
    } catch (const Platform::Runtime::ProcessStartException&) {
        return false;  // the caller's expectation reports it (it runs on a worker thread too)
    }
}

// One Xvfb for the whole test program, started before GTK opens its display.
class XvfbEnvironment : public testing::Environment {
public:
    // Static so every fixture's SetUp can read the result; gtest runs this environment's SetUp
    // before any test.
    static inline bool available = false;
    static inline std::string whyNot;

    void SetUp() override {
        if (!OnPath("Xvfb")) {
            whyNot = "Xvfb is not installed";
            return;
        }
        // The pipe carries Xvfb's -displayfd answer: the display number it chose, ended by a
        // newline.
        int ready[2];
        if (pipe(ready) != 0) {
            whyNot = "no pipe";
            return;
        }
        // The child keeps ready[1] open across exec, and the number passed to -displayfd refers to
        // it.
        pid_ = fork();
        if (pid_ == 0) {
            // The kernel sends SIGTERM to Xvfb when the test process dies.
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the tests
            close(ready[0]);
            std::string fd = std::to_string(ready[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            // Reached only when exec fails; the write end closes with the child, so the parent's
            // read sees end of file and stops waiting.
            _exit(127);
        }
        // With the parent's copy of the write end closed, read returns 0 as soon as Xvfb exits, so
        // the wait does not run on to the deadline.
        close(ready[1]);
        // Xvfb writes the display number it chose once it accepts clients.
        std::string number;
        pollfd wait{ready[0], POLLIN, 0};
        auto deadline = std::chrono::steady_clock::now() + 10s;
        // Ends on a newline, at the 10 s deadline, or on end of file or a read error. The 200 ms
        // poll timeout makes the deadline get checked again.
        while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            // A timeout or an interrupted poll just goes round again.
            if (poll(&wait, 1, 200) <= 0) continue;
            char buffer[16];
            ssize_t got = read(ready[0], buffer, sizeof buffer);
            if (got <= 0) break;
            number.append(buffer, static_cast<size_t>(got));
        }
        close(ready[0]);
        if (number.find('\n') == std::string::npos) {
            whyNot = "Xvfb did not start within 10 s";
            return;
        }
        // Drops the newline; for example "1\n" becomes DISPLAY ":1".
        number.pop_back();
        // Set before GTK opens its display. WAYLAND_DISPLAY is removed so GTK uses this X server,
        // and the backend variable selects GTK.
        setenv("DISPLAY", (":" + number).c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("QUILLNOTE_APPKIT_BACKEND", "gtk", 1);
        fs::create_directories(kArtifacts);
        available = true;
    }

    // When Xvfb never answered, it is still running here and is ended the same way.
    void TearDown() override {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        // Waits up to 250 × 20 ms = 5 s for Xvfb to exit after SIGTERM, then sends SIGKILL.
        for (int i = 0; i < 250 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(20ms);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, WNOHANG);
    }

private:
    // Stays -1 until fork; TearDown does nothing while it is not positive.
    pid_t pid_ = -1;
};

// Registered during static initialisation; gtest takes ownership and runs SetUp before the first
// test.
const auto* xvfb = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// The native handle of a view's peer is the GTK box that holds its control; null when the view has
// no peer.
GtkWidget* Box(const std::shared_ptr<NSView>& view) {
    return view->backendPeer() ? static_cast<GtkWidget*>(view->backendPeer()->NativeHandle()) : nullptr;
}

// The control GTK shows for a view: the first child of its box.
GtkWidget* Control(const std::shared_ptr<NSView>& view) {
    // The list is newly allocated and freed here; the widgets it names are not owned.
    GList* children = gtk_container_get_children(GTK_CONTAINER(Box(view)));
    GtkWidget* first = children ? GTK_WIDGET(children->data) : nullptr;
    g_list_free(children);
    return first;
}

// Null once the window has no peer; the close test uses this to see the window is gone.
GtkWindow* Native(const std::shared_ptr<NSWindow>& window) {
    return window->backendPeer() ? static_cast<GtkWindow*>(window->backendPeer()->NativeHandle()) : nullptr;
}

// Asks the main thread a question from a worker, polling until it says yes (or the limit).
bool WaitOnMain(const std::function<bool()>& question, std::chrono::milliseconds limit = 5s) {
    // Each poll runs the question on the main thread. yes is read right after Invoke, so this
    // relies on Invoke waiting for the block to run.
    return Quillnote::Testing::Eventually(
        [&] {
            bool yes = false;
            MainThreadQueue::Invoke([&] { yes = question(); });
            return yes;
        },
        limit);
}

// Mapped alone is not enough: the content box must also have its full 460-pixel width from
// InstallerWindow::Build, which shows GTK has laid the window out.
bool Shown(const std::shared_ptr<NSWindow>& window) {
    GtkWindow* native = Native(window);
    return native && gtk_widget_get_mapped(GTK_WIDGET(native)) &&
           gtk_widget_get_allocated_width(Box(window->contentView())) == 460;
}

void Screenshot(const std::string& name) {
    std::string file = kArtifacts + "/" + name;
    // Removed first so that the final size check cannot pass on an old file.
    fs::remove(file);
    if (OnPath("import")) {
        // The first branch uses ImageMagick's import; the second takes an xwd dump and converts
        // it.
        EXPECT_TRUE(RunProgram({"import", "-window", "root", file}, 20s)) << "import failed";
    } else if (OnPath("xwd") && OnPath("convert")) {
        std::string dump = file + ".xwd";
        EXPECT_TRUE(RunProgram({"xwd", "-root", "-silent", "-out", dump}, 20s));
        EXPECT_TRUE(RunProgram({"convert", dump, file}, 20s));
        fs::remove(dump);
    } else {
        GTEST_SKIP() << "neither import nor xwd and convert are installed: no screenshot";
    }
    // More than 1000 bytes is taken as a sign of a real image rather than an empty or broken file.
    EXPECT_TRUE(fs::exists(file) && fs::file_size(file) > 1000) << file;
}

// Real input through the X server (XTest), as a user's mouse and keyboard would give it.
Display* XDisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

void ClickAtCentreOf(GtkWidget* widget) {
    // GTK calls: run on the main thread (callers use MainThreadQueue::Invoke).
    int x = 0, y = 0, originX = 0, originY = 0;
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    gtk_widget_translate_coordinates(widget, top, gtk_widget_get_allocated_width(widget) / 2,
                                     gtk_widget_get_allocated_height(widget) / 2, &x, &y);
    // The widget's centre in toplevel coordinates plus the toplevel's screen origin gives the
    // screen point to click.
    gdk_window_get_origin(gtk_widget_get_window(top), &originX, &originY);
    Display* display = XDisplay();
    // Screen -1 means the current screen. The press and release of button 1 go through the X
    // server and come back to GTK as real input.
    XTestFakeMotionEvent(display, -1, originX + x, originY + y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    // Sends the queued fake events to the server now instead of leaving them buffered.
    XFlush(display);
}

void PressControlAnd(KeySym key) {
    Display* display = XDisplay();
    // The left Control key is held around the press of key, then released after it, in reverse
    // order.
    KeyCode control = XKeysymToKeycode(display, XK_Control_L), code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XFlush(display);
}

struct Position {
    // -1 marks a value never read; == and << let EXPECT_EQ compare and print whole positions.
    int x = -1, y = -1, width = -1, height = -1;
    friend bool operator==(const Position&, const Position&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Position& p) {
        return out << '(' << p.x << ", " << p.y << ", " << p.width << ", " << p.height << ')';
    }
};

// Where GTK put a view's box, relative to the window's content view, y from the top.
Position PlacedAt(const std::shared_ptr<NSView>& view, const std::shared_ptr<NSView>& content) {
    Position p;
    // Translating the box's own origin (0, 0) into the content box gives its top-left offset; the
    // content box against itself gives (0, 0).
    gtk_widget_translate_coordinates(Box(view), Box(content), 0, 0, &p.x, &p.y);
    p.width = gtk_widget_get_allocated_width(Box(view));
    p.height = gtk_widget_get_allocated_height(Box(view));
    return p;
}

class GuiWindow : public testing::Test {
protected:
    void SetUp() override {
        // Skips with the environment's reason when no X server could be started.
        if (!XvfbEnvironment::available) GTEST_SKIP() << XvfbEnvironment::whyNot;
        app = NSApplication::sharedApplication();
        ASSERT_STREQ(app->backendName(), "gtk");
        // Every test gets a Quit item that counts quits and ends the loop, so Ctrl+Q can be
        // checked.
        app->setMainMenu(QuitMenu([this](NSObject*) {
            ++quits;
            StopAndWake(*app, nullptr);
        }));
    }
    void TearDown() override {
        // app is null when SetUp skipped before assigning it.
        if (app) app->setMainMenu(nullptr);
    }

    std::shared_ptr<NSApplication> app;
    std::atomic<int> quits{0};
};

TEST_F(GuiWindow, InstallerWindowShowsWithItsTitleSizeAndLayout) {
    auto w = InstallerWindow::Build(kIcon);
    // Expected to show as a fraction of 0.42 in GTK's progress bar.
    w.progress->setDoubleValue(42);
    w.activity->setString("Downloading Quillnote...");
    w.window->center();
    w.window->makeKeyAndOrderFront(nullptr);
    app->activateIgnoringOtherApps(true);

    std::string title, label;
    Position content, progress, activity, icon;
    double fraction = -1;
    int imageWidth = 0;
    bool resizable = true, shown = false;
    // The checker waits, takes the screenshot and reads the widgets off the main thread, sending
    // every GTK call through Invoke while this thread runs the loop. Its results are read only
    // after join.
    std::thread checker([&] {
        shown = WaitOnMain([&] { return Shown(w.window); });
        // A short pause so the window has drawn before the screenshot.
        std::this_thread::sleep_for(300ms);  // let it draw
        if (shown) Screenshot("appkit-installer-window.png");
        MainThreadQueue::Invoke([&] {
            GtkWindow* native = Native(w.window);
            title = gtk_window_get_title(native);
            resizable = gtk_window_get_resizable(native);
            content = PlacedAt(w.root, w.root);
            progress = PlacedAt(w.progress, w.root);
            activity = PlacedAt(w.activity, w.root);
            icon = PlacedAt(w.icon, w.root);
            fraction = gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(Control(w.progress)));
            label = gtk_label_get_text(GTK_LABEL(Control(w.activity)));
            GdkPixbuf* pixbuf = gtk_image_get_pixbuf(GTK_IMAGE(Control(w.icon)));
            imageWidth = pixbuf ? gdk_pixbuf_get_width(pixbuf) : 0;
            // Ends the loop only after every value has been read.
            StopAndWake(*app, nullptr);
        });
    });
    EXPECT_TRUE(RunLoop(15s));
    checker.join();

    ASSERT_TRUE(shown);
    EXPECT_EQ(title, "Quillnote Installer");
    EXPECT_FALSE(resizable);
    EXPECT_EQ(content, (Position{0, 0, 460, 84}));
    // AppKit frames from the bottom left, GTK from the top left: y = 84 - y - height.
    EXPECT_EQ(progress, (Position{84, 22, 354, 62}));
    // For the activity text 84 − 25 − 40 = 19; for the icon 84 − 19 − 48 = 17.
    EXPECT_EQ(activity, (Position{80, 19, 300, 40}));
    EXPECT_EQ(icon, (Position{19, 17, 48, 48}));
    EXPECT_DOUBLE_EQ(fraction, 0.42);
    EXPECT_EQ(label, "Downloading Quillnote...");
    // The pixbuf GTK holds must be 48 wide, the width of the icon view's frame.
    EXPECT_EQ(imageWidth, 48);
    w.window->close();
}

TEST_F(GuiWindow, FailureButtonAndCtrlQWorkWithRealInput) {
    auto w = InstallerWindow::Build(kIcon);
    std::atomic<int> clicks{0};
    auto button = w.ShowFailure([&](NSObject*) { ++clicks; });
    w.window->center();
    w.window->makeKeyAndOrderFront(nullptr);

    bool shown = false, clicked = false;
    std::thread user([&] {
        // The button is added after Build, so its own control must be mapped too before it can be
        // clicked.
        shown = WaitOnMain([&] { return Shown(w.window) && gtk_widget_get_mapped(Control(button)); });
        std::this_thread::sleep_for(300ms);
        if (shown) Screenshot("appkit-installer-failure.png");
        // The click arrives later through the X server, so the count is polled on the main thread
        // afterwards.
        MainThreadQueue::Invoke([&] { ClickAtCentreOf(Control(button)); });
        clicked = WaitOnMain([&] { return clicks.load() == 1; });
        // Ctrl+Q should choose the Quit item, which ends the loop. If it does not, the 15 s
        // watchdog ends it and RunLoop returns false.
        MainThreadQueue::Invoke([&] { PressControlAnd(XK_q); });
    });
    EXPECT_TRUE(RunLoop(15s));
    user.join();

    ASSERT_TRUE(shown);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(quits, 1);
    w.window->close();
}

// Counts close requests and answers with answer. Atomic because the worker sets and reads them
// while the main thread calls windowShouldClose.
class ClosingDelegate : public NSWindowDelegate {
public:
    std::atomic<int> asked{0};
    std::atomic<bool> answer{false};
    bool windowShouldClose(NSWindow&) override {
        ++asked;
        return answer;
    }
};

TEST_F(GuiWindow, CloseRequestGoesThroughTheDelegate) {
    auto w = InstallerWindow::Build(kIcon);
    auto delegate = std::make_shared<ClosingDelegate>();
    w.window->setDelegate(delegate);
    w.window->makeKeyAndOrderFront(nullptr);

    bool keptOpen = false, closed = false;
    std::thread user([&] {
        // Stops the loop at once when the window never showed, rather than waiting for the
        // watchdog.
        if (!WaitOnMain([&] { return Shown(w.window); })) return StopAndWake(*app, nullptr);
        // Asks GTK to close the window as its close button would. With answer false, the window
        // must stay open after the delegate was asked once.
        MainThreadQueue::Invoke([&] { gtk_window_close(Native(w.window)); });
        keptOpen = WaitOnMain([&] { return delegate->asked == 1; }) &&
                   WaitOnMain([&] { return w.window->isVisible() && Shown(w.window); });
        // Now the delegate agrees, so the second request must hide the window and drop its native
        // window.
        delegate->answer = true;
        MainThreadQueue::Invoke([&] { gtk_window_close(Native(w.window)); });
        closed = WaitOnMain([&] { return delegate->asked == 2 && !w.window->isVisible() && !Native(w.window); });
        MainThreadQueue::Invoke([&] { StopAndWake(*app, nullptr); });
    });
    EXPECT_TRUE(RunLoop(15s));
    user.join();
    EXPECT_TRUE(keptOpen);
    EXPECT_TRUE(closed);
}

}  // namespace
