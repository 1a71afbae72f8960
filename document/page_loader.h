// The page loader interface, the response record that crosses it, and the
// reader over text in memory.
//
// The load job fills a LoadResponse from the HTTP answer (or the cache),
// picks a loader by content type and calls its load() with the response, the
// body's byte stream, the window's load sink as observer and the request.
// None of those four is owned by the loader: they belong to the load job and
// outlive it. A loader serves one load; cancel() may come from any thread and
// the loaders test the flag between their steps.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/cstring.h"
#include "platform/cert_problem.h"
#include "support/text_decoder.h"

class MInputStream;
class MPageRequest;
class MZoneListener;
class MZVPage;
class MTag;

struct LoadResponse {
    CString anchor;       // fragment of the requested URL: the WML card to show (empty: the first)
    CString url;          // the URL that answered, without fragment
    CString charset;      // "charset=" of the content type; empty when none
    CString message;      // the load job's error text, shown by the error page
    CString contentType;  // lower-cased
    int32_t status = -1;  // HTTP status; -1 until known
    // Why the server's certificate was refused (a network status of its own).
    platform::CertProblem certProblem = platform::CertProblem::None;
    int32_t contentLength = -1;  // announced body length; -1 when gzip-encoded
    int32_t maxAge = 0;          // Cache-Control max-age in seconds; 0 or less: none
    // The body was cut (its size or the load's time ran out, or the transfer
    // broke): the page shows what arrived and is not kept as complete.
    bool incomplete = false;
    // When the whole load must be over; loaders stop waiting for style
    // sheets and images then. The epoch value means no bound.
    std::chrono::steady_clock::time_point deadline{};
};

class IPageLoader {
public:
    IPageLoader() = default;
    IPageLoader(const IPageLoader&) = delete;
    IPageLoader& operator=(const IPageLoader&) = delete;
    virtual ~IPageLoader() = default;

    // Stores the four arguments; every loader calls this first. False when
    // the load was cancelled before it began.
    virtual bool load(LoadResponse* response, MInputStream* source, MZoneListener* observer, MPageRequest* request);
    // Safe from any thread.
    virtual void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }

    LoadResponse* response() const { return response_; }
    MInputStream* source() const { return source_; }
    MZoneListener* observer() const { return observer_; }
    MPageRequest* request() const { return request_; }

protected:
    // Closes the body stream when there is one: stored pages load with none.
    void closeSource();

    MZoneListener* observer_ = nullptr;
    MPageRequest* request_ = nullptr;
    LoadResponse* response_ = nullptr;
    MInputStream* source_ = nullptr;
    std::atomic<bool> cancelled_{false};
};

// Reads the UTF-16 units of a string in memory. The string is not copied: it
// must outlive the reader. The position may be moved back to read again.
class MStringReader : public IReader {
public:
    explicit MStringReader(const CString& text) : text_(text.GetString()), length_(text.GetLength()) {}
    MStringReader(CString&&) = delete;  // would read a dead temporary
    // Text up to `length` units; a negative length reads up to the first 0.
    MStringReader(const char16_t* text, int length);

    int read() final { return position_ < length_ ? text_[position_++] : -1; }
    int readMany(char16_t* out, int max) override;

    int position() const { return position_; }
    void setPosition(int position) { position_ = position < 0 ? 0 : (position > length_ ? length_ : position); }
    int length() const { return length_; }

private:
    const char16_t* text_;
    int position_ = 0;
    int length_;
};

// Receives each finished tag of the tokenizer; owns it from then on.
class MTagOutListener {
public:
    virtual ~MTagOutListener() = default;
    virtual int onTagOut(MTag* tag) = 0;
};

// Receives the address of each style sheet a sheet imports.
class ICSSParserEventListner {
public:
    virtual ~ICSSParserEventListner() = default;
    virtual void onCSSLink(const CString& url) = 0;
};
