#pragma once

#include "platform/appkit/ViewPeer.h"

typedef struct _GtkWidget GtkWidget;

namespace Platform::AppKit {

class NSView;

// A view in GTK: a GtkFixed of the view's size that holds the view's control (a progress bar,
// label, image or button, or nothing for a plain view) and, above it, the subviews' boxes.
// Frames are turned upside down on the way: GTK's y counts from the top of the parent.
class GtkViewPeer : public ViewPeer {
public:
    explicit GtkViewPeer(NSView& view);
    ~GtkViewPeer() override;

    void PropertiesChanged() override;
    void FrameChanged() override;
    void SubviewAdded(NSView& child) override;
    // The box (GtkFixed) that stands for the view in its parent.
    void* NativeHandle() const override { return box_; }
    // The control inside the box, or nullptr for a plain view.
    GtkWidget* Control() const { return control_; }

private:
    void PlaceChild(NSView& child);
    void PlaceControl();
    void ShowImage();

    NSView& view_;
    GtkWidget* box_ = nullptr;
    GtkWidget* control_ = nullptr;
    unsigned pulseSource_ = 0;
};

}  // namespace Platform::AppKit
