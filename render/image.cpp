// MImage, its platform-decoded and GIF kinds, and the decode budget.
//
// Every whole image sits in one process-wide list; the list, decoding, drawing,
// ticking and unloading all run under one recursive image lock, and the two
// budget counters are atomics. A platform decode that fails is remembered so
// that the image draws nothing without decoding again on every paint.
#include "render/image.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/image.h"
#include "platform/jpeg.h"
#include "render/render_env.h"

namespace {

// Both live as long as the process: images held by other objects of static
// life (the window list's pages) may still go while the process exits.
std::recursive_mutex& imageLock() {
    // Recursive because locked code re-enters: draw() holds the lock while a purge takes it again,
    // and so does the unload() of each image purged.
    static auto* m = new std::recursive_mutex;
    return *m;
}
std::set<MImage*>& imageList() {
    static auto* s = new std::set<MImage*>;
    return *s;
}
std::atomic<int> g_count{0};
std::atomic<int64_t> g_pixels{0};

}  // namespace

MImage::MImage(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}

// The list holds plain, non-owning pointers, so an image has to be taken off it again before it
// dies.
void MImage::attach() {
    std::lock_guard<std::recursive_mutex> l(imageLock());
    imageList().insert(this);
}

// The derived destructors have detached already; erasing a pointer that is not in the set does
// nothing, so the second call does no harm.
MImage::~MImage() { detach(); }

void MImage::detach() {
    std::lock_guard<std::recursive_mutex> l(imageLock());
    imageList().erase(this);
}

bool MImage::isGifData(const uint8_t* d, size_t n) {
    // The length is tested before the compare, so data shorter than the six signature bytes is
    // never read past its end.
    return d && n >= 6 && (std::memcmp(d, "GIF89a", 6) == 0 || std::memcmp(d, "GIF87a", 6) == 0);
}

std::unique_ptr<MImage> MImage::create(std::vector<uint8_t> bytes) {
    if (isGifData(bytes.data(), bytes.size())) return std::make_unique<MGifImage>(std::move(bytes));
    return std::make_unique<MBitmapImage>(std::move(bytes));
}

std::unique_ptr<MImage> MImage::create(const uint8_t* data, int size) {
    std::vector<uint8_t> v;
    // Null data or a size below 1 leaves the vector empty; it fails the GIF test and still yields
    // an object, an MBitmapImage.
    if (data && size > 0) v.assign(data, data + size);
    return create(std::move(v));
}

std::unique_ptr<MImage> MImage::createFromBuffer(const uint8_t* data, int size, int percent, int ownerId) {
    if (!data || size < 1) return nullptr;
    auto img = create(data, size);
    // Set before anything can decode: MBitmapImage builds the scale into its surface, and
    // setPercent() does not drop a surface that already exists.
    img->setPercent(percent);
    img->load(ownerId);
    return img;
}

std::unique_ptr<MImage> MImage::createFromCopy(std::string_view bytes) {
    if (bytes.empty()) return nullptr;
    // The size parameter is an int, so longer input is cut to INT32_MAX bytes instead of turning
    // into a negative size.
    return create(reinterpret_cast<const uint8_t*>(bytes.data()), int(std::min<size_t>(bytes.size(), INT32_MAX)));
}

// Each add needs one imageMemorySub() with the same pixel count, or the totals drift until the
// next purge resets them.
void MImage::imageMemoryAdd(int64_t pixels) {
    g_count.fetch_add(1);
    g_pixels.fetch_add(pixels);
}
void MImage::imageMemorySub(int64_t pixels) {
    g_count.fetch_sub(1);
    g_pixels.fetch_sub(pixels);
}
int MImage::decodedCount() { return g_count; }
int64_t MImage::decodedPixels() { return g_pixels; }

// On a 240 x 320 screen four screens are 307200 pixels: two images with exactly that many still
// pass, one pixel more exceeds. A lone decoded image passes whatever its size.
bool MImage::budgetExceeded() {
    int n = g_count;
    int64_t screen = int64_t(MRenderEnv::screenWidth()) * MRenderEnv::screenHeight();
    return n != 1 && (g_pixels > screen * 4 || n >= 41);
}

void MImage::purgeImages() {
    std::lock_guard<std::recursive_mutex> l(imageLock());
    // unload() leaves the list itself alone, so the loop's iterator stays valid. Images remain
    // listed and decode again when next needed.
    for (MImage* img : imageList()) img->unload();
    g_count = 0;
    g_pixels = 0;
}

