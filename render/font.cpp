// MFont measuring and the MFontCache face list and font map.
//
// getTextFit walks characters adding their widths: CR ends the count (an LF
// after it is counted too), LF ends it, and the first character that would
// pass the limit stops it before that character. With word breaking a stop
// inside a run of word characters (ASCII letters, digits, '.', '/', ':')
// moves back to just after the run's start, unless only the text's first
// character precedes the run; the width is not recomputed, as callers expect. The face list keeps the installed faces
// whose "我" is a real full-width glyph, with the preferred face first.
#include "render/font.h"

#include <algorithm>
#include <atomic>

#include "platform/gdi.h"

namespace {

std::atomic<int> g_faceId{0};
std::atomic<int> g_fixed{0};  // narrow << 16 | wide, 0 = real faces
const CString kPreferredFace(u"宋体");

inline bool isWordChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'/' ||
           c == u':';
}

// The character at i (a pair counts as one) and how many units it takes.
inline char32_t charAt(const char16_t* t, int len, int i, int* units) {
    char16_t c = t[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < len && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
        *units = 2;
        return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(t[i + 1]) - 0xDC00);
    }
    *units = 1;
    if (c >= 0xD800 && c <= 0xDFFF) return 0xFFFD;
    return c;
}

int lengthOf(const char16_t* t, int length) {
    if (!t) return 0;
    if (length >= 0) return length;
    int n = 0;
    while (t[n]) ++n;
    return n;
}

// The numbers of live fonts past the first ones: chunks of slots made as
// numbers are handed out, never freed, so a lookup needs no lock.
constexpr uint32_t kChunkBits = 12, kChunkSlots = 1u << kChunkBits;
std::atomic<std::atomic<MFont*>*> g_fontChunks[MFont::kMaxIds >> kChunkBits];
std::atomic<uint32_t> g_nextFontId{1};
std::mutex g_fontChunkLock;

}  // namespace

std::atomic<MFont*> MFont::firstIds_[MFont::kFirstIds];

std::atomic<MFont*>* MFont::slotOf(uint32_t id, bool make) {
    static_assert(kFirstIds == kChunkSlots, "the first chunk is firstIds_");
    if (id < kFirstIds) return &firstIds_[id];
    std::atomic<std::atomic<MFont*>*>& chunk = g_fontChunks[id >> kChunkBits];
    std::atomic<MFont*>* slots = chunk.load(std::memory_order_acquire);
    if (!slots && make) {
        std::lock_guard<std::mutex> l(g_fontChunkLock);
        slots = chunk.load(std::memory_order_acquire);
        if (!slots) {
            slots = new std::atomic<MFont*>[kChunkSlots]();
            chunk.store(slots, std::memory_order_release);
        }
    }
    return slots ? slots + (id & (kChunkSlots - 1)) : nullptr;
}

uint32_t MFont::number(MFont* font) {
    const uint32_t id = g_nextFontId.fetch_add(1, std::memory_order_relaxed);
    if (id >= kMaxIds) return 0;
    slotOf(id, true)->store(font, std::memory_order_release);
    return id;
}

MFont* MFont::byLaterId(uint32_t id) {
    if (id >= kMaxIds) return nullptr;
    std::atomic<MFont*>* slot = slotOf(id, false);
    return slot ? slot->load(std::memory_order_acquire) : nullptr;
}

MFont::~MFont() {
    if (std::atomic<MFont*>* slot = id_ ? slotOf(id_, false) : nullptr) slot->store(nullptr, std::memory_order_release);
}

MFont::MFont(int size, uint32_t style) : style_(style), size_(int16_t(std::clamp(size, 1, 2000))), id_(number(this)) {
    int id = MFontCache::getFaceId();
    init(MFontCache::instance().faceNameFor(&id));
}

MFont::MFont(int size, uint32_t style, const CString& face)
    : style_(style), size_(int16_t(std::clamp(size, 1, 2000))), id_(number(this)) {
    init(face);
}

MFont::MFont(int size, uint32_t style, FixedMetrics m)
    : style_(style), size_(int16_t(std::clamp(size, 1, 2000))), id_(number(this)) {
    for (auto& w : charWidths_) w.store(255, std::memory_order_relaxed);
    fixedNarrow_ = int16_t(std::clamp(m.narrow, 0, 1000));
    wideCharWidth_ = int16_t(std::clamp(m.wide, 0, 1000));
}

