// Runs the tokenizer and writes its tags as one line of text, so tests can
// compare whole streams: <name a=v> start, </name> end, <name/> empty,
// 'text' for a text run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "document/tag.h"
#include "document/tag_paster.h"
#include "support/stream_test_util.h"

struct TagRecorder : MTagOutListener {
    std::vector<std::unique_ptr<MTag>> tags;
    int onTagOut(MTag* tag) override {
        tags.emplace_back(tag);
        return 1;
    }
    std::string stream() const {
        std::string s;
        for (auto& t : tags) {
            if (t->kind == MTag::kText) {
                s += "'" + t->text().toUtf8() + "'";
                continue;
            }
            s += t->kind == MTag::kEndTag ? "</" : "<";
            s += CString(t->canonicalName).toUtf8();
            for (int i = 0; i < t->attributes.count(); ++i)
                s += " " + CString(t->attributes.name(i)).toUtf8() + "=" + CString(t->attributes.value(i)).toUtf8();
            s += t->kind == MTag::kEmptyTag ? "/>" : ">";
        }
        return s;
    }
};

// The tag stream of UTF-8 markup read through the UTF-8 decoder, the stream
// handing out at most `piece` bytes per read (0: all at once).
inline std::string tokenize(const std::string& utf8, int piece = 0) {
    PieceStream stream(utf8, piece);
    MStreamDecoderRader reader(&stream, MStreamDecoderRader::decoderForCharset(u"utf-8"));
    TagRecorder out;
    MTagPasterEx(&reader, &out).run();
    return out.stream();
}
