// GIF block walk, LZW decoding and frame composition.
//
// LZW: codes start at the minimum code size + 1 bits and grow when the next
// free code reaches 2^size, never past 12 bits; once 4096 entries exist no
// more are added and 12-bit codes go on until a clear or end code (the
// "deferred clear" some encoders use). Each table entry keeps its length and
// first byte, so a code's string is written back to front directly into the
// output without a stack. A frame stops when its pixels are complete, at the
// end code, or when the data runs out.
#include "render/gif_decoder.h"

#include <algorithm>
#include <cstring>

namespace {

inline int u16le(const uint8_t* p) { return int(p[0]) | int(p[1]) << 8; }

// Expands n RGB triples into 0xFFRRGGBB words. The rest of the 256 entries become opaque black, so
// a byte-sized pixel index always lands on a set colour even when the file's table is shorter.
void readTable(const uint8_t* p, int n, uint32_t* out) {
    for (int i = 0; i < n; ++i, p += 3) out[i] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    for (int i = n; i < 256; ++i) out[i] = 0xFF000000u;
}

const uint32_t kWhite = 0xFFFFFFFFu;

}  // namespace

// Keeps the pointer and makes no copy, so the caller's buffer must outlive the decoder's use of
// it. data_ is set only once the header and global table have passed, so after a failed open the
// other methods see null and refuse.
bool MGifDecoder::open(const uint8_t* data, size_t size) {
    data_ = nullptr;
    if (!data || size < 14) return false;
    if (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0) return false;
    screenW_ = u16le(data + 6);
    screenH_ = u16le(data + 8);
    uint8_t packed = data[10];
    globalSize_ = 0;
    // The 6-byte signature and the 7-byte screen descriptor end here; the global colour table, if
    // present, comes next.
    size_t p = 13;
    if (packed & 0x80) {
        // The low three bits give the size as a power of two: 0 means 2 colours, 7 means 256.
        globalSize_ = 2 << (packed & 7);
        if (p + size_t(globalSize_) * 3 > size) return false;
        readTable(data + p, globalSize_, global_);
        p += size_t(globalSize_) * 3;
    } else {
        // Reads nothing and fills the table with black. globalSize_ stays 0, so a frame without a
        // local table has no valid transparent index either.
        readTable(nullptr, 0, global_);
    }
    data_ = data;
    size_ = size;
    firstBlock_ = pos_ = p;
    frameNumber_ = 0;
    framesSinceRewind_ = false;
    frameCount_ = -1;
    return true;
}

// Goes back to the first block and drops any pending graphic control values, which would otherwise
// apply to the next pass's first frame. A frameNumber_ of -1 marks a failed stream and is kept;
// here only open() clears it.
void MGifDecoder::rewind() {
    pos_ = firstBlock_;
    if (frameNumber_ >= 0) frameNumber_ = 0;
    framesSinceRewind_ = false;
    gceDisposal_ = 0;
    gceTransparent_ = -1;
    gceDelay_ = 0;
}

// Moves p from a length byte to just past the zero byte that ends the chain. On false, p is left
// somewhere inside the chain and must not be used as a block position.
bool MGifDecoder::skipSubBlocks(size_t& p) const {
    while (p < size_) {
        size_t n = data_[p];
        ++p;
        if (n == 0) return true;
        // Compared by subtraction, with p never above size_ here, so the sum cannot wrap.
        if (n > size_ - p) return false;
        p += n;
    }
    return false;
}

// Walks the blocks without decompressing anything and caches the result, zero included. On the way
// it collects the right and bottom extent of the frames, which start() uses when the screen size
// is unusable. A frame whose data chain is cut off is not counted, though its extent is.
int MGifDecoder::countFrames() {
    if (!data_) return 0;
    if (frameCount_ >= 0) return frameCount_;
    int n = 0;
    int64_t uw = 0, uh = 0;
    size_t p = firstBlock_;
    while (p < size_) {
        uint8_t b = data_[p];
        if (b == ',') {
            if (p + 10 > size_) break;
            const uint8_t* d = data_ + p;
            uw = std::max<int64_t>(uw, int64_t(u16le(d + 1)) + u16le(d + 5));
            uh = std::max<int64_t>(uh, int64_t(u16le(d + 3)) + u16le(d + 7));
            uint8_t packed = d[9];
            p += 10;
            // This may step past the end of the data; the check that follows catches it before the
            // next read.
            if (packed & 0x80) p += size_t(3) * size_t(2 << (packed & 7));
            if (p >= size_) break;
            ++p;  // minimum code size
            if (!skipSubBlocks(p)) break;
            ++n;
        } else if (b == '!') {
            if (p + 2 > size_) break;
            uint8_t label = data_[p + 1];
            if (label != 0xF9 && label != 0xFF && label != 0xFE && label != 0x01) break;
            p += 2;
            if (!skipSubBlocks(p)) break;
        } else {
            break;
        }
    }
    frameCount_ = n;
    unionW_ = int(std::min<int64_t>(uw, 65535 * 2));
    unionH_ = int(std::min<int64_t>(uh, 65535 * 2));
    return n;
}

