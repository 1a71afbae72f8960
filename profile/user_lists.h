// MUserLists: the user's short lists, each a record of UTF-16LE strings (a
// 32-bit length before each, no count); a damaged record keeps its whole
// strings. "IUL" typed addresses and "PFH" find texts are oldest first: an
// equal last entry changes nothing, an equal earlier one moves to the end,
// and the oldest go beyond kMaxInputUrls / kMaxFindTexts. "CMW" marked
// phrases are kept as given. "CPD" copied texts are newest first, duplicates
// allowed; beyond kMaxCopiedTexts the oldest (last) go, never the text just
// added. "SVALUE" recent search words are oldest first too: equal words
// always move to the end and the oldest go beyond kMaxSearchWords; a record
// too large for a few words is damaged and read as none.
#pragma once

#include <vector>

#include "platform/cstring.h"

class MUserLists {
public:
    static constexpr int kMaxInputUrls = 50;
    static constexpr int kMaxFindTexts = 3;
    static constexpr int kMaxCopiedTexts = 50;
    static std::vector<CString> loadInputUrls();
    static void addInputUrl(const CString& text);
    // The last find text, or defaultFindText() when there is none.
    static CString lastPfhEntry();
    static void addPfhEntry(const CString& text);
    static CString defaultFindText() { return CString(); }
    static std::vector<CString> loadCMW();
    static void saveCMW(const std::vector<CString>& list);
    static std::vector<CString> loadCPD();
    static void saveCPD(const std::vector<CString>& list);
    static void addCpdEntry(const CString& text);

    static constexpr int kMaxSearchWords = 8;
    static std::vector<CString> searchWords();
    // Non-empty words only.
    static void rememberSearchWords(const CString& words);
    static void clearSearchWords();
    // The typed addresses go with the user's ids (an empty record stays).
    static void clearInputUrls();
};
