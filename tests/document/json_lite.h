// A minimal JSON reader for the test-data files the suites read (arrays,
// strings, numbers, true/false/null, objects kept as arrays of values).
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace jsonlite {

// Parses a whole JSON text by recursive descent into a tree of values. readFile loads the bytes
// and hands them to a Reader, whose value() picks a branch by the next character and calls itself
// for nested items. The helpers all advance one shared position, pos_. A false return goes
// straight up and ends the parse without rewinding, so a Reader serves one parse, and the Value
// passed in must be fresh because items are appended to it.
struct Value {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::u16string text;
    // {"a":1,"b":[2]} gives four items here: "a", 1, "b" and an array that holds 2.
    std::vector<Value> items;  // arrays; objects as key, value, key, value...
};

class Reader {
public:
    explicit Reader(std::string s) : s_(std::move(s)) {}

    bool parse(Value& out) {
        skip();
        if (!value(out)) return false;
        skip();
        // Only white space may follow the top value: "[1] x" is refused.
        return pos_ == s_.size();
    }

private:
    void skip() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t'))
            ++pos_;
    }
    // Moves the position only on a match, so value() can try one word after another. Near the end
    // compare() takes just the characters left, so a cut-off "tru" is unequal.
    bool literal(const char* w) {
        size_t n = std::char_traits<char>::length(w);
        if (s_.compare(pos_, n, w) != 0) return false;
        pos_ += n;
        return true;
    }
    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    // UTF-8 of the file becomes UTF-16; \u escapes are taken as code units.
    bool string(std::u16string& out) {
        ++pos_;
        while (pos_ < s_.size()) {
            unsigned char c = static_cast<unsigned char>(s_[pos_++]);
            if (c == '"') return true;
            if (c == '\\') {
                if (pos_ >= s_.size()) return false;
                char e = s_[pos_++];
                switch (e) {
                case 'n': out += u'\n'; break;
                case 't': out += u'\t'; break;
                case 'r': out += u'\r'; break;
                case 'b': out += u'\b'; break;
                case 'f': out += u'\f'; break;
                case 'u': {
                    if (pos_ + 4 > s_.size()) return false;
                    int v = 0;
                    for (int i = 0; i < 4; ++i) {
                        int h = hex(s_[pos_++]);
                        if (h < 0) return false;
                        v = v * 16 + h;
                    }
                    out += char16_t(v);
                    break;
                }
                default: out += char16_t(e); break;
                }
                continue;
            }
            uint32_t cp = c;
            int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            // Drops the length bits of the lead byte. For C3 A9, more is 1, the mask 0x1F leaves
            // 3, and the next byte makes it (3 << 6) | 0x29 = 0xE9.
            if (more) cp = c & (0x3F >> more);
            for (int i = 0; i < more && pos_ < s_.size(); ++i)
                cp = (cp << 6) | (static_cast<unsigned char>(s_[pos_++]) & 0x3F);
            if (cp >= 0x10000) {
                // Splits into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, giving D83D and
                // DE00.
                cp -= 0x10000;
                out += char16_t(0xD800 + (cp >> 10));
                out += char16_t(0xDC00 + (cp & 0x3FF));
            } else {
                out += char16_t(cp);
            }
        }
        return false;
    }
    bool value(Value& v) {
        if (pos_ >= s_.size()) return false;
        char c = s_[pos_];
        if (c == '"') {
            v.kind = Value::String;
            return string(v.text);
        }
        if (c == '[' || c == '{') {
            v.kind = c == '[' ? Value::Array : Value::Object;
            char close = c == '[' ? ']' : '}';
            ++pos_;
            skip();
            // The loop below demands at least one value, so an empty array or object has to end
            // here.
            if (pos_ < s_.size() && s_[pos_] == close) {
                ++pos_;
                return true;
            }
            for (;;) {
                skip();
                v.items.emplace_back();
                // Filled in place: the nested call grows only that item's own list, so the
                // reference stays valid.
                if (!value(v.items.back())) return false;
                skip();
                // A colon shows that the item just read was a key; its value takes the next slot.
                if (pos_ < s_.size() && s_[pos_] == ':') {
                    ++pos_;
                    skip();
                    v.items.emplace_back();
                    if (!value(v.items.back())) return false;
                    skip();
                }
                if (pos_ >= s_.size()) return false;
                if (s_[pos_] == close) {
                    ++pos_;
                    return true;
                }
                if (s_[pos_] != ',') return false;
                ++pos_;
            }
        }
        // Leaves kind alone, since a fresh Value is already Null.
        if (literal("null")) return true;
        if (literal("true")) {
            v.kind = Value::Bool;
            v.boolean = true;
            return true;
        }
        if (literal("false")) {
            v.kind = Value::Bool;
            return true;
        }
        // Takes the longest run of number characters and lets stod convert it: "-1.5e3" gives
        // -1500.
        size_t end = pos_;
        while (end < s_.size() && std::string("+-0123456789.eE").find(s_[end]) != std::string::npos) ++end;
        if (end == pos_) return false;
        v.kind = Value::Number;
        v.number = std::stod(s_.substr(pos_, end - pos_));
        pos_ = end;
        return true;
    }

    std::string s_;
    size_t pos_ = 0;
};

// Reads a whole file; false when it cannot be read or parsed.
inline bool readFile(const std::string& path, Value& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::stringstream ss;
    ss << f.rdbuf();
    return Reader(ss.str()).parse(out);
}

}  // namespace jsonlite
