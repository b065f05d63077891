#pragma once

#include "platform/appkit/GtkViewPeer.h"

namespace Platform::AppKit {

// An image, drawn at the size the view gives.
class GtkImageViewPeer : public GtkViewPeer {
public:
    GtkImageViewPeer();

    void ShowImageView(const ImageViewLook& look) override;
};

}  // namespace Platform::AppKit
