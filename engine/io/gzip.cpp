#include "engine/io/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace engine {
namespace {

constexpr int GzipWindowBits = 15 + 16;       // gzip wrapper
constexpr std::size_t ChunkSize = 64 * 1024;  // also the largest step handed to zlib at once

}  // namespace

std::vector<std::uint8_t> Gzip::Compress(std::span<const std::uint8_t> data) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, GzipWindowBits, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return {};
    std::vector<std::uint8_t> out;
    std::size_t offset = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        std::size_t inChunk = std::min(data.size() - offset, ChunkSize);
        stream.next_in = const_cast<Bytef*>(data.data() + offset);
        stream.avail_in = static_cast<uInt>(inChunk);
        offset += inChunk;
        int flush = offset == data.size() ? Z_FINISH : Z_NO_FLUSH;
        do {  // deflate until it leaves output room: all input taken (or the stream finished)
            std::size_t used = out.size();
            out.resize(used + ChunkSize);
            stream.next_out = out.data() + used;
            stream.avail_out = static_cast<uInt>(ChunkSize);
            status = deflate(&stream, flush);
            out.resize(used + ChunkSize - stream.avail_out);
        } while (status == Z_OK && stream.avail_out == 0);
        if (status == Z_BUF_ERROR) status = Z_OK;  // no progress needed this round
    }
    deflateEnd(&stream);
    if (status != Z_STREAM_END) return {};
    return out;
}

bool Gzip::Decompress(std::span<const std::uint8_t> data, std::size_t maxOutput,
                      std::vector<std::uint8_t>& out) {
    out.clear();
    z_stream stream{};
    if (inflateInit2(&stream, GzipWindowBits) != Z_OK) return false;
    std::size_t offset = 0;
    bool ok = false;
    for (;;) {
        if (stream.avail_in == 0 && offset < data.size()) {
            std::size_t inChunk = std::min(data.size() - offset, ChunkSize);
            stream.next_in = const_cast<Bytef*>(data.data() + offset);
            stream.avail_in = static_cast<uInt>(inChunk);
            offset += inChunk;
        }
        // One byte of room past the limit shows whether the data would go beyond it.
        std::size_t cap = maxOutput == std::numeric_limits<std::size_t>::max() ? maxOutput : maxOutput + 1;
        std::size_t room = std::min(ChunkSize, cap - out.size());
        std::size_t used = out.size();
        out.resize(used + room);
        stream.next_out = out.data() + used;
        stream.avail_out = static_cast<uInt>(room);
        int status = inflate(&stream, Z_NO_FLUSH);
        out.resize(used + room - stream.avail_out);
        if (out.size() > maxOutput) break;
        if (status == Z_STREAM_END) {
            // Another gzip member may follow; anything else after the stream is damage.
            if (stream.avail_in == 0 && offset == data.size()) {
                ok = true;
                break;
            }
            if (inflateReset(&stream) != Z_OK) break;
            continue;
        }
        if (status == Z_BUF_ERROR) {
            // No progress possible: input used up before the stream ended (truncated).
            if (stream.avail_in == 0 && offset == data.size()) break;
            continue;
        }
        if (status != Z_OK) break;
        if (stream.avail_in == 0 && offset == data.size() && stream.avail_out != 0) break;  // truncated
    }
    inflateEnd(&stream);
    if (!ok) {
        out.clear();
        out.shrink_to_fit();
    }
    return ok;
}

}  // namespace engine