// The first matching mode wins: a key colour makes invAlpha irrelevant, then constant alpha, then
// the surface's own alpha, then a plain copy. A negative size on either side replaces both values
// of that pair.
void MImage::drawSurface(platform::DeviceContext& dc, const platform::Surface& s, int x, int y, int w, int h, int srcX,
                         int srcY, int srcW, int srcH, int invAlpha, bool useKey, COLORREF key) {
    if (w < 0 || h < 0) {
        w = s.width();
        h = s.height();
    }
    if (srcW < 0 || srcH < 0) {
        srcX = srcY = 0;
        srcW = s.width();
        srcH = s.height();
    }
    if (useKey) {
        dc.transparentBlt(x, y, w, h, s, srcX, srcY, srcW, srcH, key);
    } else if (invAlpha != 255) {
        // invAlpha runs backwards: 55 blends at 200 and 0 at 255. The value 255 never gets here,
        // as it means no constant blend.
        dc.alphaBlend(x, y, w, h, s, srcX, srcY, srcW, srcH, 255 - invAlpha);
    } else if (s.hasAlpha) {
        dc.alphaBlend(x, y, w, h, s, srcX, srcY, srcW, srcH, 255);
    } else {
        dc.stretchBlt(x, y, w, h, s, srcX, srcY, srcW, srcH);
    }
}

// ---- platform-decoded images ----

MBitmapImage::~MBitmapImage() {
    // Holding the lock over both calls keeps a purge on another thread out until the image is off
    // the list. The unload has to happen here, because bitmap_ is gone by the time the base
    // destructor runs.
    std::lock_guard<std::recursive_mutex> l(imageLock());
    detach();
    unload();
}

// The platform decode of PNG, JPEG or BMP bytes, scaled to percent; null on
// failure or when the scaled size passes the caps.
static platform::SurfacePtr decodeImageBytes(const uint8_t* data, size_t size, int percent) {
    platform::SurfacePtr s = platform::decodeImage(data, size);
    if (s && percent != 100) {
        // Small pictures keep at least one pixel a side: 3 pixels at 10 percent divide down to 0
        // and are raised to 1.
        int64_t w = std::max<int64_t>(1, int64_t(s->width()) * percent / 100);
        int64_t h = std::max<int64_t>(1, int64_t(s->height()) * percent / 100);
        platform::SurfacePtr t = platform::imageSizeAllowed(w, h) ? platform::Surface::create(int(w), int(h)) : nullptr;
        if (t) {
            platform::DeviceContext dc(t);
            dc.stretchBlt(0, 0, int(w), int(h), *s, 0, 0, s->width(), s->height());
            t->hasAlpha = s->hasAlpha;
            if (s->hasAlpha) {
                // Carry the alpha channel over with the same mapping.
                for (int y = 0; y < int(h); ++y)
                    for (int x = 0; x < int(w); ++x) {
                        // Samples at pixel centres. From 10 source columns to 5, x = 0 gives 1 *
                        // 10 / 10 = 1 and x = 4 gives 9 * 10 / 10 = 9, so the index stays below
                        // the source width.
                        int sx = int((2 * int64_t(x) + 1) * s->width() / (2 * w));
                        int sy = int((2 * int64_t(y) + 1) * s->height() / (2 * h));
                        t->row(y)[x] = (t->row(y)[x] & 0xFFFFFFu) | (s->row(sy)[sx] & 0xFF000000u);
                    }
            }
        }
        // When the scaled surface was refused or not created, this drops the full-size one too,
        // and the caller sees a failed decode.
        s = t;
    }
    return s;
}

// The caller holds the image lock. Success and failure are both remembered, so the platform
// decoder runs again only after an unload of a good picture.
bool MBitmapImage::ensureDecoded() {
    if (bitmap_) return true;
    if (failed_) return false;
    // Runs before the decode, so the new pixels are not part of this test. The purge also reaches
    // this image, which has no bitmap to lose yet.
    if (budgetExceeded()) purgeImages();
    platform::SurfacePtr s = decodeImageBytes(data_.data(), data_.size(), percent_);
    if (!s) {
        // unload() does not clear this flag, and the zero size keeps getSize() from trying again.
        failed_ = true;
        width_ = height_ = 0;
        return false;
    }
    bitmap_ = s;
    // The size is that of the scaled surface, the same product unload() subtracts. It outlives an
    // unload, so later size queries need no decode.
    width_ = s->width();
    height_ = s->height();
    imageMemoryAdd(int64_t(width_) * height_);
    return true;
}

void MBitmapImage::getSize(int* w, int* h) {
    std::lock_guard<std::recursive_mutex> l(imageLock());
    // Negative means not measured yet. A JPEG frame size is enough to answer without decoding: 640
    // x 480 at 50 percent gives 320 x 240. Other data has to be decoded.
    if (width_ < 0) {
        int jw, jh;
        if (platform::jfifFrameSize(data_.data(), data_.size(), &jw, &jh)) {
            width_ = int(std::min<int64_t>(scaled(jw), INT32_MAX));
            height_ = int(std::min<int64_t>(scaled(jh), INT32_MAX));
        } else {
            ensureDecoded();
        }
    }
    if (w) *w = std::max(0, width_);
    if (h) *h = std::max(0, height_);
}

