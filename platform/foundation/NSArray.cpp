/*
 * Builds a shared NSArray that takes over the given elements by move.
 */
#include "platform/foundation/NSArray.h"

namespace Platform::Foundation {

std::shared_ptr<NSArray> NSArray::arrayWithObjects(std::vector<Element> elements) {
    return std::make_shared<NSArray>(std::move(elements));
}

}  // namespace Platform::Foundation
