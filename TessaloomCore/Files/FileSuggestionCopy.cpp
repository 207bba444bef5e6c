#include "TessaloomCore/Files/FileSuggestionCopy.hpp"

#include "TessaloomCore/Support/KoreanParticle.hpp"
#include "TessaloomCore/Support/NameText.hpp"

#include <vector>

namespace tessaloom::FileSuggestionCopy {

namespace {

std::vector<std::string> pieces(std::string_view path) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at <= path.size()) {
        const auto slash = path.find('/', at);
        const auto piece = path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
        if (!piece.empty()) out.emplace_back(piece);
        if (slash == std::string_view::npos) break;
        at = slash + 1;
    }
    return out;
}

// The folders' own names, as they stand among the label's words.
std::vector<std::string> shownNames(std::vector<std::string> names) {
    for (auto& name : names) name = NameText::inSentence(name);
    return names;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

std::string replacedAll(std::string text, std::string_view what, std::string_view with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

}  // namespace

const std::map<std::string, std::string>& homeFolders() {
    static const std::map<std::string, std::string> table = {
        {"Desktop", "데스크탑"}, {"Documents", "문서"}, {"Downloads", "다운로드"},
        {"Movies", "동영상"},    {"Music", "음악"},     {"Pictures", "사진"},
    };
    return table;
}

std::string folderLabel(std::string_view folder, std::string_view home) {
    if (folder.size() >= 2 && folder.ends_with('/')) folder.remove_suffix(1);
    if (folder == home) return "홈";
    if (folder.size() > home.size() && folder.starts_with(home) && folder[home.size()] == '/') {
        auto parts = shownNames(pieces(folder.substr(home.size() + 1)));
        if (!parts.empty()) {
            if (auto it = homeFolders().find(parts.front()); it != homeFolders().end()) parts.front() = it->second;
        }
        return joined(parts, " / ");
    }
    return joined(shownNames(pieces(folder)), " / ");
}

std::string body(std::string_view fileName, std::string_view folder, std::string_view home) {
    return NameText::inSentence(fileName) + "\n→ " + replacedAll(folderLabel(folder, home), " / ", " › ");
}

std::string recordingBody(std::string_view fileName, std::string_view folder, std::string_view home) {
    return body(fileName, folder, home);
}

std::string transcribedBody(std::string_view fileName, std::string_view folder, std::string_view home) {
    // The particle follows the name's own last letter, not the marks that
    // set it apart.
    return "'" + NameText::inSentence(fileName) + "'" + KoreanParticle::after(fileName, KoreanParticle::Kind::object) +
           " " + folderLabel(folder, home) + " 폴더에 저장했어요.";
}

std::string homeDisplay(std::string_view path, std::string_view home) {
    if (path == home) return "~";
    if (path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/')
        return "~" + std::string(path.substr(home.size()));
    return std::string(path);
}

}  // namespace tessaloom::FileSuggestionCopy