void MBitmapImage::draw(platform::DeviceContext& dc, int x, int y, int w, int h, int srcX, int srcY, int srcW, int srcH,
                        int invAlpha) {
    std::lock_guard<std::recursive_mutex> l(imageLock());
    if (!ensureDecoded()) return;
    drawSurface(dc, *bitmap_, x, y, w, h, srcX, srcY, srcW, srcH, invAlpha, transparent_ != -1, COLORREF(transparent_));
}

void MBitmapImage::unload() {
    std::lock_guard<std::recursive_mutex> l(imageLock());
    // Nothing was counted for an image without a bitmap, so repeated unloads must not subtract
    // again.
    if (!bitmap_) return;
    imageMemorySub(int64_t(bitmap_->width()) * bitmap_->height());
    bitmap_.reset();
}

// ---- GIF images ----

MGifImage::~MGifImage() {
    std::lock_guard<std::recursive_mutex> l(imageLock());
    detach();
    unload();
}

// The caller holds the image lock. started_ is also set when the start fails, so from then on the
// composition alone tells whether there is a picture, and no retry happens before unload().
bool MGifImage::ensureStarted() {
    if (started_) return decoder_.composition() != nullptr;
    // The purge unloads this image too, so it runs before the image counts
    // as started.
    if (budgetExceeded()) purgeImages();
    started_ = true;
    // A fresh walk each time: an image unloaded after a damaged frame shows
    // its good frames again.
    if (!decoder_.open(data_.data(), data_.size())) return false;
    if (!decoder_.start()) {
        decoder_.releaseComposition();
        return false;
    }
    // The first frame's delay counts from now, not from the time the image was created.
    decoder_.lastFrameTick = MRenderEnv::tickCount();
    const auto& c = decoder_.composition();
    imageMemoryAdd(int64_t(c->width()) * c->height());
    // Tells unload() that this image has a share in the budget to give back.
    budgeted_ = true;
    return true;
}

void MGifImage::getSize(int* w, int* h) {
    std::lock_guard<std::recursive_mutex> l(imageLock());
    int cw = 0, ch = 0;
    // A size query starts the decoder, because the size is taken from the composition. That
    // surface keeps its natural size; percent is applied to the numbers handed out.
    if (ensureStarted()) {
        cw = decoder_.composition()->width();
        ch = decoder_.composition()->height();
    }
    if (w) *w = int(scaled(cw));
    if (h) *h = int(scaled(ch));
}

void MGifImage::draw(platform::DeviceContext& dc, int x, int y, int w, int h, int srcX, int srcY, int srcW, int srcH,
                     int invAlpha) {
    std::lock_guard<std::recursive_mutex> l(imageLock());
    if (!ensureStarted()) return;
    const platform::Surface& c = *decoder_.composition();
    if (w < 0 || h < 0) {
        // drawSurface() would fall back to the unscaled size, so the scaled one is filled in
        // first: 100 pixels at 50 percent draw as 50.
        w = int(scaled(c.width()));
        h = int(scaled(c.height()));
    }
    drawSurface(dc, c, x, y, w, h, srcX, srcY, srcW, srcH, invAlpha, false, 0);
}

void MGifImage::unload() {
    std::lock_guard<std::recursive_mutex> l(imageLock());
    // The share is worked out from the composition, so it is subtracted before the release below.
    // Clearing the flag stops a second unload from subtracting twice.
    if (budgeted_) {
        const auto& c = decoder_.composition();
        if (c) imageMemorySub(int64_t(c->width()) * c->height());
        budgeted_ = false;
    }
    decoder_.releaseComposition();
    started_ = false;
}

bool MGifImage::isAnimated() {
    std::lock_guard<std::recursive_mutex> l(imageLock());
    // Before the first draw the decoder is opened only to count frames, which makes no composition
    // and charges nothing to the budget.
    if (!decoder_.isOpen() && !decoder_.open(data_.data(), data_.size())) return false;
    if (decoder_.frameNumber() < 0) return false;
    if (!started_) return decoder_.countFrames() > 1;
    return decoder_.isAnimated();
}

bool MGifImage::isFrameDue() {
    uint32_t now = MRenderEnv::tickCount();
    // Unsigned subtraction survives the clock's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms. The test
    // is strict, so a delay of 5 is due at 51 ms, not at 50.
    if (now - decoder_.lastFrameTick > uint32_t(decoder_.delay()) * 10u) {
        // The wait restarts from now and not from the moment the frame was due, so a late tick
        // shows one frame and does not race through those missed.
        decoder_.lastFrameTick = now;
        return true;
    }
    return false;
}

bool MGifImage::tick() {
    std::lock_guard<std::recursive_mutex> l(imageLock());
    if (!started_) {
        // First use: build the first frame.
        return ensureStarted();
    }
    if (!decoder_.composition() || !decoder_.isAnimated()) return false;
    // Asked last, since a true answer restarts the wait and has to be followed by advance().
    if (!isFrameDue()) return false;
    return decoder_.advance();
}

int MGifImage::currentFrame() {
    std::lock_guard<std::recursive_mutex> l(imageLock());
    return decoder_.frameNumber();
}
