// FreeType faces and fontconfig look-ups behind FontInstance.
//
// Faces are opened once per font file and kept for the process; each
// instance owns an FT_Size on its face and activates it before every glyph
// load. Bold and italic are synthesised (FreeType's embolden and oblique),
// since the CJK faces usually ship neither. All FreeType use is serialised by
// one recursive lock.
//
// A CJK face draws the curly quotes as wide as an ideograph, which opens
// gaps in Latin text ("it’s" reads "it’ s"), and the ellipsis as dots in the
// middle of the line. Those few characters come from a Latin companion face
// instead, at the same em size and on the same baseline, whenever the main
// face's own glyph is that wide.
#include "platform/font_face.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

#include "platform/sanitizers.h"

namespace platform {

namespace {

// Cache budget per instance for advances past the BMP (glyphs have
// FontInstance::kMaxGlyphBytes): text from the network may hold any number
// of distinct characters.
constexpr size_t kMaxAdvances = 1u << 16;

std::recursive_mutex g_lock;
FT_Library g_library = nullptr;
bool g_fcReady = false;
std::map<std::string, FT_Face> g_facesByFile;                               // "file#index" -> face
std::map<std::string, std::pair<std::string, std::string>> g_fileByFamily;  // family -> file#index, real family

// fontconfig's own start (FcInit) also reads every file of its template
// folder, the configurations a user could turn on, only to list them: half
// of its start-up and the largest single cost of a small page. The system's
// configuration is loaded here the same way without that listing. Anything
// out of the ordinary (an older library, no configuration file, no cache
// folder named, fonts that will not build) goes to FcInit, which knows the
// fallbacks.
bool loadFontConfig() {
    if (FcGetVersion() < 21400) return FcInit();
    FcConfig* config = FcConfigCreate();
    bool loaded = config && FcConfigParseAndLoad(config, nullptr, FcTrue);
    if (loaded) {
        FcStrList* caches = FcConfigGetCacheDirs(config);
        loaded = caches && FcStrListNext(caches);
        if (caches) FcStrListDone(caches);
    }
    // The current configuration holds a reference of its own.
    loaded = loaded && FcConfigBuildFonts(config) && FcConfigSetCurrent(config);
    if (config) FcConfigDestroy(config);
    return loaded || FcInit();
}

bool ensureLibrary() {
    if (!g_library && FT_Init_FreeType(&g_library) != 0) g_library = nullptr;
    if (!g_fcReady) {
        g_fcReady = loadFontConfig();
        // fontconfig keeps its configuration until FcFini. Taking it apart
        // at exit only frees memory the process is about to give back, so
        // only builds that check for leaks do it.
        if (g_fcReady && kLeakChecked) std::atexit([] { FcFini(); });
    }
    return g_library != nullptr;
}

// fontconfig's best file for a family ("" for the default face). A family
// fontconfig does not know is matched to whatever it prefers, like the
// platform substituting a face it lacks.
std::string matchFile(const std::string& family, std::string& actualFamily) {
    if (!g_fcReady) return {};
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    FcPattern* m = FcFontMatch(nullptr, pat, &res);
    std::string key;
    if (m) {
        FcChar8* file = nullptr;
        int index = 0;
        FcChar8* fam = nullptr;
        if (FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(m, FC_INDEX, 0, &index);
            key = std::string(reinterpret_cast<const char*>(file)) + "#" + std::to_string(index);
        }
        if (FcPatternGetString(m, FC_FAMILY, 0, &fam) == FcResultMatch)
            actualFamily = reinterpret_cast<const char*>(fam);
        FcPatternDestroy(m);
    }
    FcPatternDestroy(pat);
    return key;
}

// Faces read their files with pread rather than through a mapping: a CJK
// face is megabytes of outlines, and each glyph read from a mapping makes
// its whole neighbourhood resident in the process (the kernel maps pages
// around every fault), so one page of Chinese text kept half the file. A
// read brings in only the bytes FreeType asks for, into a buffer it frees
// once the glyph is loaded.
//
// FreeType reads a table's fields one by one (two bytes a call while it
// walks the character map and the glyph offsets), so small reads are served
// from a few aligned blocks of the file kept with the stream, the one used
// longest ago read again; a read of a block or more goes straight to the
// file.
constexpr unsigned long kBlockBytes = 4096;
constexpr int kBlocks = 16;

struct CachedStream {
    FT_StreamRec rec{};  // first: FreeType's stream is this object
    struct Block {
        unsigned long start = 0;
        unsigned long size = 0;  // 0: holds nothing
        unsigned long used = 0;
        unsigned char bytes[kBlockBytes];
    };
    Block blocks[kBlocks];
    unsigned long clock = 0;
};

unsigned long readFile(int fd, unsigned long offset, unsigned char* buffer, unsigned long count) {
    unsigned long done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, buffer + done, count - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    return done;
}

unsigned long readStream(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
    // A count of 0 is a seek: 0 when the offset is inside the file.
    if (count == 0) return offset > stream->size ? 1 : 0;
    const int fd = int(stream->descriptor.value);
    if (count >= kBlockBytes) return readFile(fd, offset, buffer, count);
    auto* cached = reinterpret_cast<CachedStream*>(stream);
    unsigned long done = 0;
    while (done < count && offset + done < stream->size) {
        const unsigned long at = offset + done, start = at - at % kBlockBytes;
        CachedStream::Block* block = nullptr;
        for (CachedStream::Block& b : cached->blocks) {
            if (b.size && b.start == start) {
                block = &b;
                break;
            }
            if (!block || b.used < block->used) block = &b;  // the one to reuse
        }
        if (!block->size || block->start != start) {
            block->start = start;
            block->size = readFile(fd, start, block->bytes, std::min(kBlockBytes, stream->size - start));
        }
        block->used = ++cached->clock;
        if (at >= start + block->size) break;  // the file is shorter than it said
        const unsigned long n = std::min(count - done, start + block->size - at);
        std::copy_n(block->bytes + (at - start), n, buffer + done);
        done += n;
    }
    return done;
}

void closeStream(FT_Stream stream) {
    ::close(int(stream->descriptor.value));
    delete reinterpret_cast<CachedStream*>(stream);
}

FT_Stream openStream(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
        ::close(fd);
        return nullptr;
    }
    auto* cached = new CachedStream;
    FT_Stream stream = &cached->rec;
    stream->size = static_cast<unsigned long>(st.st_size);
    stream->descriptor.value = fd;
    stream->read = readStream;
    stream->close = closeStream;
    return stream;
}

FT_Face openFace(const std::string& key) {
    auto it = g_facesByFile.find(key);
    if (it != g_facesByFile.end()) return it->second;
    size_t hash = key.rfind('#');
    std::string file = key.substr(0, hash);
    long index = std::atol(key.c_str() + hash + 1);
    FT_Face face = nullptr;
    if (FT_Stream stream = openStream(file)) {
        FT_Open_Args args{};
        args.flags = FT_OPEN_STREAM;
        args.stream = stream;
        // FreeType closes the stream itself when the open fails.
        if (FT_Open_Face(g_library, &args, index, &face) != 0) face = nullptr;
    }
    if (face && !(face->face_flags & FT_FACE_FLAG_SCALABLE)) {
        FT_Done_Face(face);
        face = nullptr;
    }
    if (face) FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    g_facesByFile[key] = face;
    return face;
}

// The Western punctuation a CJK face may draw full-width: the curly quotes
// U+2018..U+201F and the ellipsis U+2026.
bool isWidePunctuation(char32_t cp) { return (cp >= 0x2018 && cp <= 0x201F) || cp == 0x2026; }
uint32_t punctuationBit(char32_t cp) { return cp == 0x2026 ? 1u << 8 : 1u << (cp - 0x2018); }

// The companion for a face and which punctuation it takes over (a bit per
// character, see punctuationBit); null and 0 when the face's own glyphs are
// narrow or no Latin face has them.
struct Companion {
    FT_Face face = nullptr;
    uint32_t takes = 0;
};
std::map<FT_Face, Companion> g_companions;

Companion companionOf(FT_Face main) {
    auto known = g_companions.find(main);
    if (known != g_companions.end()) return known->second;
    Companion c;
    std::string family;
    const std::string key = matchFile("DejaVu Sans", family);
    FT_Face latin = key.empty() ? nullptr : openFace(key);
    if (latin && latin != main) {
        for (char32_t cp = 0x2018; cp <= 0x2026; ++cp) {
            if (!isWidePunctuation(cp)) continue;
            // Three quarters of the em is wider than any Latin quote.
            auto wide = [cp](FT_Face f) {
                const FT_UInt index = FT_Get_Char_Index(f, cp);
                FT_Fixed advance = 0;
                return index == 0 || FT_Get_Advance(f, index, FT_LOAD_NO_SCALE, &advance) != 0 ||
                       advance * 4 >= FT_Fixed(f->units_per_EM) * 3;
            };
            // A Latin ellipsis is an em wide too, but its dots sit on the
            // baseline, not in the middle of the line.
            if (wide(main) && (cp == 0x2026 ? FT_Get_Char_Index(latin, cp) != 0 : !wide(latin)))
                c.takes |= punctuationBit(cp);
        }
        if (c.takes) c.face = latin;
    }
    g_companions[main] = c;
    return c;
}

}  // namespace

