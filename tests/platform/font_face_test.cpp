// Fonts are found through the system's font configuration exactly as its
// own tools see it: the families listed, the face a name or a generic name
// leads to after the configuration's rules, and the fallback for a name no
// font has. fc-list and fc-match give the expected answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/font_face.h"

using namespace platform;

namespace {

std::string output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

}  // namespace

TEST(FontFace, FamiliesAndMatchesAreTheSystemConfigurations) {
    // The first name of each scalable font's family list, as fc-list writes them.
    std::set<std::string> listed;
    const std::string lines = output("fc-list ':scalable=true' family 2>/dev/null");
    for (size_t at = 0, end; at < lines.size(); at = end + 1) {
        end = lines.find('\n', at);
        if (end == std::string::npos) end = lines.size();
        const std::string line = lines.substr(at, end - at);
        if (!line.empty()) listed.insert(line.substr(0, line.find(',')));
    }
    ASSERT_FALSE(listed.empty()) << "fc-list gave no fonts";
    const std::vector<std::string> ours = fontFamilies();
    EXPECT_EQ(std::set<std::string>(ours.begin(), ours.end()), listed);

    // Generic names reach a face only through the configuration's aliases.
    for (const char* name : {"sans-serif", "serif", "monospace", "DejaVu Sans", "No Such Family Anywhere"}) {
        SCOPED_TRACE(name);
        const std::string expected =
            output(std::string("fc-match -f '%{family[0]}' '") + name + ":scalable=true' 2>/dev/null");
        ASSERT_FALSE(expected.empty());
        FontSpec want;
        want.family = name;
        const FontPtr f = FontInstance::create(want);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->family(), expected);
    }
}
