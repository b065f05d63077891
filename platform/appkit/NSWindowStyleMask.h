/*
 * Bit flags for a window's style. Borderless is zero, meaning that no other flag is set; the other
 * flags combine with bitwise or.
 */
#pragma once

namespace Platform::AppKit {

using NSWindowStyleMask = unsigned long;
inline constexpr NSWindowStyleMask NSWindowStyleMaskBorderless = 0;
inline constexpr NSWindowStyleMask NSWindowStyleMaskTitled = 1UL << 0;
inline constexpr NSWindowStyleMask NSWindowStyleMaskClosable = 1UL << 1;
inline constexpr NSWindowStyleMask NSWindowStyleMaskMiniaturizable = 1UL << 2;
inline constexpr NSWindowStyleMask NSWindowStyleMaskResizable = 1UL << 3;

}  // namespace Platform::AppKit
