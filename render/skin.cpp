/*
 * Turns a skin, a flat run of 32-bit words, into groups of pens, fills, gradients and plain
 * colours, following a fixed table of layouts. parseSkinText() makes such words from text, and the
 * MSkin constructor reads them: two flags, then the groups in table order, each a marker followed
 * by its colours. Groups start with neutral defaults, so a short or partial stream still gives a
 * complete skin. Lookups go by the marker's low byte and answer unknown numbers with an empty
 * group or 0. The current skin is a shared pointer behind a mutex.
 */
#include "render/skin.h"

#include <mutex>

// Each letter is one value of the group, in stream order. The numbers skip 0x11, so the entry at
// index 16 is group 0x12; look groups up by number, not by index.
const MSkinGroupLayout kSkinGroupLayout[kSkinGroups] = {
    {0xFF000001, "ccPPFFF"},
    {0xFF000002, "cccccFF"},
    {0xFF000003, "cGGPGGPGGPPFPPFF"},
    {0xFF000004, "FFPcFFPc"},
    {0xFF000005, "FP"},
    {0xFF000006, "GGGPPcGc"},
    {0xFF000007, "FGGPPPGGPPGGP"},
    {0xFF000008, "GGPPcGGPPcFPPP"},
    {0xFF000009, "GGPPcGPP"},
    {0xFF00000A, "GGcGGGGGcPPGGcPPGGcPPGGcPPGPPPPP"},
    {0xFF00000B, "GGPPGGPPGPGP"},
    {0xFF00000C, "PFFFcGGGGPccFFQQQQPccGGcP"},
    {0xFF00000D, "GGPPcccPGGcGGP"},
    {0xFF00000E, "ccccc"},
    {0xFF00000F, "GPPPFPF"},
    {0xFF000010, "GGFFccPPP"},
    {0xFF000012, "FGGcDGGc"},
    {0xFF000013, "GGPPcGGPPc"},
    {0xFF000014, "PPPPPPPGcGPFG"},
    {0xFF000015, "GFccDDPFPF"},
};

// Counts the colour words after the marker, two for each G or Q: "GGGPPcGc" has 8 letters, 4 of
// them G, and needs 12 words.
int skinGroupWords(const MSkinGroupLayout& g) {
    int n = 0;
    for (const char* k = g.kinds; *k; ++k) n += (*k == 'G' || *k == 'Q') ? 2 : 1;
    return n;
}

namespace {

SkinKind kindOf(char k) {
    switch (k) {
    case 'P': return SkinKind::Pen;
    case 'F': return SkinKind::Fill;
    case 'G':
    // Q starts out as a gradient like G; the constructor may turn it into a fill once the colours
    // are known.
    case 'Q': return SkinKind::Gradient;
    case 'D': return SkinKind::DottedPen;
    default: return SkinKind::Colour;
    }
}

// Neutral values a group keeps when the stream does not hold it: light
// fills, grey pens, black text.
uint32_t defaultColour(SkinKind k) {
    switch (k) {
    case SkinKind::Fill:
    case SkinKind::Gradient: return 0xFFFFFF;
    case SkinKind::Pen:
    case SkinKind::DottedPen: return 0x808080;
    default: return 0x000000;
    }
}

std::mutex g_currentLock;
std::shared_ptr<const MSkin> g_current;

}  // namespace

MSkin::MSkin(const uint32_t* words, size_t count) {
    // A null pointer counts as an empty stream, which leaves the defaults in place.
    if (!words) count = 0;
    for (int i = 0; i < kSkinGroups; ++i) {
        const MSkinGroupLayout& layout = kSkinGroupLayout[i];
        Group& g = groups_[i];
        g.nn = int(layout.marker & 0xFF);
        // One value per letter is made before any reading, so a group has its full length whether
        // or not the stream holds it.
        for (const char* k = layout.kinds; *k; ++k) {
            SkinKind kind = kindOf(*k);
            g.values.push_back(MSkinValue{kind, defaultColour(kind), defaultColour(kind)});
        }
    }
    if (count >= 1) flagA = words[0] != 0;
    if (count >= 2) flagB = words[1] != 0;
    size_t cursor = 2;
    for (int i = 0; i < kSkinGroups; ++i) {
        // Also covers streams shorter than the two flags, and keeps count - cursor below from
        // wrapping.
        if (cursor >= count) break;
        const MSkinGroupLayout& layout = kSkinGroupLayout[i];
        uint32_t word = words[cursor++];
        // A word that is not the marker is used up all the same: this group keeps its defaults,
        // and the next layout is compared with the next word.
        if (word != layout.marker) continue;
        size_t need = size_t(skinGroupWords(layout));
        if (count - cursor < need) break;  // cut short: nothing half-read
        Group& g = groups_[i];
        const char* k = layout.kinds;
        for (MSkinValue& v : g.values) {
            // Only the low 24 bits are kept, so 0xFF123456 is stored as 0x123456.
            v.colour = words[cursor++] & 0xFFFFFF;
            // k moves in step with the values, one letter each. A value with a single colour
            // repeats it in colour2, so both can be read for every kind.
            v.colour2 = (*k == 'G' || *k == 'Q') ? words[cursor++] & 0xFFFFFF : v.colour;
            ++k;
        }
        g.loaded = true;
    }
    // Group 0x0C's colour pairs are gradients only when the first pair's two
    // colours differ; otherwise each is a fill of its first colour.
    Group* rows = const_cast<Group*>(find(0x0C));
    bool pairsAreGradients = false, first = true;
    const char* k = kSkinGroupLayout[11].kinds;
    for (size_t i = 0; k[i]; ++i) {
        if (k[i] != 'Q') continue;
        MSkinValue& v = rows->values[i];
        // The first pair decides for all four: if it is equal, a later pair with two different
        // colours still becomes a fill of its first. Unread defaults are equal, so they become
        // fills too.
        if (first) pairsAreGradients = v.colour != v.colour2, first = false;
        if (!pairsAreGradients) v.kind = SkinKind::Fill, v.colour2 = v.colour;
    }
}

