#pragma once

#include "platform/appkit/ViewPeer.h"

typedef struct _GtkWidget GtkWidget;

namespace Platform::AppKit {

// A view in GTK: a GtkFixed of the view's size that holds the control of the view's kind (a
// progress bar, label, image or button, made by the peer of that kind; nothing for a plain
// view) and, above it, the subviews' boxes. Frames are turned upside down on the way: GTK's y
// counts from the top of the parent.
class GtkViewPeer : public ViewPeer {
public:
    // control: a floating widget, taken over by the box; nullptr for a plain view.
    explicit GtkViewPeer(GtkWidget* control = nullptr);
    ~GtkViewPeer() override;
    GtkViewPeer(const GtkViewPeer&) = delete;
    GtkViewPeer& operator=(const GtkViewPeer&) = delete;

    void FrameChanged(Foundation::NSRect frame) override;
    void SubviewAdded(ViewPeer& child, Foundation::NSRect childFrame) override;
    void PlaceSubview(ViewPeer& child, Foundation::NSRect childFrame) override;
    // The box (GtkFixed) that stands for the view in its parent.
    void* NativeHandle() const override { return box_; }
    // The control inside the box, or nullptr for a plain view.
    GtkWidget* Control() const { return control_; }

protected:
    // Gives the control the frame's size; a kind may place it otherwise.
    virtual void PlaceControl();
    GtkWidget* Box() const { return box_; }
    Foundation::NSRect Frame() const { return frame_; }

    static int Pixels(double points);

private:
    GtkWidget* box_ = nullptr;
    GtkWidget* control_ = nullptr;
    Foundation::NSRect frame_;
};

}  // namespace Platform::AppKit
