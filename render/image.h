// Pictures: MImage and its two kinds, with the process-wide decode budget.
//
// GIF87a/GIF89a data becomes an MGifImage (the program's own decoder, with
// animation); anything else an MBitmapImage decoded by the platform (PNG,
// JPEG, BMP). Decoding is lazy, on first draw or size query, under one
// process-wide image lock. A budget counts decoded images and their pixels;
// when it is exceeded (not exactly one image decoded, and 41 or more images
// or more pixels than four screens) the next decode first unloads them all.
// An image that cannot be decoded is still an object: it measures 0 x 0 and
// draws nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/gdi.h"
#include "render/gif_decoder.h"

class MImage {
public:
    virtual ~MImage();
    MImage(const MImage&) = delete;
    MImage& operator=(const MImage&) = delete;

    // Never null: undecodable data gives an image that shows nothing.
    static std::unique_ptr<MImage> create(std::vector<uint8_t> bytes);
    static std::unique_ptr<MImage> create(const uint8_t* data, int size);
    // Null for no data or a size below 1; else create, set the scale
    // percent and load with the owner id.
    static std::unique_ptr<MImage> createFromBuffer(const uint8_t* data, int size, int percent, int ownerId);
    // A copy of the bytes of a message field; null when empty.
    static std::unique_ptr<MImage> createFromCopy(std::string_view bytes);
    static bool isGifData(const uint8_t* data, size_t size);

    // Draws into dc at logical (x, y, w, h) from the source rectangle; a
    // negative w or h is the natural size, a negative srcW or srcH the whole
    // image. invAlpha 255 copies; another value blends at constant alpha
    // 255 - invAlpha.
    virtual void draw(platform::DeviceContext& dc, int x, int y, int w, int h, int srcX, int srcY, int srcW, int srcH,
                      int invAlpha) = 0;
    // Natural size x percent / 100 (0 x 0 when undecodable).
    virtual void getSize(int* w, int* h) = 0;
    // Records the owner; decoding stays lazy.
    virtual void load(int ownerId) { ownerId_ = ownerId; }
    virtual void unload() = 0;
    virtual bool isAnimated() { return false; }
    // Advances an animation when its frame is due; true when the picture changed.
    virtual bool tick() { return false; }
    // The frame number shown (0 for still images).
    virtual int currentFrame() { return 0; }

    int getPercent() const { return percent_; }
    void setPercent(int p) { percent_ = p > 0 ? p : 100; }
    int getOwnerId() const { return ownerId_; }
    const std::vector<uint8_t>& data() const { return data_; }

    // Budget.
    static void imageMemoryAdd(int64_t pixels);
    static void imageMemorySub(int64_t pixels);
    static bool budgetExceeded();
    static void purgeImages();
    static int decodedCount();
    static int64_t decodedPixels();

protected:
    // Does not enter the image list: a purge calls unload() on every listed
    // image, so an image is listed only once it is whole. Each final kind
    // calls attach() last in its constructor and detach() first in its
    // destructor.
    explicit MImage(std::vector<uint8_t> bytes);
    void attach();
    // Leaves the image list; derived destructors call it before unloading so
    // that a purge never reaches a half-destroyed image.
    void detach();
    int64_t scaled(int64_t v) const { return v * percent_ / 100; }
    // Shared drawing of a decoded surface (with per-pixel alpha when it has it).
    static void drawSurface(platform::DeviceContext& dc, const platform::Surface& s, int x, int y, int w, int h,
                            int srcX, int srcY, int srcW, int srcH, int invAlpha, bool useKey, COLORREF key);

    int percent_ = 100;
    std::vector<uint8_t> data_;
    int ownerId_ = 0;
};

class MBitmapImage final : public MImage {
public:
    explicit MBitmapImage(std::vector<uint8_t> bytes) : MImage(std::move(bytes)) { attach(); }
    ~MBitmapImage() override;
    void draw(platform::DeviceContext& dc, int x, int y, int w, int h, int srcX, int srcY, int srcW, int srcH,
              int invAlpha) override;
    void getSize(int* w, int* h) override;
    void unload() override;
    // A key colour (0x00BBGGRR) for interface images; -1 = none.
    void setTransparentColor(int c) { transparent_ = c; }
    bool isDecoded() const { return bitmap_ != nullptr; }

private:
    bool ensureDecoded();
    platform::SurfacePtr bitmap_;
    int transparent_ = -1;
    int width_ = -1, height_ = -1;
    bool failed_ = false;
};

class MGifImage final : public MImage {
public:
    explicit MGifImage(std::vector<uint8_t> bytes) : MImage(std::move(bytes)) { attach(); }
    ~MGifImage() override;
    void draw(platform::DeviceContext& dc, int x, int y, int w, int h, int srcX, int srcY, int srcW, int srcH,
              int invAlpha) override;
    void getSize(int* w, int* h) override;
    void unload() override;
    bool isAnimated() override;
    bool tick() override;
    int currentFrame() override;
    // Whether more than delay x 10 ms passed since the last frame (and if
    // so, restarts the wait).
    bool isFrameDue();
    MGifDecoder& decoder() { return decoder_; }

private:
    bool ensureStarted();
    MGifDecoder decoder_;
    bool started_ = false;
    bool budgeted_ = false;
};
