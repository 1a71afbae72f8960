// The WML tasks a deck carries: go, prev and refresh, each with its setvars
// (and, for go, its postfields), under the "ext:script:card...:task..."
// address that links and do elements of the deck name.
//
// The router builds them from the deck's markup, so every list and text is
// bounded: a task keeps at most kMaxVars setvars and kMaxVars postfields,
// and cuts names and values at kMaxTextLength.
#pragma once

#include <memory>

#include "platform/cstring.h"
#include "support/name_value.h"

class IScriptTask {
public:
    enum Kind : int32_t { kGo = 0, kRefresh = 1, kPrev = 2 };

    static constexpr int kMaxVars = 64;
    static constexpr int kMaxTextLength = 8 * 1024;

    IScriptTask(Kind kind, CString address) : kind(kind), address(std::move(address)) {}
    IScriptTask(const IScriptTask&) = default;
    IScriptTask& operator=(const IScriptTask&) = delete;
    virtual ~IScriptTask() = default;

    // A copy of the same kind (the deck action keeps its own).
    virtual std::unique_ptr<IScriptTask> clone() const = 0;
    // Deck-time substitution reaches the task here and changes nothing: a
    // task's references are resolved once, when it runs.
    virtual int substituteVars(const NameValueList* list) {
        (void)list;
        return 1;
    }
    // In each list, every value equal to `from` that does not begin with
    // '$' becomes `to`.
    virtual void replaceValue(const CString& from, const CString& to);
    virtual void clearVars() { setvars.clear(); }
    // Appends a setvar; false when the task already holds kMaxVars.
    virtual bool addVar(const CString& name, const CString& value) { return addBounded(setvars, name, value); }

    static bool addBounded(NameValueList& list, const CString& name, const CString& value);
    static CString bounded(const CString& text) {
        return text.GetLength() > kMaxTextLength ? text.Left(kMaxTextLength) : text;
    }

    Kind kind;
    CString address;
    NameValueList setvars;
};

class MWAPGoTask : public IScriptTask {
public:
    explicit MWAPGoTask(CString address) : IScriptTask(kGo, std::move(address)) {}
    std::unique_ptr<IScriptTask> clone() const override { return std::make_unique<MWAPGoTask>(*this); }
    void replaceValue(const CString& from, const CString& to) override;
    void clearVars() override {
        setvars.clear();
        postfields.clear();
    }
    // Appends a postfield; false when the task already holds kMaxVars.
    bool addPostfield(const CString& name, const CString& value) { return addBounded(postfields, name, value); }

    // As the deck wrote it: references are resolved when the task runs, and
    // then the result is resolved against `base`.
    CString href;
    // The address the element handler resolves against (its base URL);
    // empty: the page's own address.
    CString base;
    CString method;
    uint8_t sendreferer = 0;
    NameValueList postfields;
};

class MWAPRefreshTask : public IScriptTask {
public:
    explicit MWAPRefreshTask(CString address) : IScriptTask(kRefresh, std::move(address)) {}
    std::unique_ptr<IScriptTask> clone() const override { return std::make_unique<MWAPRefreshTask>(*this); }
};

class MWAPPrevTask : public IScriptTask {
public:
    explicit MWAPPrevTask(CString address) : IScriptTask(kPrev, std::move(address)) {}
    std::unique_ptr<IScriptTask> clone() const override { return std::make_unique<MWAPPrevTask>(*this); }
};
