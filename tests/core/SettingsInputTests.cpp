#include "TessaloomCore/Models/SettingsInput.hpp"

#include <gtest/gtest.h>

namespace tessaloom {
namespace {

TEST(SettingsInput, addressesMustBeHttpURLsOfSaneSize) {
    struct Case {
        std::string text;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"http://localhost:5010/v1", true},
        {"  https://api.example.com/v1\n", true},
        {"http://user:pw@127.0.0.1:8080", true},
        {"", false},
        {"localhost:5010/v1", false},
        {"ftp://example.com", false},
        {"HTTP://example.com", false},
        {"http://", false},
        {"http://:8080/v1", false},
        {"http://exa mple.com", false},
        {"http://example.com/\x01", false},
        {"http://example.com/\xc2\x85", false},
        {"http://example.com/\xff", false},
        {"http://example.com/" + std::string(1 << 20, 'a'), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!SettingsInput::addressProblem(c.text).has_value(), c.accepted) << c.text.substr(0, 40);
    EXPECT_EQ(SettingsInput::addressProblem("ftp://x"), "http:// 또는 https://로 시작하는 서버 주소를 넣어 주세요.");
    EXPECT_EQ(SettingsInput::addressProblem(std::string(3000, 'a')), "주소가 너무 길어요. 2048자 이하로 넣어 주세요.");
}

TEST(SettingsInput, keysAndModelNamesRefuseControlCharactersAndHugeText) {
    EXPECT_FALSE(SettingsInput::keyProblem(""));
    EXPECT_FALSE(SettingsInput::keyProblem("sk-abc 123"));
    EXPECT_EQ(SettingsInput::keyProblem("sk-abc\n"), "줄바꿈이나 제어 문자는 넣을 수 없어요.");
    EXPECT_EQ(SettingsInput::keyProblem(std::string(1 << 20, 'k')), "키가 너무 길어요. 4096자 이하로 넣어 주세요.");
    EXPECT_FALSE(SettingsInput::modelProblem("gpt-5.4-mini"));
    EXPECT_FALSE(SettingsInput::modelProblem("한국어 모델"));
    EXPECT_TRUE(SettingsInput::modelProblem(std::string("a\0b", 3)));
    EXPECT_TRUE(SettingsInput::modelProblem(std::string(201, 'm')));
    EXPECT_EQ(SettingsInput::trimmed(" \t a b \r\n"), "a b");
}

}  // namespace
}  // namespace tessaloom