const MSkin::Group* MSkin::find(int nn) const {
    for (const Group& g : groups_)
        if (g.nn == nn) return &g;
    return nullptr;
}

const std::vector<MSkinValue>& MSkin::group(int nn) const {
    // Static, so the reference returned for an unknown group stays valid after the call.
    static const std::vector<MSkinValue> none;
    const Group* g = find(nn);
    return g ? g->values : none;
}

bool MSkin::loaded(int nn) const {
    const Group* g = find(nn);
    return g && g->loaded;
}

uint32_t MSkin::colour(int nn, int index) const {
    const auto& v = group(nn);
    // The sign is tested before the cast, since a negative index would turn into a huge size_t. A
    // bad group or index gives 0.
    return index >= 0 && size_t(index) < v.size() ? v[size_t(index)].colour : 0;
}

uint32_t MSkin::colour2(int nn, int index) const {
    const auto& v = group(nn);
    return index >= 0 && size_t(index) < v.size() ? v[size_t(index)].colour2 : 0;
}

std::shared_ptr<const MSkin> MSkin::current() {
    std::lock_guard<std::mutex> g(g_currentLock);
    // Returns a counted reference, so a caller can go on using its skin after setCurrent()
    // replaces it. Null until one is set.
    return g_current;
}

void MSkin::setCurrent(std::shared_ptr<const MSkin> skin) {
    std::lock_guard<std::mutex> g(g_currentLock);
    g_current = std::move(skin);
}

namespace {

int hexNibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parseHexWord(std::string_view t, uint32_t* out) {
    // Eight digits fill 32 bits; a ninth would push the first one out of the shift below.
    if (t.empty() || t.size() > 8) return false;
    uint32_t v = 0;
    for (char c : t) {
        int n = hexNibble(c);
        if (n < 0) return false;
        v = v << 4 | uint32_t(n);
    }
    *out = v;
    return true;
}

}  // namespace

// One malformed line rejects the whole text, so the caller gets either all the words or an empty
// list.
std::vector<uint32_t> parseSkinText(std::string_view text) {
    std::vector<uint32_t> words;
    while (!text.empty()) {
        size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // A last line without a newline is taken whole, and the empty rest ends the loop.
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        std::vector<std::string_view> tokens;
        for (size_t i = 0; i < line.size();) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
            size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
            // Trailing blanks leave i equal to start. No empty token is stored, so tokens[0][0]
            // below exists whenever there is a token.
            if (i > start) tokens.push_back(line.substr(start, i - start));
        }
        if (tokens.empty() || tokens[0][0] == ';') continue;
        if (tokens[0] == "flags") {
            if (tokens.size() != 3 || (tokens[1] != "0" && tokens[1] != "1") || (tokens[2] != "0" && tokens[2] != "1"))
                return {};
            words.push_back(tokens[1] == "1");
            words.push_back(tokens[2] == "1");
        } else {
            uint32_t marker = 0;
            // Only the upper 24 bits are checked here; whether the group number is known and in
            // its place is settled by the MSkin constructor.
            if (!parseHexWord(tokens[0], &marker) || (marker & 0xFFFFFF00u) != kSkinMarkerBase) return {};
            words.push_back(marker);
            for (size_t i = 1; i < tokens.size(); ++i) {
                uint32_t c = 0;
                // Exactly # and six digits: #FFA000 becomes 0xFFA000, while the short form #FA0 is
                // refused.
                if (tokens[i].size() != 7 || tokens[i][0] != '#' || !parseHexWord(tokens[i].substr(1), &c)) return {};
                words.push_back(c);
            }
        }
        // Tested after each line, so the list cannot outgrow the cap by more than one line's
        // words.
        if (words.size() > size_t(kSkinWords)) return {};
    }
    return words;
}
