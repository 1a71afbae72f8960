// The program's own GIF decoder, with animation.
//
// open() reads the header and the global colour table; parseBlocks() walks the
// blocks from the read pointer (graphic control, application, comment and
// plain-text extensions) to the next image and decodes it: LZW codes read
// least-significant bit first from the joined sub-blocks, strings written
// straight into the frame's index buffer, interlaced rows put in place
// afterwards. The animation keeps a logical-screen composition (white, or
// transparent for a single transparent frame) and applies each frame's
// disposal before the next one: 0 and 1 keep, 2 clears the frame's area, 3
// restores the picture saved before the frame. Every read is checked
// against the data size, every size against its cap, and the input bytes
// are never modified.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gdi.h"

class MGifDecoder {
public:
    // Width x height rounded up to whole 4-byte rows, at most this.
    static constexpr int64_t kMaxFramePixels = 0x100000;
    // A logical screen above this is replaced by the frames' union.
    static constexpr int64_t kMaxScreenPixels = 4 * 0x100000;

    struct Frame {
        int left = 0, top = 0, width = 0, height = 0;
        bool interlaced = false;
        int disposal = 0;             // 0-7, from the graphic control before the image
        int transparentIndex = -1;    // only set when inside the active colour table
        int delay = 0;                // 1/100 s
        int tableSize = 0;            // entries of the active colour table (0: none)
        uint32_t palette[256];        // 0xFFRRGGBB; entries past the table are black
        std::vector<uint8_t> pixels;  // width x height indexes, top-down
    };

    enum Step { Failed = -1, End = 0, GotFrame = 1 };

    // Lowers the caps above for this decoder (the fuzzer keeps its canvases
    // small); values above the caps are ignored.
    void setPixelBudget(int64_t framePixels, int64_t screenPixels) {
        maxFramePixels_ = std::min(framePixels, kMaxFramePixels);
        maxScreenPixels_ = std::min(screenPixels, kMaxScreenPixels);
    }

    // The decoder reads data in place; it must outlive the decoder's use.
    bool open(const uint8_t* data, size_t size);
    bool isOpen() const { return data_ != nullptr; }
    int screenWidth() const { return screenW_; }
    int screenHeight() const { return screenH_; }

    // The next frame. End at the trailer (or anything that ends the walk),
    // after which the read pointer is back at the first block; Failed on a
    // damaged frame or a file that has no frame at all.
    int parseBlocks(Frame& f);
    void rewind();
    // 0 before the first frame (and after a rewind), then 1, 2, ...; -1
    // after a failure.
    int frameNumber() const { return frameNumber_; }

    // Frames found by walking the blocks (no decoding); 0 when none.
    int countFrames();

    // Animation: start() counts the frames, makes the composition and shows
    // the first frame; advance() shows the next one (looping), false when
    // the picture did not change.
    bool start();
    bool advance();
    void releaseComposition();
    const platform::SurfacePtr& composition() const { return comp_; }
    bool isAnimated() const { return frameCount_ > 1 && !stopped_ && frameNumber_ >= 0; }
    int delay() const { return delay_; }
    int frameCount() const { return frameCount_; }
    uint32_t lastFrameTick = 0;

private:
    bool skipSubBlocks(size_t& p) const;
    int decodeFrame(size_t& p, Frame& f);
    void clearArea(int l, int t, int w, int h);

    int64_t maxFramePixels_ = kMaxFramePixels;
    int64_t maxScreenPixels_ = kMaxScreenPixels;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    int screenW_ = 0, screenH_ = 0;
    uint32_t global_[256];
    int globalSize_ = 0;
    size_t firstBlock_ = 0;
    size_t pos_ = 0;
    int frameNumber_ = 1000;
    bool framesSinceRewind_ = false;

    // Graphic control for the next image.
    int gceDisposal_ = 0;
    int gceTransparent_ = -1;
    int gceDelay_ = 0;

    std::vector<uint8_t> lzw_;
    std::vector<uint8_t> linear_;

    // Animation state.
    platform::SurfacePtr comp_;
    platform::SurfacePtr saved_;
    Frame frame_;
    int prevDisposal_ = 0;
    int prevL_ = 0, prevT_ = 0, prevW_ = 0, prevH_ = 0;
    bool singleTransparent_ = false;
    int frameCount_ = -1;
    int delay_ = 222;
    bool stopped_ = false;
    int unionW_ = 0, unionH_ = 0;
};