struct FontInstance::Impl {
    FT_Face face = nullptr;
    FT_Size size = nullptr;
    // The Latin companion at the same em size, for the punctuation it takes.
    FT_Face companion = nullptr;
    FT_Size companionSize = nullptr;
    uint32_t companionTakes = 0;
};

std::recursive_mutex& FontInstance::lock() { return g_lock; }

FontInstance::~FontInstance() {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    if (impl_ && impl_->size) FT_Done_Size(impl_->size);
    if (impl_ && impl_->companionSize) FT_Done_Size(impl_->companionSize);
    for (auto& p : pages_) delete[] p.load(std::memory_order_relaxed);
}

std::shared_ptr<FontInstance> FontInstance::create(const FontSpec& specIn) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    if (!ensureLibrary()) return nullptr;
    FontSpec want = specIn;
    want.height = std::clamp(want.height, 1, 2000);
    std::string wanted = want.family.empty() ? std::string(kDefaultFontFamily) : want.family;

    auto known = g_fileByFamily.find(wanted);
    if (known == g_fileByFamily.end()) {
        std::string actualName;
        std::string file = matchFile(wanted, actualName);
        known = g_fileByFamily.emplace(wanted, std::make_pair(file, actualName)).first;
    }
    const std::string& key = known->second.first;
    const std::string& actual = known->second.second;
    FT_Face face = key.empty() ? nullptr : openFace(key);
    if (!face) return nullptr;

    std::shared_ptr<FontInstance> f(new FontInstance());
    f->impl_ = std::make_unique<Impl>();
    f->impl_->face = face;
    f->spec_ = want;
    f->family_ = actual.empty() ? wanted : actual;
    if (FT_New_Size(face, &f->impl_->size) != 0) return nullptr;
    FT_Activate_Size(f->impl_->size);

    // Scale so that ascent + descent is the cell height.
    double asc = face->ascender, desc = -double(face->descender);
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        asc = os2->usWinAscent;
        desc = os2->usWinDescent;
    }
    if (asc + desc <= 0) {
        asc = face->units_per_EM * 0.8;
        desc = face->units_per_EM * 0.2;
    }
    double cell = asc + desc;
    double em = double(want.height) * face->units_per_EM / cell;
    FT_F26Dot6 em26 = FT_F26Dot6(std::lround(em * 64.0));
    if (em26 < 64) em26 = 64;
    FT_Set_Char_Size(face, 0, em26, 72, 72);
    const Companion companion = companionOf(face);
    if (companion.face && FT_New_Size(companion.face, &f->impl_->companionSize) == 0) {
        FT_Activate_Size(f->impl_->companionSize);
        FT_Set_Char_Size(companion.face, 0, em26, 72, 72);
        f->impl_->companion = companion.face;
        f->impl_->companionTakes = companion.takes;
    }
    double scale = double(want.height) / cell;  // pixels per font unit
    f->ascent_ = int(std::lround(asc * scale));
    f->ascent_ = std::clamp(f->ascent_, 1, want.height);
    int thick = int(std::lround(face->underline_thickness * scale));
    f->lineThickness_ = std::max(1, thick);
    int ul = int(std::lround(-double(face->underline_position) * scale));
    f->underlineOffset_ = std::clamp(ul, 1, std::max(1, want.height - f->ascent_));
    int st = os2 && os2->version != 0xFFFF && os2->yStrikeoutPosition > 0
                 ? int(std::lround(os2->yStrikeoutPosition * scale))
                 : f->ascent_ / 3;
    f->strikeOffset_ = std::clamp(st, 1, f->ascent_);
    return f;
}