void MFont::init(const CString& face) {
    for (auto& w : charWidths_) w.store(255, std::memory_order_relaxed);
    face_ = face;
    platform::FontSpec want;
    want.family = face.toUtf8();
    want.height = size_;
    want.bold = (style_ & FONT_BOLD) != 0;
    want.italic = (style_ & FONT_ITALIC) != 0;
    want.underline = (style_ & FONT_UNDERLINE) != 0;
    want.strikeOut = (style_ & FONT_STRIKEOUT) != 0;
    font_ = platform::FontInstance::create(want);
    wideCharWidth_ = int16_t(font_ ? font_->advance(U'他') : size_);
}

int MFont::measure(char32_t cp) {
    if (fixedNarrow_ >= 0) return cp < 0x2E80 ? fixedNarrow_ : wideCharWidth_;
    if (!font_) return cp < 256 ? size_ / 2 : int(size_);
    return font_->advance(cp);
}

int MFont::charWidthOf(char32_t ch) {
    if (isCjk(ch)) return wideCharWidth_;
    if (ch >= 0xD800 && ch <= 0xDFFF) ch = 0xFFFD;
    if (ch > 255) return measure(ch);
    uint8_t cached = charWidths_[ch].load(std::memory_order_relaxed);
    if (cached != 255) return cached;
    int w = measure(ch);
    if (w >= 0 && w < 255) charWidths_[ch].store(uint8_t(w), std::memory_order_relaxed);
    return w;
}

void MFont::getStringWidth(SIZE* out, const char16_t* text, int length) {
    int n = lengthOf(text, length);
    int w = 0;
    platform::FontInstance* face = fixedNarrow_ < 0 ? font_.get() : nullptr;
    for (int i = 0; i < n;) {
        int units;
        char32_t c = charAt(text, n, i, &units);
        // Ideographs by multiplication, everything else from the face's
        // lock-free advances (measured once per character).
        w += isCjk(c) ? wideCharWidth_ : c < 256 ? getCharWidth(c) : face ? face->advance(c) : measure(c);
        i += units;
    }
    if (out) *out = SIZE{w, size_};
}

SIZE MFont::getTextWidth(const CString& text) {
    SIZE s;
    getStringWidth(&s, text.GetString(), text.GetLength());
    return s;
}

int MFont::getTextFit(int* width, const char16_t* text, int length, bool breakAtWords) {
    int n = lengthOf(text, length);
    int limit = width ? *width : 0;
    int w = 0, count = 0;
    bool byWidth = false;
    for (int i = 0; i < n;) {
        char16_t c = text[i];
        if (c == u'\r') {
            count = i + 1 + (i + 1 < n && text[i + 1] == u'\n' ? 1 : 0);
            break;
        }
        if (c == u'\n') {
            count = i + 1;
            break;
        }
        int units;
        char32_t cp = charAt(text, n, i, &units);
        int cw = getCharWidth(cp);
        if (w + cw > limit) {
            byWidth = true;
            break;
        }
        w += cw;
        i += units;
        count = i;
    }
    if (breakAtWords && byWidth && count < n && isWordChar(text[count])) {
        // Back to just after the last other character; the first character
        // is not looked at, so a run that starts the text stays cut.
        int j = count - 1;
        while (j > 0 && isWordChar(text[j])) --j;
        if (j > 0) count = j + 1;
    }
    if (count < 0) {
        count = 0;
        w = 0;
    }
    if (width) *width = w;
    return count;
}

