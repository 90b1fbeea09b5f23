/*
 * Turns a byte span into one gzip stream and back with zlib. Encode works in a single deflate call
 * on a buffer sized up front, while Decode drains inflate through a stack chunk and stops once the
 * output limit would be passed. Both hand back an empty vector on failure, and no state is shared
 * between calls.
 */
#include "online/online_compression.h"

#include <zlib.h>

#include <algorithm>

namespace KagiroRacing {

namespace {
// zlib takes 15 as its largest window, 32 KiB, and the added 16 selects gzip framing instead of
// zlib's own.
constexpr int GzipWindowBits = 15 + 16;
}

std::vector<std::uint8_t> OnlineCompression::Encode(std::span<const std::uint8_t> bytes) {
    z_stream stream{};
    if (deflateInit2(&stream, 1, Z_DEFLATED, GzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32);
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) return {};
    return out;
}

bool OnlineCompression::Decode(std::span<const std::uint8_t> buffer, std::vector<std::uint8_t>& out,
                               std::string& error) {
    out.clear();
    z_stream stream{};
    if (inflateInit2(&stream, GzipWindowBits) != Z_OK) {
        error = "gzip reader unavailable";
        return false;
    }
    stream.next_in = const_cast<Bytef*>(buffer.data());
    stream.avail_in = static_cast<uInt>(buffer.size());
    std::uint8_t chunk[ReadChunk];
    bool ended = false;
    for (;;) {
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        const int status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t got = sizeof chunk - stream.avail_out;
        // Tested before the append, so out never grows past the limit; exactly 65,536 bytes still
        // pass.
        if (out.size() + got > MaxOutput) {
            error = "Oversized network state";
            break;
        }
        out.insert(out.end(), chunk, chunk + got);
        if (status == Z_STREAM_END) {
            ended = true;
            break;
        }
        // A cut-off stream uses up its input without reaching the end marker; this check ends the
        // loop for it.
        if (status != Z_OK || (got == 0 && stream.avail_in == 0)) {
            error = "invalid gzip data";
            break;
        }
    }
    inflateEnd(&stream);
    if (!ended) out.clear();
    return ended;
}

}  // namespace KagiroRacing