int FontInstance::advanceLocked(char32_t cp) {
    if (cp < 0x10000) {
        std::atomic<int16_t>* page = pages_[cp >> 8].load(std::memory_order_acquire);
        if (page) {
            int16_t v = page[cp & 0xFF].load(std::memory_order_relaxed);
            if (v >= 0) return v;
        }
        std::shared_ptr<const Glyph> g = glyphLocked(cp);
        int adv = g ? g->advance : 0;
        if (!page) {
            page = new std::atomic<int16_t>[256];
            for (int i = 0; i < 256; ++i) page[i].store(-1, std::memory_order_relaxed);
            pages_[cp >> 8].store(page, std::memory_order_release);
        }
        page[cp & 0xFF].store(int16_t(std::clamp(adv, 0, 32767)), std::memory_order_relaxed);
        return adv;
    }
    auto it = advances_.find(cp);
    if (it != advances_.end()) return it->second;
    std::shared_ptr<const Glyph> g = glyphLocked(cp);
    int adv = g ? g->advance : 0;
    if (advances_.size() >= kMaxAdvances) advances_.clear();
    advances_[cp] = adv;
    return adv;
}

int FontInstance::advanceSlow(char32_t cp) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    return advanceLocked(cp);
}

int FontInstance::textWidth(std::u16string_view text) {
    int w = 0;
    for (size_t i = 0; i < text.size();) w += advance(nextCodePoint(text, i));
    return w;
}

