// A small GIF writer for tests: any frame layout, palettes, transparency,
// disposal, interlace, an LZW stream that defers its clear code, and odd
// headers, so the decoder can be fed files no ordinary tool writes.
#pragma once

#include <cstdint>
#include <algorithm>
#include <map>
#include <vector>

namespace giftest {

// pixels must hold width x height entries, as interlacing copies whole rows out of it. disposal,
// delay and transparent are written only when control is set.
struct FrameSpec {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> pixels;       // width x height indexes, top-down
    std::vector<uint32_t> localTable;  // 0xRRGGBB; empty = use the global one
    bool interlaced = false;
    bool control = false;  // write a graphic control extension
    int disposal = 0;
    int delay = 0;
    int transparent = -1;
    int minCodeSize = 0;  // 0 = from the table size
};

struct Picture {
    int screenW = 0, screenH = 0;
    std::vector<uint32_t> globalTable;
    std::vector<FrameSpec> frames;
    bool deferredClear = false;  // keep 12-bit codes when the table is full
    bool comment = false;        // a comment and an application extension first
    bool trailer = true;
};

// Smallest b of at least 1 with 2^b >= n: 2 gives 1, 3 gives 2, 200 gives 8. Headers store b - 1
// in three bits, so a table may have at most 256 colours.
inline int tableBits(size_t n) {
    int b = 1;
    while ((size_t(1) << b) < n) ++b;
    return b;
}

// Packs codes low bit first into length-prefixed blocks. It appends to the caller's vector, which
// must outlive it, and the tail is written only by finish().
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    void put(int code, int size) {
        // At most 7 bits wait here, so a 12-bit code fits easily. The 3-bit codes 4, 1, 1 make 4 +
        // 8 + 64 = 0x4C, with one bit left over.
        acc_ |= uint32_t(code) << bits_;
        bits_ += size;
        while (bits_ >= 8) {
            byte(uint8_t(acc_));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    void finish() {
        if (bits_ > 0) byte(uint8_t(acc_));
        flushBlock();
        // A zero length ends the chain of blocks.
        out_.push_back(0);
    }

private:
    void byte(uint8_t b) {
        block_.push_back(b);
        // A block's length is a single byte, so 255 is the most it can hold.
        if (block_.size() == 255) flushBlock();
    }
    void flushBlock() {
        // An empty block would be written as length 0 and read as the end of the data.
        if (block_.empty()) return;
        out_.push_back(uint8_t(block_.size()));
        out_.insert(out_.end(), block_.begin(), block_.end());
        block_.clear();
    }
    std::vector<uint8_t>& out_;
    std::vector<uint8_t> block_;
    uint32_t acc_ = 0;
    int bits_ = 0;
};

// LZW with the decoder's own code-size rule mirrored, so both sides agree.
inline void encodeLzw(std::vector<uint8_t>& out, const std::vector<uint8_t>& px, int m, bool deferredClear) {
    out.push_back(uint8_t(m));
    BitWriter bw(out);
    const int clear = 1 << m, end = clear + 1;
    std::map<std::pair<int, int>, int> dict;
    // enext is the next code the encoder assigns, dnext the next one the decoder will. The decoder
    // runs one entry behind, so the code size must follow dnext.
    int enext = clear + 2, dnext = clear + 2, size = m + 1;
    bool firstAfterClear = true;
    auto emit = [&](int code) {
        bw.put(code, size);
        // The first code after a clear adds no entry in the decoder, as it has no previous string
        // to extend.
        if (firstAfterClear) {
            firstAfterClear = false;
            return;
        }
        if (dnext < 4096) {
            ++dnext;
            // With m = 2 both counters start at 6; the third code brings dnext to 8, so the fourth
            // is written with 4 bits. The size stops at 12.
            if (dnext == (1 << size) && size < 12) ++size;
        }
    };
    auto reset = [&] {
        // The clear code goes out at the old size; the smaller size applies only after it.
        bw.put(clear, size);
        dict.clear();
        enext = dnext = clear + 2;
        size = m + 1;
        firstAfterClear = true;
    };
    reset();
    if (px.empty()) {
        bw.put(end, size);
        bw.finish();
        return;
    }
    // The mask keeps a pixel from passing for the clear or end code: with m = 2, pixel 5 becomes
    // 1.
    int cur = px[0] & (clear - 1);
    for (size_t i = 1; i < px.size(); ++i) {
        int c = px[i] & (clear - 1);
        auto it = dict.find({cur, c});
        if (it != dict.end()) {
            cur = it->second;
            continue;
        }
        emit(cur);
        if (enext < 4096) {
            // With the table full and deferredClear set, nothing is added and the existing strings
            // stay in use at 12 bits.
            dict[{cur, c}] = enext++;
        } else if (!deferredClear) {
            reset();
        }
        cur = c;
    }
    emit(cur);
    bw.put(end, size);
    bw.finish();
}

inline void putTable(std::vector<uint8_t>& out, const std::vector<uint32_t>& t) {
    // The format only has power-of-two tables, so 3 colours are padded with black to 4 entries, 12
    // bytes.
    size_t n = size_t(1) << tableBits(t.size());
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = i < t.size() ? t[i] : 0;
        out.push_back(uint8_t(c >> 16));
        out.push_back(uint8_t(c >> 8));
        out.push_back(uint8_t(c));
    }
}

// Low byte first: 300 is written as 2C 01.
inline void put16(std::vector<uint8_t>& out, int v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline std::vector<uint8_t> write(const Picture& s) {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    put16(out, s.screenW);
    put16(out, s.screenH);
    if (s.globalTable.empty()) {
        out.push_back(0);
    } else {
        // The low three bits hold the table bits less one, so 4 colours give 0xF1.
        out.push_back(uint8_t(0x80 | 0x70 | (tableBits(s.globalTable.size()) - 1)));
    }
    out.push_back(0);  // background
    out.push_back(0);  // aspect
    if (!s.globalTable.empty()) putTable(out, s.globalTable);
    if (s.comment) {
        const char* app = "\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00";
        // The lengths are explicit because the data contains zero bytes.
        out.insert(out.end(), app, app + 19);
        const char* com = "\x21\xFE\x05hello\x00";
        out.insert(out.end(), com, com + 9);
    }
    for (const FrameSpec& f : s.frames) {
        if (f.control) {
            out.insert(out.end(), {0x21, 0xF9, 0x04});
            // Disposal sits above the transparency flag: disposal 2 with a transparent index gives
            // 0x09.
            out.push_back(uint8_t((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0)));
            put16(out, f.delay);
            out.push_back(uint8_t(f.transparent >= 0 ? f.transparent : 0));
            out.push_back(0);
        }
        out.push_back(',');
        put16(out, f.left);
        put16(out, f.top);
        put16(out, f.width);
        put16(out, f.height);
        uint8_t packed = f.interlaced ? 0x40 : 0;
        if (!f.localTable.empty()) packed |= uint8_t(0x80 | (tableBits(f.localTable.size()) - 1));
        out.push_back(packed);
        if (!f.localTable.empty()) putTable(out, f.localTable);
        const auto& table = f.localTable.empty() ? s.globalTable : f.localTable;
        // GIF needs a code size of at least 2, even for a two-colour table.
        int m = f.minCodeSize ? f.minCodeSize : std::max(2, tableBits(table.size()));
        std::vector<uint8_t> rows = f.pixels;
        if (f.interlaced) {
            rows.clear();
            // Rows are stored in four passes; a height of 10 gives 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
            static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int p = 0; p < 4; ++p)
                for (int y = start[p]; y < f.height; y += step[p])
                    rows.insert(rows.end(), f.pixels.begin() + y * f.width, f.pixels.begin() + (y + 1) * f.width);
        }
        // encodeLzw writes the code size first, so this is the byte to overwrite when m is above
        // 8; the codes themselves are then made with 8.
        size_t at = out.size();
        encodeLzw(out, rows, std::min(m, 8), s.deferredClear);
        if (m > 8) out[at] = uint8_t(m);  // an invalid size, for the decoder's checks
    }
    if (s.trailer) out.push_back(';');
    return out;
}

}  // namespace giftest
