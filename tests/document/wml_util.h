// Builds a deck from WML text the way the loader does (UTF-8 decoder,
// tokenizer, router) and writes cards as one line of text so tests compare
// whole results: <name a=v> start, </name> end, 'text', and a task tag as
// [go href=.. method=.. set:n=v,.. post:n=v,.. @address].
#pragma once

#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <fstream>
#include <sstream>
#include <string>

#include "document/wml_deck.h"
#include "tests/document/tokenizer_util.h"

inline void parseDeck(const std::string& utf8, WmlDeck& deck) {
    PieceStream stream(utf8, 7);
    MStreamDecoderRader reader(&stream, MStreamDecoderRader::decoderForCharset(u"utf-8"));
    MWAPTagRouter router(&deck);
    MTagPasterEx(&reader, &router).run();
    router.finish();
}

inline std::string readWmlFixture(const std::string& name) {
    std::ifstream in(std::string(VORLA_FIXTURES) + "/wml/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string describeList(const char* label, const NameValueList& list) {
    if (list.count() == 0) return "";
    std::string s = std::string(" ") + label + ":";
    for (int i = 0; i < list.count(); ++i)
        s += (i ? "," : "") + list.nameAt(i).toUtf8() + "=" + list.valueAt(i).toUtf8();
    return s;
}

inline std::string describeTask(const IScriptTask& task) {
    static const char* kNames[] = {"go", "refresh", "prev"};
    std::string s = std::string("[") + kNames[task.kind];
    if (task.kind == IScriptTask::kGo) {
        auto& go = static_cast<const MWAPGoTask&>(task);
        s += " href=" + go.href.toUtf8();
        if (!go.method.IsEmpty()) s += " method=" + go.method.toUtf8();
        if (go.sendreferer) s += " sendreferer";
        s += describeList("post", go.postfields);
    }
    s += describeList("set", task.setvars);
    return s + " @" + task.address.toUtf8() + "]";
}

inline std::string describeCard(const WmlCard& card) {
    std::string s;
    for (int i = 0; i < card.tagCount(); ++i) {
        const MTag& t = *card.tagAt(i);
        if (t.kind == MTag::kText) {
            CString text = t.text();
            s += "'" + text.Trim().toUtf8() + "'";
        } else if (t.id == MTag::kScriptTask) {
            s += describeTask(*static_cast<const MWAPScriptTag&>(t).task());
        } else {
            s += t.kind == MTag::kEndTag ? "</" : "<";
            s += CString(t.canonicalName).toUtf8();
            for (int a = 0; a < t.attributes.count(); ++a)
                s += " " + CString(t.attributes.name(a)).toUtf8() + "=" + CString(t.attributes.value(a)).toUtf8();
            s += t.kind == MTag::kEmptyTag ? "/>" : ">";
        }
    }
    return s;
}
