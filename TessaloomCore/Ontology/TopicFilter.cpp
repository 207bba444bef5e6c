#include "TessaloomCore/Ontology/TopicFilter.hpp"

#include "TessaloomCore/Support/Regex.hpp"
#include "TessaloomCore/Support/Text.hpp"

namespace tessaloom::TopicFilter {

const NameSet& platforms() {
    static const NameSet names{
        "github", "gitlab", "bitbucket", "discord", "slack", "notion", "zoom", "teams", "microsoft teams",
        "kakaotalk", "카카오톡", "kakao", "카카오", "telegram", "line", "라인", "chatgpt", "claude", "claude code",
        "codex", "codex cli", "gemini", "copilot", "github copilot", "cursor", "perplexity", "google", "구글", "gmail",
        "google docs", "google drive", "google sheets", "google slides", "naver", "네이버", "daum", "다음", "bing",
        "chrome", "google chrome", "safari", "whale", "firefox", "edge", "arc", "vs code", "vscode",
        "visual studio code", "xcode", "intellij", "pycharm", "finder", "terminal", "터미널", "iterm", "obsidian",
        "dbeaver", "postman", "figma", "miro", "excalidraw", "preview", "미리보기", "lms", "blackboard", "youtube",
        "유튜브", "netflix", "instagram", "인스타그램", "twitter", "x", "facebook", "페이스북", "reddit", "linkedin",
        "tiktok", "chzzk", "치지직", "twitch", "stack overflow", "stackoverflow", "velog", "tistory", "medium"};
    return names;
}

const NameSet& filler() {
    static const NameSet words{"기타", "일반", "기본", "없음", "미분류", "잡다", "기타 등등", "etc", "etc.",
                               "misc", "other", "others", "general", "unknown", "n/a", "none", "-"};
    return words;
}

const NameSet& fileExtensions() {
    static const NameSet extensions{"pdf", "ipynb", "py", "swift", "md", "txt", "docx", "doc", "pptx", "ppt",
                                    "xlsx", "xls", "csv", "json", "yaml", "yml", "html", "css", "ts", "tsx",
                                    "jsx", "java", "kt", "c", "cpp", "h", "rs", "go", "sh", "zip",
                                    "png", "jpg", "jpeg", "gif", "mp4", "mov", "hwp", "hwpx", "sql", "sqlite",
                                    "plist", "xml", "tex", "ttl", "cypher", "dmg", "pkg", "app"};
    return extensions;
}

std::string normalize(std::string_view text) {
    static constexpr std::string_view punctuation = "#.,;:!?\"'()[]{}";
    std::string s = Text::trimmed(Text::lowercased(text));
    std::size_t begin = 0, end = s.size();
    while (begin < end && punctuation.find(s[begin]) != std::string_view::npos) ++begin;
    while (end > begin && punctuation.find(s[end - 1]) != std::string_view::npos) --end;
    s = s.substr(begin, end - begin);
    static const Regex whiteSpace("\\s+");
    return whiteSpace.replacingAll(s, " ").value_or(s);
}

std::string loose(std::string_view text) {
    std::string n = normalize(text);
    if (n.ends_with(".app")) n.resize(n.size() - 4);
    static const Regex separators("[\\s._-]+");
    return separators.replacingAll(n, "").value_or(n);
}

std::optional<std::string> rejection(std::string_view topic, const NameSet& apps, const NameSet& projects) {
    const std::string n = normalize(topic);
    if (n.empty()) return "빈 값";
    if (filler().contains(n)) return "채움말";
    const std::string l = loose(n);
    if (l.empty()) return "빈 값";
    if (n.find(' ') == std::string::npos) {
        if (auto dot = n.rfind('.'); dot != std::string::npos && fileExtensions().contains(n.substr(dot + 1)))
            return "파일 이름";
    }
    if (platforms().contains(n)) return "플랫폼·서비스";
    static const NameSet loosePlatforms = [] {
        NameSet keys;
        for (const auto& p : platforms()) keys.insert(loose(p));
        return keys;
    }();
    if (loosePlatforms.contains(l)) return "플랫폼·서비스";
    for (const auto& a : apps)
        if (loose(a) == l) return "앱";
    for (const auto& p : projects)
        if (loose(p) == l) return "프로젝트 이름";
    return std::nullopt;
}

std::vector<std::string> clean(const std::vector<std::string>& topics, const NameSet& apps, const NameSet& projects) {
    std::vector<std::string> kept;
    std::set<std::string> seen;
    for (const auto& topic : topics) {
        std::string t = Text::trimmed(topic);
        if (rejection(t, apps, projects)) continue;
        if (!seen.insert(normalize(t)).second) continue;
        kept.push_back(std::move(t));
    }
    return kept;
}

}  // namespace tessaloom::TopicFilter
