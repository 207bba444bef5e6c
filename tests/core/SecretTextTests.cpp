#include "TessaloomCore/Support/SecretText.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;

TEST(SecretText, masksTokensKeysAndAuthorizationValues) {
    struct Case { const char* text; const char* masked; };
    const Case cases[] = {
        {"HTTP 401: Authorization: Bearer abc.def-123", "HTTP 401: Authorization: ***"},
        {R"({"authorization":"Basic dXNlcjpwYXNz"})", R"({"authorization":"***"})"},
        {"token bearer eyJhbGciOi.x_y", "token bearer ***"},
        {"invalid key sk-proj-AbC123_xyz given", "invalid key sk-*** given"},
        {"연결 실패: timed out", "연결 실패: timed out"},
    };
    for (const auto& c : cases) EXPECT_EQ(SecretText::masked(c.text), c.masked) << c.text;
}
