/*
 * Prints changed, non-empty text as a console line; clearing the text to empty lets the same text
 * print again later.
 */
#include "platform/appkit/HeadlessTextPeer.h"

#include "platform/appkit/HeadlessConsole.h"

namespace Platform::AppKit {

void HeadlessTextPeer::ShowText(const TextLook& look) {
    if (look.Text != text_ && !look.Text.empty()) console_.Line(look.Text);
    text_ = look.Text;
}

}  // namespace Platform::AppKit
