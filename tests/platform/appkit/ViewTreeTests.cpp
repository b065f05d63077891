#include "tests/platform/appkit/AppKitTestSupport.h"

#include "platform/runtime/Exception.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace AppKitTests;
using Platform::Foundation::NSSize;

std::vector<NSView*> Subviews(const NSView& view) {
    std::vector<NSView*> result;
    for (const auto& child : view.subviews()) result.push_back(child.get());
    return result;
}

TEST(ViewTree, InstallerWindowHasItsLayout) {
    auto w = InstallerWindow::Build(kIcon);

    EXPECT_EQ(w.window->frame(), NSMakeRect(0, 0, 460, 84));
    EXPECT_EQ(w.window->styleMask(), 3u);
    EXPECT_EQ(w.window->title(), "Quillnote Installer");
    EXPECT_EQ(w.window->contentView(), w.root);
    EXPECT_EQ(w.window->contentViewController(), w.controller);
    EXPECT_EQ(w.root->frame(), NSMakeRect(0, 0, 460, 84));
    EXPECT_EQ(w.root->window(), w.window);
    EXPECT_EQ(w.icon->window(), w.window);
    EXPECT_THAT(Subviews(*w.root), testing::ElementsAre(w.progress.get(), w.activity.get(), w.icon.get()));
    EXPECT_EQ(w.progress->frame(), NSMakeRect(84, 0, 354, 62));
    EXPECT_EQ(w.activity->frame(), NSMakeRect(80, 25, 300, 40));
    EXPECT_EQ(w.icon->frame(), NSMakeRect(19, 19, 48, 48));
    EXPECT_EQ(w.icon->bounds(), NSMakeRect(0, 0, 48, 48));
    EXPECT_EQ(w.progress->superview(), w.root);
}

TEST(ViewTree, FailureViewReplacesTheProgressBarWithAButton) {
    auto w = InstallerWindow::Build(kIcon);
    int clicks = 0;
    NSObject* sender = nullptr;
    auto button = w.ShowFailure([&](NSObject* s) {
        ++clicks;
        sender = s;
    });

    EXPECT_THAT(Subviews(*w.root), testing::ElementsAre(w.activity.get(), w.icon.get(), button.get()));
    EXPECT_EQ(w.progress->superview(), nullptr);
    EXPECT_EQ(w.progress->window(), nullptr);
    EXPECT_EQ(button->frame(), NSMakeRect(80, 18, 140, 24));
    EXPECT_EQ(button->title(), "Send us details");
    EXPECT_EQ(button->bezelStyle(), NSBezelStyleRounded);

    button->performClick(nullptr);
    button->performClick(nullptr);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(sender, button.get());
    button->setEnabled(false);
    button->performClick(nullptr);
    EXPECT_EQ(clicks, 2);
}

TEST(ViewTree, AddingAViewMovesItAndRefusesCycles) {
    auto a = std::make_shared<NSView>(NSMakeRect(0, 0, 100, 100));
    auto b = std::make_shared<NSView>(NSMakeRect(10, 10, 50, 50));
    auto c = std::make_shared<NSView>(NSMakeRect(1, 1, 5, 5));
    a->addSubview(b);
    a->addSubview(c);
    EXPECT_THAT(Subviews(*a), testing::ElementsAre(b.get(), c.get()));

    a->addSubview(b);  // already there: moves to the top
    EXPECT_THAT(Subviews(*a), testing::ElementsAre(c.get(), b.get()));

    b->addSubview(c);  // another superview: moves
    EXPECT_THAT(Subviews(*a), testing::ElementsAre(b.get()));
    EXPECT_EQ(c->superview(), b);
    EXPECT_TRUE(c->isDescendantOf(*a));

    EXPECT_THROW(c->addSubview(a), Platform::Runtime::ArgumentException);
    EXPECT_THROW(a->addSubview(a), Platform::Runtime::ArgumentException);
    EXPECT_THROW(a->addSubview(nullptr), Platform::Runtime::ArgumentException);
}

TEST(ViewTree, RemovedViewOutlivesItsSuperviewOnlyWhenHeldElsewhere) {
    auto parent = std::make_shared<NSView>();
    std::weak_ptr<NSView> dropped;
    {
        auto child = std::make_shared<NSView>();
        parent->addSubview(child);
        dropped = child;
    }
    ASSERT_FALSE(dropped.expired());  // the superview keeps it
    dropped.lock()->removeFromSuperview();
    EXPECT_TRUE(dropped.expired());
    EXPECT_TRUE(parent->subviews().empty());
    parent->removeFromSuperview();  // no superview: nothing happens
}

