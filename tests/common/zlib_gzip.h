// gzip bytes made by zlib, the reference encoder, for tests of the readers
// that take gzip data.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

// A gzip member of `in`; header (when given) sets the optional fields.
inline std::string gzipWithZlib(const std::string& in, int level = 6, int strategy = Z_DEFAULT_STRATEGY,
                                gz_header* header = nullptr) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 31, 8, strategy), Z_OK);
    if (header) {
        EXPECT_EQ(deflateSetHeader(&z, header), Z_OK);
    }
    std::string out(deflateBound(&z, uLong(in.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}
