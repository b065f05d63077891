#pragma once

#include "platform/foundation/NSObject.h"

#include <functional>

namespace Platform::AppKit {

// What a control or menu item does when it is used: the target-action pair of AppKit as one
// callback. The sender is the control or menu item.
using NSActionHandler = std::function<void(Foundation::NSObject* sender)>;

}  // namespace Platform::AppKit