// Reads on from pos_ to the next image. End means the pass is over and the position is already
// back at the first block, so the next call starts the next pass. Failed also sets frameNumber_ to
// -1, which makes later calls fail at once.
int MGifDecoder::parseBlocks(Frame& f) {
    if (!data_ || frameNumber_ < 0) return Failed;
    while (true) {
        if (pos_ >= size_) break;
        uint8_t b = data_[pos_];
        if (b == ',') {
            // Decoding works on a copy, so pos_ moves only when the whole frame was read.
            size_t p = pos_;
            int r = decodeFrame(p, f);
            if (r != GotFrame) {
                frameNumber_ = -1;
                return Failed;
            }
            pos_ = p;
            ++frameNumber_;
            framesSinceRewind_ = true;
            // A graphic control block applies to one image only, so its values are reset once that
            // image has taken them.
            gceDisposal_ = 0;
            gceTransparent_ = -1;
            gceDelay_ = 0;
            return GotFrame;
        }
        if (b != '!' || pos_ + 2 > size_) break;
        uint8_t label = data_[pos_ + 1];
        size_t p = pos_ + 2;
        if (label == 0xF9) {
            // Block size, packed, delay (2), transparent index, terminator.
            if (p + 5 > size_) {
                frameNumber_ = -1;
                return Failed;
            }
            // Fields are read by offset and p stays on the length byte, because skipSubBlocks
            // below walks this same block. A packed byte of 0x09 gives disposal 2 with
            // transparency on.
            if (data_[p] >= 4) {
                uint8_t packed = data_[p + 1];
                gceDisposal_ = (packed >> 2) & 7;
                gceDelay_ = u16le(data_ + p + 2);
                gceTransparent_ = (packed & 1) ? data_[p + 4] : -1;
            }
        } else if (label != 0xFF && label != 0xFE && label != 0x01) {
            break;
        }
        if (!skipSubBlocks(p)) {
            frameNumber_ = -1;
            return Failed;
        }
        pos_ = p;
    }
    // The trailer, a zero byte, anything unknown, or the end of the data:
    // the animation loops, unless this pass found no frame at all.
    if (!framesSinceRewind_) {
        frameNumber_ = -1;
        return Failed;
    }
    rewind();
    return End;
}

