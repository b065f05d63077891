#pragma once

#include "platform/appkit/NSApplication.h"
#include "platform/appkit/NSButton.h"
#include "platform/appkit/NSEvent.h"
#include "platform/appkit/NSImage.h"
#include "platform/appkit/NSImageView.h"
#include "platform/appkit/NSMenu.h"
#include "platform/appkit/NSProgressIndicator.h"
#include "platform/appkit/NSText.h"
#include "platform/appkit/NSViewController.h"
#include "platform/appkit/NSWindow.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace AppKitTests {

using namespace Platform::AppKit;
using Platform::Foundation::NSMakeRect;
using Platform::Foundation::NSObject;
using Platform::Foundation::NSRect;

// The application icon of the build (CMakeLists.txt defines APP_ICON for these tests).
inline const std::string kIcon = APP_ICON;

inline std::shared_ptr<NSEvent> WakeEvent() {
    return NSEvent::otherEventWithType(NSEventTypeApplicationDefined, {0, 0}, 0, 0, 0, nullptr, 0, 0, 0);
}

// How the installer ends the loop: stop, then an application-defined event at the head of
// the queue so that run() returns at once.
inline void StopAndWake(NSApplication& app, NSObject* sender) {
    app.stop(sender);
    app.postEvent(WakeEvent(), true);
}

// A key press with Command, as the menu's key equivalents take it.
inline std::shared_ptr<NSEvent> CommandKeyDown(const std::string& key) {
    return NSEvent::keyEventWithType(NSEventTypeKeyDown, {}, NSEventModifierFlagCommand, 0, 0, nullptr, key, key,
                                     false, 0);
}

// The installer's menu: an application menu holding "Quit" on q.
inline std::shared_ptr<NSMenu> QuitMenu(NSActionHandler quit) {
    auto menu = std::make_shared<NSMenu>();
    auto appMenuItem = std::make_shared<NSMenuItem>("", nullptr, "");
    menu->addItem(appMenuItem);
    auto appMenu = std::make_shared<NSMenu>();
    appMenu->addItem(std::make_shared<NSMenuItem>("Quit", std::move(quit), "q"));
    appMenuItem->setSubmenu(appMenu);
    return menu;
}

// Runs the application loop; a watchdog ends it after the limit. False when the watchdog had to.
inline bool RunLoop(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto app = NSApplication::sharedApplication();
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false, fired = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (ended.wait_for(lock, limit, [&] { return done; })) return;
        fired = true;
        lock.unlock();
        StopAndWake(*app, nullptr);
    });
    app->run();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    ended.notify_all();
    watchdog.join();
    return !fired;
}

// The installer's window: its views, frames and settings.
struct InstallerWindow {
    std::shared_ptr<NSWindow> window;
    std::shared_ptr<NSViewController> controller;
    std::shared_ptr<NSView> root;
    std::shared_ptr<NSProgressIndicator> progress;
    std::shared_ptr<NSText> activity;
    std::shared_ptr<NSImageView> icon;

    static InstallerWindow Build(const std::string& iconPath) {
        InstallerWindow w;
        w.window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 460, 84),
                                              NSWindowStyleMaskTitled | NSWindowStyleMaskClosable,
                                              NSBackingStoreBuffered, false);
        w.window->setTitle("Quillnote Installer");
        w.controller = std::make_shared<NSViewController>();
        w.root = std::make_shared<NSView>();
        w.progress = std::make_shared<NSProgressIndicator>(NSMakeRect(84, 0, 354, 62));
        w.progress->setStyle(NSProgressIndicatorStyleBar);
        w.progress->setIndeterminate(false);
        w.root->addSubview(w.progress);
        w.activity = std::make_shared<NSText>(NSMakeRect(80, 25, 300, 40));
        w.activity->setEditable(false);
        w.activity->setSelectable(false);
        w.activity->setDrawsBackground(false);
        w.activity->setFont(NSFont::systemFontOfSize(13));
        w.root->addSubview(w.activity);
        w.icon = std::make_shared<NSImageView>(NSMakeRect(19, 19, 48, 48));
        w.icon->setImage(NSImage::initWithContentsOfFile(iconPath));
        w.root->addSubview(w.icon);
        w.controller->setView(w.root);
        w.window->setContentView(w.root);
        w.window->setContentViewController(w.controller);
        w.root->setFrame(w.window->contentView()->bounds());
        return w;
    }

    // The failure view: new text, the button added, the progress bar removed.
    std::shared_ptr<NSButton> ShowFailure(NSActionHandler action) {
        activity->setString("Install failed. Please get in touch if this persists.");
        auto button = std::make_shared<NSButton>(NSMakeRect(80, 18, 140, 24));
        button->setBezelStyle(NSBezelStyleRounded);
        button->setTitle("Send us details");
        button->setAction(std::move(action));
        root->addSubview(button);
        progress->removeFromSuperview();
        return button;
    }
};

}  // namespace AppKitTests
