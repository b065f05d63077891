#pragma once

namespace Platform::Runtime {

// Where a Stream::Seek offset counts from.
enum class SeekOrigin { Begin, Current, End };

}  // namespace Platform::Runtime