// Decodes the image at p into f and moves p past it. Damaged structure fails, but compressed data
// that ends early or holds a bad code still gives a frame, with the unreached pixels left at index
// 0.
int MGifDecoder::decodeFrame(size_t& p, Frame& f) {
    if (p + 10 > size_) return Failed;
    const uint8_t* d = data_ + p;
    f.left = u16le(d + 1);
    f.top = u16le(d + 3);
    f.width = u16le(d + 5);
    f.height = u16le(d + 7);
    uint8_t packed = d[9];
    p += 10;
    if (f.width < 1 || f.height < 1) return Failed;
    // Width rounded up to a multiple of 4, so 5 counts as 8. It serves only the size limit; the
    // pixels are stored without padding.
    int64_t stride = ((int64_t(f.width) - 1) | 3) + 1;
    if (stride * f.height > maxFramePixels_) return Failed;
    f.interlaced = (packed & 0x40) != 0;
    if (packed & 0x80) {
        int n = 2 << (packed & 7);
        if (p + size_t(n) * 3 > size_) return Failed;
        readTable(data_ + p, n, f.palette);
        f.tableSize = n;
        p += size_t(n) * 3;
    } else {
        std::memcpy(f.palette, global_, sizeof global_);
        f.tableSize = globalSize_;
    }
    f.disposal = gceDisposal_;
    f.delay = gceDelay_;
    // An index outside the colour table in use turns transparency off.
    f.transparentIndex = gceTransparent_ >= 0 && gceTransparent_ < f.tableSize ? gceTransparent_ : -1;

    if (p >= size_) return Failed;
    int m = data_[p++];
    if (m < 1 || m > 8) return Failed;
    // Join the sub-blocks; a chain that passes the end of the data fails.
    lzw_.clear();
    while (true) {
        if (p >= size_) return Failed;
        size_t n = data_[p++];
        if (n == 0) break;
        if (n > size_ - p) return Failed;
        // Codes can straddle sub-block borders, so the bit reader needs one continuous run of
        // bytes.
        lzw_.insert(lzw_.end(), data_ + p, data_ + p + n);
        p += n;
    }

    const int64_t total = int64_t(f.width) * f.height;
    // Interlaced rows are decoded in file order into linear_ and put in their places at the end.
    std::vector<uint8_t>& out = f.interlaced ? linear_ : f.pixels;
    out.assign(size_t(total), 0);

    // Entry i stands for the string of entry prefix[i] followed by suffix[i]. Only literals and
    // entries from clear + 2 up to next are filled in; the slots of the clear and end codes are
    // never read.
    uint16_t prefix[4096];
    uint8_t suffix[4096], first[4096];
    uint16_t len[4096];
    const int clear = 1 << m, end = clear + 1;
    for (int i = 0; i < clear; ++i) {
        prefix[i] = 0;
        suffix[i] = uint8_t(i);
        first[i] = uint8_t(i);
        len[i] = 1;
    }
    int next = clear + 2, codeSize = m + 1, prev = -1;
    uint64_t buf = 0;
    int bits = 0;
    size_t ip = 0, in = lzw_.size();
    const uint8_t* src = lzw_.data();
    int64_t op = 0;
    uint8_t* o = out.data();
    while (op < total) {
        // Bits enter above those already held, lowest first; with at most 56 held, another byte
        // still fits in the 64.
        while (bits <= 56 && ip < in) {
            buf |= uint64_t(src[ip++]) << bits;
            bits += 8;
        }
        if (bits < codeSize) break;
        int code = int(buf & ((1u << codeSize) - 1));
        buf >>= codeSize;
        bits -= codeSize;
        if (code == clear) {
            next = clear + 2;
            codeSize = m + 1;
            prev = -1;
            continue;
        }
        if (code == end) break;
        if (prev < 0) {
            // The first code after a clear must be a literal.
            if (code >= clear) break;
            o[op++] = uint8_t(code);
            prev = code;
            continue;
        }
        // A code equal to next names the entry this very step creates: the previous string plus
        // its own first byte. With m = 2, the codes 4 (clear), 1, 6 make entry 6 = "1 1" and
        // output three 1s.
        if (code > next || (code == next && next >= 4096)) break;
        if (next < 4096) {
            int firstOf = code == next ? first[prev] : first[code];
            prefix[next] = uint16_t(prev);
            suffix[next] = uint8_t(firstOf);
            first[next] = first[prev];
            len[next] = uint16_t(len[prev] + 1);
            ++next;
            // With m = 2, codes start at 3 bits and next at 6; adding entries 6 and 7 brings next
            // to 8, and the following code is read with 4 bits.
            if (next == (1 << codeSize) && codeSize < 12) ++codeSize;
        }
        int64_t L = len[code];
        int64_t i = op + L - 1;
        int c = code;
        // Drops the tail of a string that would pass the last pixel. With total 10, op 8 and
        // length 4, i starts at 11 and two bytes are skipped before writing begins at 9.
        while (i >= total) {
            c = prefix[c];
            --i;
        }
        while (i > op) {
            o[i] = suffix[c];
            c = prefix[c];
            --i;
        }
        o[op] = suffix[c];
        op += L;
        prev = code;
    }

    // k counts stored rows while y takes the display rows of the four passes. For height 10 the
    // stored order is 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    if (f.interlaced) {
        f.pixels.resize(size_t(total));
        static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        int k = 0;
        for (int pass = 0; pass < 4; ++pass)
            for (int y = start[pass]; y < f.height; y += step[pass], ++k)
                std::memcpy(f.pixels.data() + size_t(y) * size_t(f.width), linear_.data() + size_t(k) * size_t(f.width),
                            size_t(f.width));
    }
    return GotFrame;
}

void MGifDecoder::clearArea(int l, int t, int w, int h) {
    if (!comp_) return;
    uint32_t fill = singleTransparent_ ? 0u : kWhite;
    int x0 = std::max(0, l), y0 = std::max(0, t);
    int x1 = int(std::min<int64_t>(comp_->width(), int64_t(l) + w));
    int y1 = int(std::min<int64_t>(comp_->height(), int64_t(t) + h));
    // The inner max makes the range empty when the area lies beyond the right edge.
    for (int y = y0; y < y1; ++y) std::fill(comp_->row(y) + x0, comp_->row(y) + std::max(x0, x1), fill);
}