TEST(ViewTree, ContentViewTakesTheContentAreaAndBelongsToOneWindow) {
    auto window = std::make_shared<NSWindow>(NSMakeRect(100, 200, 320, 240), NSWindowStyleMaskTitled,
                                             NSBackingStoreBuffered, false);
    ASSERT_NE(window->contentView(), nullptr);
    EXPECT_EQ(window->contentView()->frame(), NSMakeRect(0, 0, 320, 240));

    auto view = std::make_shared<NSView>(NSMakeRect(5, 5, 10, 10));
    window->setContentView(view);
    EXPECT_EQ(view->frame(), NSMakeRect(0, 0, 320, 240));
    EXPECT_EQ(view->window(), window);

    auto other = std::make_shared<NSWindow>(NSMakeRect(0, 0, 10, 10), NSWindowStyleMaskTitled,
                                            NSBackingStoreBuffered, false);
    EXPECT_THROW(other->setContentView(view), Platform::Runtime::ArgumentException);
    EXPECT_THROW(other->contentView()->addSubview(view), Platform::Runtime::ArgumentException);

    auto controller = std::make_shared<NSViewController>();
    EXPECT_FALSE(controller->isViewLoaded());
    other->setContentViewController(controller);
    EXPECT_EQ(other->contentView(), controller->view());
    EXPECT_EQ(controller->view()->frame(), NSMakeRect(0, 0, 10, 10));
}

TEST(ViewTree, CenterPutsTheWindowInTheMiddleOfTheScreen) {
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 460, 84), NSWindowStyleMaskTitled,
                                             NSBackingStoreBuffered, false);
    window->center();
    auto frame = window->frame();
    EXPECT_EQ(frame.size, (NSSize{460, 84}));
    EXPECT_EQ(frame.origin.x, (1440 - 460) / 2);
    EXPECT_EQ(frame.origin.y, (900 - 84) / 2);
}

class ClosingDelegate : public NSWindowDelegate {
public:
    bool answer = false;
    int asked = 0;
    bool windowShouldClose(NSWindow&) override {
        ++asked;
        return answer;
    }
};

TEST(ViewTree, CloseButtonAsksTheDelegate) {
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 100, 50),
                                             NSWindowStyleMaskTitled | NSWindowStyleMaskClosable,
                                             NSBackingStoreBuffered, false);
    auto delegate = std::make_shared<ClosingDelegate>();
    window->setDelegate(delegate);
    testing::internal::CaptureStdout();
    window->makeKeyAndOrderFront(nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(NSApplication::sharedApplication()->keyWindow(), window);

    window->performClose(nullptr);
    EXPECT_EQ(delegate->asked, 1);
    EXPECT_TRUE(window->isVisible());

    delegate->answer = true;
    window->performClose(nullptr);
    EXPECT_EQ(delegate->asked, 2);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(NSApplication::sharedApplication()->keyWindow(), nullptr);

    auto fixed = std::make_shared<NSWindow>(NSMakeRect(0, 0, 100, 50), NSWindowStyleMaskTitled,
                                            NSBackingStoreBuffered, false);
    fixed->setDelegate(delegate);
    fixed->performClose(nullptr);  // not closable: the delegate is not even asked
    EXPECT_EQ(delegate->asked, 2);
}

TEST(Controls, ProgressIndicatorStartsIndeterminateOverZeroToHundred) {
    NSProgressIndicator bar(NSMakeRect(0, 0, 100, 20));
    EXPECT_TRUE(bar.isIndeterminate());
    EXPECT_EQ(bar.style(), NSProgressIndicatorStyleBar);
    EXPECT_EQ(bar.minValue(), 0);
    EXPECT_EQ(bar.maxValue(), 100);
    EXPECT_EQ(bar.doubleValue(), 0);

    bar.setDoubleValue(37);
    EXPECT_EQ(bar.doubleValue(), 37);
    EXPECT_DOUBLE_EQ(bar.fraction(), 0.37);
    bar.incrementBy(100);
    EXPECT_EQ(bar.doubleValue(), 137);
    EXPECT_EQ(bar.fraction(), 1.0);
    bar.setMinValue(50);
    bar.setMaxValue(50);
    EXPECT_EQ(bar.fraction(), 0.0);
}

