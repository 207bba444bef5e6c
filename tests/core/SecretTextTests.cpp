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
        {"bad grant_type=refresh_token&refresh_token=1//0gXyZ-abc&client_id=app", "bad grant_type=refresh_token&refresh_token=***&client_id=app"},
        {"code=4/0Ab_c&client_secret=GOCSPX-s3cr3t done", "code=***&client_secret=*** done"},
        {R"({"error":"invalid_grant","access_token": "ya29.a0Af", "ID_TOKEN":"eyJ.x"})",
         R"({"error":"invalid_grant","access_token": "***", "ID_TOKEN":"***"})"},
        {"error_code=400 and exit code: 1 stay", "error_code=400 and exit code: 1 stay"},
    };
    for (const auto& c : cases) EXPECT_EQ(SecretText::masked(c.text), c.masked) << c.text;
}