// Creates the canvas and composes the first frame; it needs a successful open() and must come
// before advance().
bool MGifDecoder::start() {
    if (!data_) return false;
    int n = countFrames();
    if (n < 1) {
        frameNumber_ = -1;
        return false;
    }
    int64_t w = screenW_, h = screenH_;
    if (w < 1 || h < 1 || w * h > maxScreenPixels_) {
        w = unionW_;
        h = unionH_;
        if (w < 1 || h < 1 || w * h > maxScreenPixels_) {
            frameNumber_ = -1;
            return false;
        }
    }
    comp_ = platform::Surface::create(int(w), int(h));
    if (!comp_) {
        frameNumber_ = -1;
        return false;
    }
    rewind();
    if (frameNumber_ < 0) return false;
    // Only a single-frame image is drawn transparent; its canvas starts empty.
    singleTransparent_ = false;
    prevDisposal_ = 0;
    prevW_ = prevH_ = 0;
    saved_.reset();
    stopped_ = false;
    comp_->fill(kWhite);
    // The canvas background must be chosen before anything is drawn, so the only frame is decoded
    // once just to learn whether it has a transparent index. The position is then put back and
    // advance() decodes it again.
    if (n == 1) {
        size_t keep = pos_;
        int fn = frameNumber_;
        Frame probe;
        if (parseBlocks(probe) == GotFrame && probe.transparentIndex >= 0) singleTransparent_ = true;
        pos_ = keep;
        frameNumber_ = fn;
        framesSinceRewind_ = false;
        if (singleTransparent_) {
            comp_->fill(0);
            comp_->hasAlpha = true;
        }
    }
    return advance() || frameNumber_ > 0;
}

// The order matters: undo the previous frame, decode the next, save the canvas if this frame will
// need restoring, then draw. False means no new frame was drawn.
bool MGifDecoder::advance() {
    if (!comp_ || frameNumber_ < 0 || stopped_) return false;
    if (frameNumber_ > 0 && frameCount_ == 1) return false;  // a still picture
    // The previous frame's disposal.
    switch (prevDisposal_) {
    case 0:
    case 1: break;
    case 2: clearArea(prevL_, prevT_, prevW_, prevH_); break;
    case 3:
        if (saved_) std::memcpy(comp_->pixels(), saved_->pixels(), size_t(comp_->width()) * comp_->height() * 4);
        break;
    // Disposal values 4 to 7 stop the animation until start() is called again.
    default: stopped_ = true; return false;
    }
    int r = parseBlocks(frame_);
    if (r == End) {
        // Loop: the next pass starts on a fresh canvas.
        comp_->fill(singleTransparent_ ? 0u : kWhite);
        r = parseBlocks(frame_);
    }
    if (r != GotFrame) {
        delay_ = 1;
        return false;
    }
    const Frame& f = frame_;
    if (f.disposal == 3) {
        // The copy can be reused between frames because start() drops it whenever it makes a new
        // canvas, so the sizes match. Copying in one block relies on rows without padding.
        if (!saved_) saved_ = std::make_shared<platform::Surface>(comp_->width(), comp_->height());
        std::memcpy(saved_->pixels(), comp_->pixels(), size_t(comp_->width()) * comp_->height() * 4);
    }
    int x0 = std::max(0, f.left), y0 = std::max(0, f.top);
    int x1 = std::min(comp_->width(), f.left + f.width), y1 = std::min(comp_->height(), f.top + f.height);
    for (int y = y0; y < y1; ++y) {
        const uint8_t* s = f.pixels.data() + size_t(y - f.top) * size_t(f.width) + (x0 - f.left);
        uint32_t* d = comp_->row(y) + x0;
        if (f.transparentIndex < 0) {
            for (int x = x0; x < x1; ++x) *d++ = f.palette[*s++];
        } else {
            for (int x = x0; x < x1; ++x, ++s, ++d)
                if (*s != f.transparentIndex) *d = f.palette[*s];
        }
    }
    // Disposal is carried out when the next frame is due, so the frame's area is remembered until
    // then.
    prevDisposal_ = f.disposal;
    prevL_ = f.left;
    prevT_ = f.top;
    prevW_ = f.width;
    prevH_ = f.height;
    delay_ = frameCount_ > 1 ? f.delay : 1;
    return true;
}

// Frees the canvas and the saved copy but keeps the opened data and the frame count. advance()
// then returns false until start() builds a new canvas.
void MGifDecoder::releaseComposition() {
    comp_.reset();
    saved_.reset();
    if (data_ && frameNumber_ >= 0) rewind();
}
