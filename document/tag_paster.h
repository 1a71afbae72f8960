// The markup tokenizer: characters in, tags and text runs out.
//
// One small state machine reads an IReader, collapses white space as it reads
// (a run becomes one space; none is kept at the start of a tag), drops
// comments, CDATA sections and declarations, and hands every finished token
// to the tag factory and the result to the listener. States: text, inside a
// tag, comment, single- and double-quoted value, CDATA, and the internal
// subset of a document type ("<!DOCTYPE x [ ... ]>"), skipped whole with
// the markup and quoted strings inside it. There is no tree.
//
// White space alone between two tags is no token: the tag after it is marked
// (MTag::blankBefore) and the element handler decides whether it is a blank.
// Inside <pre> white space is kept as written (a tab to the next multiple of
// eight columns, the line feed right after the start tag dropped) and every
// line feed becomes a <br>. Inside <style> a comment's markers are dropped
// and its content kept: old pages hide their rules that way.
//
// Characters come from the reader in blocks, and plain text (no white space,
// no '<'), the plain characters inside a tag and its quoted values, and the
// inside of comments are taken a stretch at a time rather than character by
// character.
//
// Memory is bounded whatever the input: text is cut into runs of 4097
// characters (never inside a surrogate pair or a reference), a tag token
// keeps at most kMaxTagLength characters, and comments and CDATA are skipped
// without being stored. At the end of input the pending text run is handed
// out; an unclosed tag, comment or CDATA section is dropped. The reader is
// not read again once it has answered -1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "document/page_loader.h"

class MTagPasterEx {
public:
    // A text run is handed out before it would exceed this many characters
    // plus one.
    static constexpr int kTextSplit = 4096;
    static constexpr int kMaxTagLength = 64 * 1024;

    enum State {
        kTag = 0,
        kText = 1,
        kComment = 2,
        kSingleQuote = 3,
        kDoubleQuote = 4,
        kCData = 9,
        kDoctypeSubset = 10
    };

    // Neither is owned.
    MTagPasterEx(IReader* reader, MTagOutListener* listener);
    MTagPasterEx(const MTagPasterEx&) = delete;
    MTagPasterEx& operator=(const MTagPasterEx&) = delete;
    virtual ~MTagPasterEx() = default;

    // Tokenizes everything the reader gives; 1.
    int run();
    // The next character (read-ahead first), white space collapsed; -1 at
    // the end.
    virtual int nextChar();
    void onChar(int c);
    // Hands out the pending text run (run() does this at the end of input).
    void finish();

    int state() const { return state_; }

private:
    static constexpr int kBlock = 1024;

    int readRaw();
    // Appends the plain text that stands next in the block; false when the
    // next character needs the state machine.
    bool takeText();
    // The same inside a tag or a quoted value: the characters up to the next
    // one that needs the state machine (white space, a quote, '>', ...).
    bool takeTagText();
    void giveBack(int c) {
        if (c >= 0) pushBack_.push_back(c);
    }
    void push(int state);
    void pop();
    void append(int c);
    void emit(bool isText);
    void splitText();
    void onTagEmitted(const MTag& tag);
    void preformatted(int c);
    void skipSubset(int c);

    IReader* reader_;
    MTagOutListener* listener_;
    std::u16string buffer_;
    std::vector<int> states_{kText};
    int state_ = kText;
    std::vector<int> pushBack_;  // the last one pushed is read first
    // Characters read from the reader and not yet taken.
    char16_t block_[kBlock];
    int blockAt_ = 0;
    int blockEnd_ = 0;
    bool ended_ = false;
    // White space alone was seen since the last tag.
    bool blank_ = false;
    // Open <pre> elements (bounded), and whether the first line feed of the
    // latest is still to be dropped; the column for tab stops.
    int preDepth_ = 0;
    bool preStart_ = false;
    int column_ = 0;
    bool inStyle_ = false;
    int subsetQuote_ = 0;  // the quote a string in the internal subset opened
};
