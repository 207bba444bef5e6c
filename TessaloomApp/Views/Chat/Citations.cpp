#include "TessaloomApp/Views/Chat/Citations.hpp"

#include "TessaloomCore/Chat/ChatBlocks.hpp"

#include <array>

namespace tessaloom::Citations {

namespace {

const std::vector<QString>& prefixes() {
    static const std::vector<QString> kinds = [] {
        std::vector<QString> out;
        for (const auto kind : ChatBlocks::kCitationKinds)
            out.push_back(QString::fromLatin1(kind.data(), static_cast<qsizetype>(kind.size())));
        return out;
    }();
    return kinds;
}

struct Token {
    qsizetype from, to;  // the whole token, "[" to "]" inclusive-exclusive
    QString id;
};

// One pass with the next "]" or line feed of every index looked up, so that
// a line of unclosed brackets costs linear time.
std::vector<Token> tokens(const QString& s) {
    const qsizetype n = s.size();
    std::vector<Token> out;
    if (!s.contains(u'[')) return out;
    std::vector<qsizetype> nextStop(static_cast<std::size_t>(n) + 1, n);
    for (qsizetype i = n - 1; i >= 0; --i)
        nextStop[static_cast<std::size_t>(i)] =
            (s[i] == u']' || s[i] == u'\n') ? i : nextStop[static_cast<std::size_t>(i) + 1];
    const QStringView view(s);
    for (qsizetype i = 0; i < n; ++i) {
        if (s[i] != u'[') continue;
        const QStringView rest = view.mid(i + 1);
        qsizetype prefix = 0;
        for (const QString& candidate : prefixes()) {
            if (rest.startsWith(candidate)) {
                prefix = candidate.size();
                break;
            }
        }
        if (prefix == 0) continue;
        const qsizetype idStart = i + 1 + prefix;
        if (idStart >= n) continue;
        const qsizetype stop = nextStop[static_cast<std::size_t>(idStart)];
        if (stop >= n || s[stop] != u']' || stop == idStart) continue;
        out.push_back({i, stop + 1, s.mid(i + 1, stop - i - 1)});
        i = stop;
    }
    return out;
}

}  // namespace

std::vector<QString> ids(const QString& text) {
    std::vector<QString> out;
    for (auto& token : tokens(text)) out.push_back(std::move(token.id));
    return out;
}

Result resolve(const QString& paragraph, const std::vector<ChatSource>& sources) {
    const auto found = tokens(paragraph);
    Result result;
    QString working;
    working.reserve(paragraph.size());
    qsizetype at = 0;
    for (const auto& token : found) {
        working += QStringView(paragraph).mid(at, token.from - at);
        at = token.to;
    }
    working += QStringView(paragraph).mid(at);
    result.text = working.trimmed();

    for (const auto& token : found) {
        const std::string id = token.id.toStdString();
        const auto source = std::find_if(sources.begin(), sources.end(), [&](const ChatSource& s) { return s.id == id; });
        if (source == sources.end()) {
            result.unverified = true;
            continue;
        }
        const bool already = std::any_of(result.cited.begin(), result.cited.end(),
                                         [&](const ChatSource& s) { return s.id == id; });
        if (!already) result.cited.push_back(*source);
    }
    return result;
}

}  // namespace tessaloom::Citations