bool FontInstance::hasGlyph(char32_t cp) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    return FT_Get_Char_Index(impl_->face, cp) != 0;
}

std::shared_ptr<const Glyph> FontInstance::glyph(char32_t cp) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    return glyphLocked(cp);
}

size_t FontInstance::cachedGlyphs() {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    return glyphs_.size();
}

size_t FontInstance::cachedGlyphBytes() {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    return glyphBytes_;
}

namespace {
size_t glyphCost(const Glyph& g) { return g.coverage.size() + sizeof(Glyph) + 32; }
}  // namespace

std::shared_ptr<const Glyph> FontInstance::glyphLocked(char32_t cp) {
    auto it = glyphs_.find(cp);
    if (it != glyphs_.end()) {
        it->second.used = true;
        return it->second.glyph;
    }
    auto gl = std::make_shared<Glyph>();
    FT_Face face = impl_->face;
    FT_Size size = impl_->size;
    if (isWidePunctuation(cp) && (impl_->companionTakes & punctuationBit(cp))) {
        face = impl_->companion;
        size = impl_->companionSize;
    }
    FT_Activate_Size(size);
    FT_UInt index = FT_Get_Char_Index(face, cp);
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) == 0) {
        FT_GlyphSlot slot = face->glyph;
        if (spec_.italic && slot->format == FT_GLYPH_FORMAT_OUTLINE) FT_GlyphSlot_Oblique(slot);
        if (spec_.bold) FT_GlyphSlot_Embolden(slot);
        gl->advance = int((slot->advance.x + 32) >> 6);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& bm = slot->bitmap;
            gl->left = slot->bitmap_left;
            gl->top = slot->bitmap_top;
            gl->width = int(bm.width);
            gl->height = int(bm.rows);
            gl->coverage.resize(size_t(gl->width) * size_t(gl->height));
            for (int y = 0; y < gl->height; ++y) {
                const unsigned char* src = bm.buffer + ptrdiff_t(y) * bm.pitch;
                uint8_t* dst = gl->coverage.data() + size_t(y) * size_t(gl->width);
                if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
                    std::copy(src, src + gl->width, dst);
                } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
                    for (int x = 0; x < gl->width; ++x) dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
                }
            }
        }
    }
    // Make room: the clock hand passes over the oldest glyphs, giving each
    // one used since its last pass another round and dropping the others.
    size_t bytes = glyphCost(*gl);
    while (glyphBytes_ + bytes > kMaxGlyphBytes && !clock_.empty()) {
        char32_t old = clock_.front();
        clock_.pop_front();
        auto o = glyphs_.find(old);
        if (o == glyphs_.end()) continue;
        if (o->second.used) {
            o->second.used = false;
            clock_.push_back(old);
            continue;
        }
        glyphBytes_ -= glyphCost(*o->second.glyph);
        glyphs_.erase(o);
    }
    glyphBytes_ += bytes;
    clock_.push_back(cp);
    glyphs_.emplace(cp, CachedGlyph{gl, false});
    return gl;
}

namespace {

// The first family name of each scalable font (with mustHave, of each that
// maps it), in fontconfig's order, without duplicates.
std::vector<std::string> listFamilies(char32_t mustHave) {
    std::vector<std::string> out;
    FcPattern* pat = FcPatternCreate();
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    if (mustHave) {
        FcCharSet* cs = FcCharSetCreate();
        FcCharSetAddChar(cs, FcChar32(mustHave));
        FcPatternAddCharSet(pat, FC_CHARSET, cs);
        FcCharSetDestroy(cs);
    }
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(nullptr, pat, os);
    std::set<std::string> seen;
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* fam = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &fam) != FcResultMatch) continue;
            std::string name(reinterpret_cast<const char*>(fam));
            if (seen.insert(name).second) out.push_back(name);
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    return out;
}

}  // namespace

std::vector<std::string> fontFamilies(char32_t mustHave) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    ensureLibrary();
    if (!g_fcReady) return {};
    std::vector<std::string> all = listFamilies(0);
    if (!mustHave) return all;
    // Filtered from the full list, so the order is the full list's.
    std::vector<std::string> with = listFamilies(mustHave);
    std::set<std::string> keep(with.begin(), with.end());
    std::vector<std::string> out;
    for (std::string& f : all)
        if (keep.count(f)) out.push_back(std::move(f));
    return out;
}

}  // namespace platform
