#pragma once
#include <array>
#include <optional>
#include <string_view>

// Pages that are no resource at all: blank and new tabs, search results,
// sign-in, sign-out and notification pages. Rows on them are skipped rather
// than counted as work on something.
namespace tessaloom::TransientPages {

// Compared with the trimmed, lower-cased window title.
inline constexpr std::array<std::string_view, 9> blankTitles = {
    "", "제목 없음", "untitled", "새 탭", "new tab", "빈 페이지", "about:blank", "loading…", "loading...",
};

bool isTransient(std::optional<std::string_view> url, std::optional<std::string_view> title);

}  // namespace tessaloom::TransientPages
