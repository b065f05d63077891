/*
 * Compresses a whole string into one gzip member in a single deflate call, returning an empty
 * string on any zlib failure.
 */
#include "platform/sentry/Gzip.h"

#include <zlib.h>

namespace Platform::Sentry {

std::string Gzip::Compress(const std::string& data) {
    z_stream stream{};
    // 15 window bits plus 16 asks zlib for a gzip header and trailer.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    // Sized by deflateBound so the one Z_FINISH call has room for all of it; the string is then
    // cut to the bytes actually written.
    std::string output(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    int result = deflate(&stream, Z_FINISH);
    output.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END ? output : std::string{};
}

}  // namespace Platform::Sentry