void MFont::measureString(RECT* rect, const char16_t* text, int length) {
    if (!rect) return;
    int n = lengthOf(text, length);
    RECT r = *rect;
    if (font_) {
        platform::DeviceContext dc;
        dc.selectFont(font_);
        dc.drawText(std::u16string_view(text ? text : u"", size_t(n)), &r,
                    platform::DT_CALCRECT | platform::DT_WORDBREAK | platform::DT_NOPREFIX);
    } else {
        // No face (fixed metrics): wrap with the fit rule.
        int lines = 0, widest = 0, pos = 0;
        while (pos < n) {
            int w = rectWidth(r);
            int k = getTextFit(&w, text + pos, n - pos, true);
            if (k < 1) {
                k = 1;
                w = getCharWidth(text[pos]);
            }
            widest = std::max(widest, w);
            pos += k;
            ++lines;
        }
        r.right = r.left + widest;
        r.bottom = r.top + std::max(lines, 1) * size_;
    }
    int top = rect->top;
    rect->left = r.left - 2;
    rect->top = r.top - 2;
    rect->right = r.right + 2;
    rect->bottom = r.bottom + top + 2;
}

// ---- the cache ----

MFontCache& MFontCache::instance() {
    static MFontCache cache;
    return cache;
}

MFontCache::MFontCache() {
    // Only families that have the test character can pass acceptFace: the
    // others are left out from fontconfig's cache without opening their
    // files.
    for (const std::string& f : platform::fontFamilies(U'我')) families_.push_back(CString::fromUtf8(f));
}

const std::vector<CString>& MFontCache::faces() {
    std::call_once(allOnce_, [this] {
        faces_ = buildFaceList(families_, CString::fromUtf8(platform::kDefaultFontFamily), &acceptFace);
    });
    return faces_;
}

bool MFontCache::acceptFace(const CString& face) {
    if (face == u"Arial") return false;
    platform::FontSpec want;
    want.family = face.toUtf8();
    want.height = 16;
    platform::FontPtr f = platform::FontInstance::create(want);
    if (!f || f->family() != want.family || !f->hasGlyph(U'我')) return false;
    return f->advance(U'我') >= f->height() / 2 + 4;
}

std::vector<CString> MFontCache::buildFaceList(const std::vector<CString>& families, const CString& systemFace,
                                               FaceTest accept) {
    std::vector<CString> out;
    for (const CString& f : families)
        if (accept(f)) out.push_back(f);
    auto it = std::find(out.begin(), out.end(), kPreferredFace);
    if (it == out.end()) it = std::find(out.begin(), out.end(), systemFace);
    if (it != out.end()) std::iter_swap(out.begin(), it);
    return out;
}

CString MFontCache::faceNameFor(int* id) {
    if (*id == 0) {
        // The list's first place without opening every face: the preferred
        // face, else the system face, else the first that passes, which is
        // what the whole list puts first.
        std::call_once(firstOnce_, [this] {
            const CString systemFace = CString::fromUtf8(platform::kDefaultFontFamily);
            for (const CString& want : {kPreferredFace, systemFace})
                if (std::find(families_.begin(), families_.end(), want) != families_.end() && acceptFace(want)) {
                    first_ = want;
                    return;
                }
            for (const CString& f : families_)
                if (f != kPreferredFace && f != systemFace && acceptFace(f)) {
                    first_ = f;
                    return;
                }
        });
        return first_;
    }
    const std::vector<CString>& all = faces();
    if (*id < 0 || *id >= int(all.size())) {
        *id = 0;
        g_faceId = 0;
    }
    return faces_.empty() ? CString() : faces_[size_t(*id)];
}

void MFontCache::setFaceId(int id) { g_faceId = id; }
int MFontCache::getFaceId() { return g_faceId; }

void MFontCache::setFixedMetrics(int narrow, int wide) {
    g_fixed = (narrow > 0 || wide > 0) ? (std::clamp(narrow, 0, 1000) << 16 | std::clamp(wide, 0, 1000)) : 0;
}

MFont* MFontCache::getFont(int size, uint32_t style) {
    MFontCache& c = instance();
    int id = g_faceId;
    CString face = c.faceNameFor(&id);
    int fixed = g_fixed;
    std::lock_guard<std::mutex> l(c.lock_);
    auto key = std::make_tuple(size, fixed ? -1 : id, style, fixed);
    auto it = c.fonts_.find(key);
    if (it != c.fonts_.end()) return it->second.get();
    auto f = fixed ? std::make_unique<MFont>(size, style, MFont::FixedMetrics{fixed >> 16, fixed & 0xFFFF})
                   : std::make_unique<MFont>(size, style, face);
    MFont* out = f.get();
    c.fonts_.emplace(key, std::move(f));
    return out;
}
