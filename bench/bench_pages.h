// The generated XHTML the whole-program benchmarks load: paragraphs of
// English and Chinese words with a link and bold words each, from a fixed
// seed, so every run and every program reads the same page.
#pragma once

#include <random>
#include <string>

namespace vbench {

inline const char* kPageHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
    "<head><title>Page</title></head><body>\n";
inline const char* kPageTail = "</body></html>\n";

// Appends paragraph number n.
inline void appendParagraph(std::string& s, int n, std::mt19937& rng) {
    const char* words[] = {"news", "weather", "sport", "market", "手机", "新闻", "city", "train", "phone", "small", "screen"};
    auto word = [&] { return std::string(words[rng() % (sizeof words / sizeof *words)]); };
    s.append("<p>").append(std::to_string(n)).append(":");
    for (int i = 0; i < 12; ++i) s.append(" ").append(word());
    s.append(" <a href=\"p").append(std::to_string(n)).append(".xhtml\">").append(word());
    s.append("</a> <b>").append(word()).append("</b>");
    for (int i = 0; i < 8; ++i) s.append(" ").append(word());
    s.append("</p>\n");
}

}  // namespace vbench
