/*
 * Decodes gzip data on demand, or passes a stream through unchanged. The decoder's read drives a
 * state machine from member header through blocks to trailer, and perhaps on to another member.
 * Compressed bytes travel through in_ and the bit buffer; decoded ones land in win_, which serves
 * both as history for matches and as the queue of bytes not yet delivered. A fast loop and a
 * careful one take turns on the same positions and tables. MGzipStream owns the inner stream,
 * which has to be in place before decoding is enabled.
 */
#include "support/gzip_stream.h"

#include <bit>
#include <cstring>

namespace {

constexpr int kWindow = 32768;
// Decoding starts no symbol at or beyond two windows, but the last one may add a match of 258
// bytes, and the 8-byte copy steps may write up to 7 more.
constexpr int kWinCapacity = 2 * kWindow + 258 + 16;
constexpr int kInPiece = 512;
constexpr int kInCapacity = kInPiece + 32;

// Codes up to the root length resolve with one lookup, longer ones with a second in a sub-table. A
// larger root means fewer second lookups but more entries to fill for every dynamic block.
constexpr int kLitRoot = 10;
constexpr int kDistRoot = 8;
constexpr int kLenRoot = 7;
// Room for a root table plus one sub-table per long code (each at most
// 2^(15 - root) entries); generous but fixed, so no input can grow it.
constexpr int kLitTableSize = (1 << kLitRoot) + 288 * (1 << (15 - kLitRoot));
constexpr int kDistTableSize = (1 << kDistRoot) + 32 * (1 << (15 - kDistRoot));

// Table entry operations.
constexpr uint8_t kOpLiteral = 0;
// The ranges do not overlap, so one byte holds both kind and count: 16 to 31 is a base with 0 to
// 15 extra bits, and 64 up to 95 is a link. The decoding loops rely on this when they test for
// kOpBase and compare with kOpEnd.
constexpr uint8_t kOpBase = 16;  // + extra bits: a length or distance base
constexpr uint8_t kOpEnd = 32;
constexpr uint8_t kOpLink = 64;  // + sub-table bits
constexpr uint8_t kOpInvalid = 96;

// A length is its base plus the value of the extra bits: symbol 266 has index 9, base 13 and one
// extra bit, so it means 13 or 14. Distances work the same way without the 257 offset.
const uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Lengths arrive in this order so that a block can leave out the rarely used ones at the end;
// those not sent stay 0.
const uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

enum class Kind { CodeLengths, Literals, Distances };

// Starts out as invalid, so symbols that can have a code but no meaning, literal 286 and 287 and
// distance 30 and 31, decode to kOpInvalid and are refused by the loops.
MGzipDecoder::Code entryFor(Kind kind, int sym, int bits) {
    MGzipDecoder::Code c{0, uint8_t(bits), kOpInvalid};
    if (kind == Kind::CodeLengths) {
        c.op = kOpLiteral;
        c.val = uint16_t(sym);
    } else if (kind == Kind::Literals) {
        if (sym < 256) {
            c.op = kOpLiteral;
            c.val = uint16_t(sym);
        } else if (sym == 256) {
            c.op = kOpEnd;
        } else if (sym - 257 < 29) {
            c.op = uint8_t(kOpBase + kLenExtra[sym - 257]);
            c.val = kLenBase[sym - 257];
        }
    } else if (sym < 30) {
        c.op = uint8_t(kOpBase + kDistExtra[sym]);
        c.val = kDistBase[sym];
    }
    return c;
}

// Builds a lookup table from code lengths (canonical Huffman, RFC 1951
// 3.2.2). Codes are stored bit-reversed since the stream is read least
// significant bit first. Rejects over-subscribed sets and incomplete ones,
// except that a literal or distance set may hold no code or one 1-bit code.
bool buildTable(Kind kind, const uint8_t* lengths, int n, int root, MGzipDecoder::Code* table, int capacity) {
    int count[16] = {};
    for (int i = 0; i < n; ++i) count[lengths[i]]++;
    count[0] = 0;
    int left = 1, total = 0;
    for (int len = 1; len <= 15; ++len) {
        // Counts the codes still free at this length. Lengths 1, 2, 2 give 2 - 1 = 1, then 2 - 2 =
        // 0: a complete set. Below zero there are more codes than bit patterns.
        left = left * 2 - count[len];
        if (left < 0) return false;  // over-subscribed
        total += count[len];
    }
    if (left > 0) {
        bool allowed = kind != Kind::CodeLengths && (total == 0 || (total == 1 && count[1] == 1));
        if (!allowed) return false;
    }
    const int rootSize = 1 << root;
    // Slots that no code fills stay invalid. Their length of 1 lets the decoder accept the entry
    // and report corrupt data instead of asking for more bits.
    for (int i = 0; i < rootSize; ++i) table[i] = {0, 1, kOpInvalid};

    int next[16];
    int code = 0;
    for (int len = 1; len <= 15; ++len) {
        // First code of each length. For lengths 1, 2, 2 these are 0 and binary 10, so the symbols
        // get 0, 10 and 11.
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    // Sub-table size for every root prefix that long codes share.
    uint8_t subBits[1 << kLitRoot] = {};
    uint32_t rev[288];
    for (int s = 0; s < n; ++s) {
        int len = lengths[s];
        if (!len) continue;
        uint32_t c = uint32_t(next[len]++), r = 0;
        for (int b = 0; b < len; ++b) r |= ((c >> b) & 1u) << (len - 1 - b);
        rev[s] = r;
        if (len > root) {
            int idx = int(r & uint32_t(rootSize - 1));
            // All long codes with the same first root bits share one sub-table, so the longest of
            // them sets its size.
            if (len - root > subBits[idx]) subBits[idx] = uint8_t(len - root);
        }
    }
    int used = rootSize;
    for (int idx = 0; idx < rootSize; ++idx) {
        if (!subBits[idx]) continue;
        int size = 1 << subBits[idx];
        // Checked before the link and the sub-table are written, so the table is never filled past
        // its capacity.
        if (used + size > capacity) return false;
        table[idx] = {uint16_t(used), uint8_t(root), uint8_t(kOpLink + subBits[idx])};
        for (int i = 0; i < size; ++i) table[used + i] = {0, 1, kOpInvalid};
        used += size;
    }
    for (int s = 0; s < n; ++s) {
        int len = lengths[s];
        if (!len) continue;
        uint32_t r = rev[s];
        if (len <= root) {
            MGzipDecoder::Code e = entryFor(kind, s, len);
            // The bits above a short code can be anything, so its entry is repeated at every step
            // of 1 << len. Code 10 is stored reversed as 01 and fills slots 1, 5, 9 and so on.
            for (uint32_t i = r; i < uint32_t(rootSize); i += 1u << len) table[i] = e;
        } else {
            const MGzipDecoder::Code& link = table[r & uint32_t(rootSize - 1)];
            int sb = link.op - kOpLink;
            // The root bits are dropped separately, so a sub-table entry carries only the
            // remaining length, and the step below uses that too.
            int sublen = len - root;
            MGzipDecoder::Code e = entryFor(kind, s, sublen);
            for (uint32_t i = r >> root; i < (1u << sb); i += 1u << sublen) table[link.val + i] = e;
        }
    }
    return true;
}

// memcpy allows any alignment. The swap on big-endian machines puts the first byte into the lowest
// bits, where the bit buffer expects it.
inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

}  // namespace

// `input` is borrowed: it is read later, by refill, and never deleted here. The tables for fixed
// blocks are built once and kept apart from the dynamic ones, which each dynamic block overwrites.
MGzipDecoder::MGzipDecoder(MInputStream* input) : input_(input) {
    in_ = new uint8_t[kInCapacity];
    win_ = new uint8_t[kWinCapacity];
    fixLit_ = new Code[kLitTableSize];
    fixDist_ = new Code[kDistTableSize];
    dynLit_ = new Code[kLitTableSize];
    dynDist_ = new Code[kDistTableSize];
    uint8_t lens[288];
    for (int i = 0; i < 144; ++i) lens[i] = 8;
    for (int i = 144; i < 256; ++i) lens[i] = 9;
    for (int i = 256; i < 280; ++i) lens[i] = 7;
    for (int i = 280; i < 288; ++i) lens[i] = 8;
    buildTable(Kind::Literals, lens, 288, kLitRoot, fixLit_, kLitTableSize);
    for (int i = 0; i < 32; ++i) lens[i] = 5;
    buildTable(Kind::Distances, lens, 32, kDistRoot, fixDist_, kDistTableSize);
    lit_ = fixLit_;
    dist_ = fixDist_;
}

MGzipDecoder::~MGzipDecoder() {
    delete[] in_;
    delete[] win_;
    delete[] fixLit_;
    delete[] fixDist_;
    delete[] dynLit_;
    delete[] dynDist_;
}

// Always answers false, so callers can return its result directly. No step leaves kFailed again.
bool MGzipDecoder::fail(Error e) {
    error_ = e;
    state_ = kFailed;
    return false;
}

// Fetches at most one piece, moving unread bytes to the front first. False covers the input limit,
// the end of the input and a read error alike; in the middle of a member callers report this as
// truncated data.
bool MGzipDecoder::refill() {
    if (inPos_ > 0) {
        int keep = inEnd_ - inPos_;
        std::memmove(in_, in_ + inPos_, size_t(keep));
        inPos_ = 0;
        inEnd_ = keep;
    }
    int64_t room = limit_ - taken_;
    int want = int(room < kInPiece ? room : kInPiece);
    // Leaves the last 8 bytes of in_ unused, whatever is still buffered.
    if (want > kInCapacity - 8 - inEnd_) want = kInCapacity - 8 - inEnd_;
    if (want <= 0) return false;
    int got = input_->read(in_ + inEnd_, want);
    if (got <= 0) return false;
    if (got > want) got = want;
    inEnd_ += got;
    taken_ += got;
    return true;
}

// Guarantees n valid bits in the buffer, taking one byte at a time. On false the bits already
// there stay in place.
bool MGzipDecoder::need(int n) {
    while (bitCount_ < n) {
        if (inPos_ == inEnd_ && !refill()) return false;
        // Clear what lies above the valid bits: the fast loop may have left
        // copies of later bytes there.
        bitBuf_ &= (uint64_t(1) << bitCount_) - 1;
        bitBuf_ |= uint64_t(in_[inPos_++]) << bitCount_;
        bitCount_ += 8;
    }
    return true;
}

bool MGzipDecoder::readByte(uint8_t& b) {
    if (!need(8)) return false;
    b = uint8_t(bits(8));
    drop(8);
    return true;
}

// Reads the ten fixed bytes, then the optional fields, whose order is fixed by the format. Only
// the identification, method and flags are used; the other fields are read just to get past them.
bool MGzipDecoder::parseHeader() {
    uint8_t b[10];
    if (!readByte(b[0])) {
        // No byte at all: an empty body, or the end after a member.
        state_ = kDone;
        return false;
    }
    // Only a later member may be missing. For the first header a wrong byte falls through to the
    // check below and is an error.
    if (state_ == kNextMember && b[0] != 0x1F) {
        state_ = kDone;  // bytes after the last member are ignored
        return false;
    }
    for (int i = 1; i < 10; ++i)
        if (!readByte(b[i])) return fail(kTruncated);
    if (b[0] != 0x1F || b[1] != 0x8B || b[2] != 8 || (b[3] & 0xE0)) return fail(kBadHeader);
    uint8_t flags = b[3], x;
    if (flags & 4) {
        uint8_t lo, hi;
        if (!readByte(lo) || !readByte(hi)) return fail(kTruncated);
        // The length of the extra field is little-endian: bytes 5 and 1 mean 261 bytes to pass
        // over.
        for (int n = lo | hi << 8; n > 0; --n)
            if (!readByte(x)) return fail(kTruncated);
    }
    // File name and comment, in this order, each ending with a zero byte.
    for (int flag : {8, 16}) {
        if (!(flags & flag)) continue;
        do {
            if (!readByte(x)) return fail(kTruncated);
        } while (x != 0);
    }
    if (flags & 2) {
        if (!readByte(x) || !readByte(x)) return fail(kTruncated);
    }
    // Marks where this member's output begins: matches may not reach behind it, and the trailer's
    // size is measured from it.
    memberStart_ = winPos_;
    finalBlock_ = false;
    state_ = kBlockHeader;
    return true;
}

bool MGzipDecoder::readTrailer() {
    // The last block may end within a byte, while the trailer starts at the next whole one.
    drop(bitCount_ & 7);
    uint8_t t[8];
    for (auto& b : t)
        if (!readByte(b)) return fail(kTruncated);
    // The stored size is the length modulo 2^32, so the comparison below is made in 32 bits and
    // also holds for longer members.
    uint32_t isize = uint32_t(t[4]) | uint32_t(t[5]) << 8 | uint32_t(t[6]) << 16 | uint32_t(t[7]) << 24;
    // The CRC-32 is not checked. A size that does not match ends the data
    // like a correct one but looks for no member after it.
    state_ = isize == uint32_t(winPos_ - memberStart_) ? kNextMember : kDone;
    return true;
}

bool MGzipDecoder::startBlock() {
    if (!need(3)) return fail(kTruncated);
    finalBlock_ = bits(1);
    // The lowest of the three bits is the final flag read above, so the shift leaves the two bits
    // of the type.
    int type = int(bits(3) >> 1);
    drop(3);
    if (type == 0) {
        // Stored data starts at a byte boundary. From here on the bit buffer holds whole bytes
        // only, which the kStored case in read relies on.
        drop(bitCount_ & 7);
        if (!need(32)) return fail(kTruncated);
        uint32_t len = bits(16);
        drop(16);
        uint32_t nlen = bits(16);
        drop(16);
        // The length is followed by its complement; a mismatch means the stream is damaged or out
        // of step.
        if ((len ^ 0xFFFF) != nlen) return fail(kCorrupt);
        storedLeft_ = len;
        state_ = kStored;
        return true;
    }
    if (type == 1) {
        lit_ = fixLit_;
        dist_ = fixDist_;
        state_ = kHuffman;
        return true;
    }
    if (type == 2) {
        if (!readDynamicTables()) return false;
        lit_ = dynLit_;
        dist_ = dynDist_;
        state_ = kHuffman;
        return true;
    }
    return fail(kCorrupt);
}

// Reads the code lengths, themselves Huffman-coded, and builds both tables from them. It
// overwrites dynLit_ and dynDist_ directly, so on failure these are unusable, and the decoder is
// in kFailed by then.
bool MGzipDecoder::readDynamicTables() {
    if (!need(14)) return fail(kTruncated);
    int nlit = int(bits(5)) + 257;
    drop(5);
    int ndist = int(bits(5)) + 1;
    drop(5);
    int nclen = int(bits(4)) + 4;
    drop(4);
    // The counts have room for 288 and 32; this check keeps the total within the 316 entries of
    // `lens`.
    if (nlit > 286 || ndist > 30) return fail(kCorrupt);
    uint8_t clens[19] = {};
    for (int i = 0; i < nclen; ++i) {
        if (!need(3)) return fail(kTruncated);
        clens[kCodeLengthOrder[i]] = uint8_t(bits(3));
        drop(3);
    }
    // These codes have 7 bits at most, the same as the root, so the table needs no sub-tables.
    Code clTable[1 << kLenRoot];
    if (!buildTable(Kind::CodeLengths, clens, 19, kLenRoot, clTable, 1 << kLenRoot)) return fail(kCorrupt);
    uint8_t lens[286 + 30];
    int total = nlit + ndist;
    // Literal and distance lengths form one sequence, since a repeat may run across the border
    // between them; they are split only when the tables are built.
    for (int i = 0; i < total;) {
        Code e;
        if (!decodeSymbol(clTable, kLenRoot, e)) return false;
        int sym = e.val;
        if (sym < 16) {
            lens[i++] = uint8_t(sym);
            continue;
        }
        int repeat;
        uint8_t value = 0;
        if (sym == 16) {
            if (i == 0) return fail(kCorrupt);  // nothing to repeat
            if (!need(2)) return fail(kTruncated);
            repeat = 3 + int(bits(2));
            drop(2);
            value = lens[i - 1];
        } else if (sym == 17) {
            if (!need(3)) return fail(kTruncated);
            repeat = 3 + int(bits(3));
            drop(3);
        } else {
            if (!need(7)) return fail(kTruncated);
            repeat = 11 + int(bits(7));
            drop(7);
        }
        // A repeat that runs past the announced total is an error rather than cut short; this also
        // keeps the writes within `lens`.
        if (i + repeat > total) return fail(kCorrupt);
        while (repeat--) lens[i++] = value;
    }
    if (lens[256] == 0) return fail(kCorrupt);  // no end-of-block code
    if (!buildTable(Kind::Literals, lens, nlit, kLitRoot, dynLit_, kLitTableSize)) return fail(kCorrupt);
    if (!buildTable(Kind::Distances, lens + nlit, ndist, kDistRoot, dynDist_, kDistTableSize)) return fail(kCorrupt);
    return true;
}

// Looks up with the bits at hand and fetches a byte only when the entry found is longer than
// those. It thus reads no further than the symbol needs, which matters at the end of the input.
bool MGzipDecoder::decodeSymbol(const Code* table, int root, Code& out) {
    const uint32_t rootMask = (1u << root) - 1;
    for (;;) {
        // Bits above bitCount_ are either zero or the true next bits, so an
        // entry whose length fits in bitCount_ is always the right one.
        Code e = table[bitBuf_ & rootMask];
        if (e.op >= kOpLink && e.op < kOpInvalid) {
            int sb = e.op - kOpLink;
            Code s = table[e.val + ((bitBuf_ >> root) & ((1u << sb) - 1))];
            if (root + s.bits <= bitCount_) {
                drop(root + s.bits);
                out = s;
                return true;
            }
        } else if (e.bits <= bitCount_) {
            drop(e.bits);
            out = e;
            return true;
        }
        // No code is longer than 15 bits, so more input could not help.
        if (bitCount_ >= 15) return fail(kCorrupt);
        if (inPos_ == inEnd_ && !refill()) return fail(kTruncated);
        bitBuf_ &= (uint64_t(1) << bitCount_) - 1;
        bitBuf_ |= uint64_t(in_[inPos_++]) << bitCount_;
        bitCount_ += 8;
    }
}

// Decodes while at least 8 input bytes are buffered and the window has room
// for a whole match, without per-bit checks.
void MGzipDecoder::inflateFast(int64_t goal) {
    const Code* lit = lit_;
    const Code* dist = dist_;
    uint8_t* win = win_;
    int64_t pos = winPos_;
    uint64_t buf = bitBuf_ & ((uint64_t(1) << bitCount_) - 1);
    int cnt = bitCount_;
    // Only checked before a symbol, so a match may end beyond it. The surplus stays in the window
    // for the next read.
    const int64_t stop = goal < 2 * kWindow ? goal : 2 * kWindow;
    while (pos < stop && inEnd_ - inPos_ >= 8) {
        buf |= load64(in_ + inPos_) << cnt;
        // Takes just the whole bytes that fit. With cnt 13 that is (63 - 13) >> 3 = 6 bytes, and
        // 13 | 56 = 61 is the new count. Bits of a seventh byte may already be loaded; the next
        // round ORs the same values over them.
        inPos_ += (63 - cnt) >> 3;
        cnt |= 56;

        // At least 56 bits are valid here. The longest case, a 15-bit code with 5 extra bits and a
        // 15-bit distance with 13, takes 48, so nothing below needs to check the count.
        Code e = lit[buf & ((1u << kLitRoot) - 1)];
        if (e.op >= kOpLink && e.op < kOpInvalid) {
            // The root bits go first; e.bits of the second entry covers only the rest of the code.
            buf >>= kLitRoot;
            cnt -= kLitRoot;
            e = lit[e.val + (buf & ((1u << (e.op - kOpLink)) - 1))];
        }
        buf >>= e.bits;
        cnt -= e.bits;
        if (e.op == kOpLiteral) {
            win[pos++] = uint8_t(e.val);
            continue;
        }
        if (e.op & kOpBase && e.op < kOpEnd) {
            int extra = e.op - kOpBase;
            int len = e.val + int(buf & ((1u << extra) - 1));
            buf >>= extra;
            cnt -= extra;
            Code d = dist[buf & ((1u << kDistRoot) - 1)];
            if (d.op >= kOpLink && d.op < kOpInvalid) {
                buf >>= kDistRoot;
                cnt -= kDistRoot;
                d = dist[d.val + (buf & ((1u << (d.op - kOpLink)) - 1))];
            }
            buf >>= d.bits;
            cnt -= d.bits;
            if (!(d.op & kOpBase) || d.op >= kOpEnd) {
                fail(kCorrupt);
                break;
            }
            extra = d.op - kOpBase;
            int distance = d.val + int(buf & ((1u << extra) - 1));
            buf >>= extra;
            cnt -= extra;
            // memberStart_ can be negative after the window has slid, so the difference still
            // counts all output of the member.
            if (distance > pos - memberStart_) {
                fail(kCorrupt);  // reaches before the start of the output
                break;
            }
            uint8_t* to = win + pos;
            const uint8_t* from = to - distance;
            pos += len;
            // With distance 10 and length 20, three steps write 24 bytes, and the extra 4 are
            // overwritten by what follows. Below 8, a step would read bytes not yet written, so
            // single bytes are copied: distance 1 repeats the last one.
            if (distance >= 8) {
                // Overlapping is harmless when each 8-byte step reads bytes
                // already written; the window keeps slack for the overshoot.
                do {
                    std::memcpy(to, from, 8);
                    to += 8;
                    from += 8;
                    len -= 8;
                } while (len > 0);
            } else {
                while (len--) *to++ = *from++;
            }
            continue;
        }
        if (e.op == kOpEnd) {
            state_ = finalBlock_ ? kTrailer : kBlockHeader;
            break;
        }
        fail(kCorrupt);
        break;
    }
    winPos_ = pos;
    bitCount_ = cnt;
    // Copies of later bytes may sit above the valid bits; the careful paths
    // expect zeros there.
    bitBuf_ = buf & ((uint64_t(1) << cnt) - 1);
}

// Handles one symbol at a time near the end of the buffered input, and switches to the fast loop
// whenever 8 bytes are there. `goal` must not exceed two windows, or the fast loop would return
// without progress.
bool MGzipDecoder::inflateSlow(int64_t goal) {
    while (winPos_ < goal && state_ == kHuffman) {
        if (inEnd_ - inPos_ >= 8) {
            inflateFast(goal);
            continue;
        }
        Code e;
        if (!decodeSymbol(lit_, kLitRoot, e)) return false;
        if (e.op == kOpLiteral) {
            win_[winPos_++] = uint8_t(e.val);
            continue;
        }
        if (e.op == kOpEnd) {
            state_ = finalBlock_ ? kTrailer : kBlockHeader;
            return true;
        }
        if (!(e.op & kOpBase) || e.op >= kOpEnd) return fail(kCorrupt);
        int extra = e.op - kOpBase;
        // An entry with no extra bits asks for 0, which succeeds without input.
        if (!need(extra)) return fail(kTruncated);
        int len = e.val + int(bits(extra));
        drop(extra);
        Code d;
        if (!decodeSymbol(dist_, kDistRoot, d)) return false;
        if (!(d.op & kOpBase) || d.op >= kOpEnd) return fail(kCorrupt);
        extra = d.op - kOpBase;
        if (!need(extra)) return fail(kTruncated);
        int distance = d.val + int(bits(extra));
        drop(extra);
        if (distance > winPos_ - memberStart_) return fail(kCorrupt);
        // Goes byte by byte on purpose: when the length exceeds the distance, the later bytes come
        // from those just written.
        for (int i = 0; i < len; ++i, ++winPos_) win_[winPos_] = win_[winPos_ - distance];
    }
    return state_ != kFailed;
}

// Keeps the last 32768 bytes, the farthest a match can reach. With winPos_ 65700 the shift is
// 32932; all three positions move by it, so their differences stay. read calls this only when
// nothing is pending, as undelivered bytes could be lost.
void MGzipDecoder::slideWindow() {
    int64_t shift = winPos_ - kWindow;
    std::memmove(win_, win_ + shift, kWindow);
    winPos_ -= shift;
    winOut_ -= shift;
    memberStart_ -= shift;
}

int MGzipDecoder::read(uint8_t* buffer, int count) {
    if (count <= 0) return 0;
    int produced = 0;
    while (produced < count) {
        int64_t pending = winPos_ - winOut_;
        // Comes before the state check, so bytes decoded ahead of an error or the end are still
        // delivered.
        if (pending > 0) {
            int n = int(pending < count - produced ? pending : count - produced);
            std::memcpy(buffer + produced, win_ + winOut_, size_t(n));
            winOut_ += n;
            produced += n;
            outTotal_ += n;
            continue;
        }
        if (state_ == kDone || state_ == kFailed) break;
        // Hand over what is ready rather than wait for more input.
        if (produced > 0 && inPos_ == inEnd_) break;
        if (winPos_ >= 2 * kWindow) slideWindow();
        // Decodes about as much as is asked for, and never starts past two windows, where the room
        // for one last match begins.
        int64_t goal = winPos_ + (count - produced);
        if (goal > 2 * kWindow) goal = 2 * kWindow;
        switch (state_) {
        case kHeader:
        case kNextMember: parseHeader(); break;
        case kBlockHeader: startBlock(); break;
        case kStored: {
            if (storedLeft_ == 0) {
                state_ = finalBlock_ ? kTrailer : kBlockHeader;
                break;
            }
            // Whole bytes still in the bit buffer come first.
            while (storedLeft_ > 0 && bitCount_ >= 8 && winPos_ < goal) {
                // Loading for the block header may have taken in bytes that belong to the data;
                // copying from in_ first would put them out of order.
                win_[winPos_++] = uint8_t(bits(8));
                drop(8);
                storedLeft_--;
            }
            if (storedLeft_ > 0 && winPos_ < goal) {
                if (inPos_ == inEnd_ && !refill()) {
                    fail(kTruncated);
                    break;
                }
                // The smallest of buffered input, rest of the block and room up to the goal, so
                // none of the three is overrun.
                int64_t n = inEnd_ - inPos_;
                if (n > storedLeft_) n = storedLeft_;
                if (n > goal - winPos_) n = goal - winPos_;
                std::memcpy(win_ + winPos_, in_ + inPos_, size_t(n));
                winPos_ += n;
                inPos_ += int(n);
                storedLeft_ -= uint32_t(n);
            }
            break;
        }
        case kHuffman: inflateSlow(goal); break;
        case kTrailer: readTrailer(); break;
        default: break;
        }
    }
    // An error or the end is reported only by a call that delivers nothing; after a partial result
    // the next call gets it.
    if (produced > 0) return produced;
    return state_ == kFailed ? kStreamError : kStreamEnd;
}

MGzipStream::~MGzipStream() {
    // The inner stream goes first, then the decoder that reads it.
    inner_.reset();
    decoder_.reset();
}

// The decoder keeps a plain pointer to the inner stream. Enabling again starts a new decoder at a
// member header, and either call drops what the old one had buffered.
void MGzipStream::enable(bool on) {
    if (on)
        decoder_ = std::make_unique<MGzipDecoder>(inner_.get());
    else
        decoder_.reset();
}

// Has no effect without a decoder, so it has to follow enable(true).
void MGzipStream::setInputLength(int64_t n) {
    if (decoder_) decoder_->setInputLength(n);
}

int MGzipStream::read(uint8_t* buffer, int count) {
    if (count < 0) return 0;
    if (!decoder_) {
        if (!inner_) return kStreamEnd;
        int n = inner_->read(buffer, count);
        if (n > 0) passThrough_ += n;
        return n;
    }
    return decoder_->read(buffer, count);
}

// Skips by reading and discarding, so `count` is in decoded bytes when a decoder is active.
// Returns the number passed, which is smaller at the end or on an error.
int64_t MGzipStream::skip(int64_t count) {
    uint8_t scratch[4096];
    int64_t done = 0;
    while (done < count) {
        int64_t want = count - done < int64_t(sizeof scratch) ? count - done : int64_t(sizeof scratch);
        int n = read(scratch, int(want));
        if (n <= 0) break;
        done += n;
    }
    return done;
}

// Position in the inner stream's bytes, not in the decoded ones: what was passed through plus what
// the current decoder has consumed.
int64_t MGzipStream::readPosition() const { return passThrough_ + (decoder_ ? decoder_->inputConsumed() : 0); }
