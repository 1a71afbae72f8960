// Every suite of this program opens internal pages the way the program does:
// through the makers the pages register at start.
#include <gtest/gtest.h>

#include "pages/page_registry.h"

namespace {

class PagesRegistered : public ::testing::Environment {
public:
    void SetUp() override { registerInternalPages(); }
};

const auto* const g_pages = ::testing::AddGlobalTestEnvironment(new PagesRegistered);

}  // namespace
