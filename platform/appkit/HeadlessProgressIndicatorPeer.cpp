/*
 * Prints a determinate indicator's whole percent when it changes, or when it is first shown above
 * zero; indeterminate or spinning looks only mark it as shown.
 */
#include "platform/appkit/HeadlessProgressIndicatorPeer.h"

#include "platform/appkit/HeadlessConsole.h"

#include <cmath>

namespace Platform::AppKit {

void HeadlessProgressIndicatorPeer::ShowProgressIndicator(const ProgressIndicatorLook& look) {
    bool initial = !shown_;
    shown_ = true;
    if (look.Indeterminate || look.Spinning) return;
    // The epsilon keeps 0.29, whose product comes out just under 29, from printing 28.
    int percent = static_cast<int>(std::floor(look.Fraction * 100 + 1e-9));
    if (percent != percent_ || (initial && percent > 0)) console_.Progress(percent);
    percent_ = percent;
}

}  // namespace Platform::AppKit