TEST(Controls, TextEditabilityAndSelectabilityGoTogether) {
    NSText text;
    EXPECT_TRUE(text.isEditable());
    EXPECT_TRUE(text.isSelectable());
    EXPECT_TRUE(text.drawsBackground());
    EXPECT_EQ(text.font()->pointSize(), 12);

    text.setSelectable(false);
    EXPECT_FALSE(text.isEditable());
    text.setEditable(true);
    EXPECT_TRUE(text.isSelectable());

    text.setFont(NSFont::systemFontOfSize(13));
    EXPECT_EQ(text.font()->pointSize(), 13);
    EXPECT_TRUE(text.font()->isSystemFont());
}

TEST(Controls, MenuKeyEquivalentsNeedTheirModifiers) {
    int quits = 0;
    NSMenuItem quit("Quit", [&](NSObject*) { ++quits; }, "q");
    EXPECT_TRUE(quit.matchesKeyEquivalent("q", NSEventModifierFlagCommand));
    EXPECT_TRUE(quit.matchesKeyEquivalent("Q", NSEventModifierFlagCommand));
    EXPECT_FALSE(quit.matchesKeyEquivalent("q", 0));
    EXPECT_FALSE(quit.matchesKeyEquivalent("q", NSEventModifierFlagCommand | NSEventModifierFlagShift));
    EXPECT_FALSE(quit.matchesKeyEquivalent("w", NSEventModifierFlagCommand));

    NSMenuItem shifted("Quit All", nullptr, "Q");
    EXPECT_TRUE(shifted.matchesKeyEquivalent("q", NSEventModifierFlagCommand | NSEventModifierFlagShift));
    EXPECT_FALSE(shifted.performAction());  // no action

    quit.setEnabled(false);
    EXPECT_FALSE(quit.performAction());
    EXPECT_EQ(quits, 0);
}

TEST(Images, IcnsGivesItsLargestPngEntry) {
    auto image = NSImage::initWithContentsOfFile(kIcon);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), (NSSize{512, 512}));
    ASSERT_GE(image->pngData().size(), 8u);
    EXPECT_EQ(image->pngData()[1], 'P');

    NSImageView view(NSMakeRect(19, 19, 48, 48));
    view.setImage(image);
    EXPECT_EQ(view.drawnImageSize(), (NSSize{48, 48}));
    view.setFrame(NSMakeRect(0, 0, 1000, 600));
    EXPECT_EQ(view.drawnImageSize(), (NSSize{512, 512}));  // never enlarged by default
    view.setImageScaling(NSImageScaleProportionallyUpOrDown);
    EXPECT_EQ(view.drawnImageSize(), (NSSize{600, 600}));
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::string Png(uint32_t width, uint32_t height) {
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<char>((v >> shift) & 255));
    return png + std::string("\x08\x06\0\0\0", 5);
}

std::string Entry(const char* type, const std::string& payload) {
    std::string entry(type, 4);
    uint32_t length = static_cast<uint32_t>(payload.size() + 8);
    for (int shift = 24; shift >= 0; shift -= 8) entry.push_back(static_cast<char>((length >> shift) & 255));
    return entry + payload;
}

std::string Icns(const std::string& entries) { return Entry("icns", entries); }

TEST(Images, DataIsReadAsPngOrIcns) {
    struct Case {
        const char* name;
        std::string data;
        double width;  // 0: no image
    };
    const Case cases[] = {
        {"plain PNG", Png(32, 16), 32},
        {"entries in order of size", Icns(Entry("ic07", Png(128, 128)) + Entry("ic09", Png(512, 512))), 512},
        {"largest first", Icns(Entry("ic09", Png(512, 512)) + Entry("ic07", Png(128, 128))), 512},
        {"non-PNG entries passed over", Icns(Entry("is32", std::string(300, 'x')) + Entry("ic07", Png(128, 128))), 128},
        {"only non-PNG entries", Icns(Entry("is32", std::string(30, 'x'))), 0},
        {"entry longer than the file", Icns(Entry("ic07", Png(128, 128))).substr(0, 20), 0},
        {"empty", "", 0},
        {"text", "not an image", 0},
    };
    for (const auto& c : cases) {
        auto image = NSImage::initWithData(Bytes(c.data));
        if (c.width == 0) {
            EXPECT_EQ(image, nullptr) << c.name;
        } else {
            ASSERT_NE(image, nullptr) << c.name;
            EXPECT_EQ(image->size().width, c.width) << c.name;
        }
    }
    EXPECT_EQ(NSImage::initWithContentsOfFile("/nonexistent/App.icns"), nullptr);
}

}  // namespace
