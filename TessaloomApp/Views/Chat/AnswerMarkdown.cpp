#include "TessaloomApp/Views/Chat/AnswerMarkdown.hpp"

#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>
#include <map>

namespace tessaloom::AnswerMarkdown {

namespace {

// Spans that keep what they hold: code spans (a run of backticks up to the
// next run of exactly as many), angle-bracket spans without a line break and
// backslash escapes. Found in one pass with lookup tables, so that a long
// line of unmatched backticks or brackets costs linear time.
struct Shelter {
    std::vector<qsizetype> end;  // for each index that opens a span, one past its end; 0 otherwise
};

Shelter shelters(const QString& s) {
    const qsizetype n = s.size();
    Shelter out{std::vector<qsizetype>(static_cast<std::size_t>(n), 0)};
    // Backtick runs, and for each length the ordered list of its runs.
    struct Span { qsizetype at, length; };
    std::vector<Span> spans;
    std::map<qsizetype, std::vector<std::size_t>> byLength;
    for (qsizetype i = 0; i < n;) {
        if (s[i] != u'`') { ++i; continue; }
        qsizetype j = i;
        while (j < n && s[j] == u'`') ++j;
        byLength[j - i].push_back(spans.size());
        spans.push_back({i, j - i});
        i = j;
    }
    // The next ">" or line break after each index, for angle-bracket spans.
    std::vector<qsizetype> nextClose(static_cast<std::size_t>(n) + 1, n);
    for (qsizetype i = n - 1; i >= 0; --i)
        nextClose[static_cast<std::size_t>(i)] =
            (s[i] == u'>' || s[i] == u'\n') ? i : nextClose[static_cast<std::size_t>(i) + 1];

    std::size_t span = 0;
    for (qsizetype i = 0; i < n;) {
        const QChar c = s[i];
        if (c == u'`') {
            // The run holding i; an escape before it leaves the rest of the
            // run, which opens a span of its own length, as the reader does.
            while (spans[span].at + spans[span].length <= i) ++span;
            const qsizetype runEnd = spans[span].at + spans[span].length;
            const auto closers = byLength.find(runEnd - i);
            if (closers != byLength.end()) {
                if (auto next = std::upper_bound(closers->second.begin(), closers->second.end(), span);
                    next != closers->second.end()) {
                    const auto& closer = spans[*next];
                    out.end[static_cast<std::size_t>(i)] = closer.at + closer.length;
                    i = closer.at + closer.length;
                    continue;
                }
            }
            i = runEnd;
            continue;
        }
        if (c == u'<' && i + 1 < n) {
            const qsizetype close = nextClose[static_cast<std::size_t>(i) + 1];
            if (close < n && s[close] == u'>' && close > i + 1) {
                out.end[static_cast<std::size_t>(i)] = close + 1;
                i = close + 1;
                continue;
            }
        }
        if (c == u'\\' && i + 1 < n) {
            out.end[static_cast<std::size_t>(i)] = i + 2;
            i += 2;
            continue;
        }
        ++i;
    }
    return out;
}

// Outside sheltered spans: lone tildes escaped, and (when `pipes`) every "|"
// escaped so that no line is read as a table row.
QString escapeOutside(const QString& s, bool pipes) {
    const Shelter shelter = shelters(s);
    QString out;
    out.reserve(s.size() + 8);
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n;) {
        if (const qsizetype end = shelter.end[static_cast<std::size_t>(i)]; end > 0) {
            out += QStringView(s).mid(i, end - i);
            i = end;
            continue;
        }
        if (s[i] == u'~') {
            qsizetype j = i;
            while (j < n && s[j] == u'~') ++j;
            if (j - i == 1) out += u'\\';
            out += QStringView(s).mid(i, j - i);
            i = j;
            continue;
        }
        if (pipes && s[i] == u'|') out += u'\\';
        out += s[i];
        ++i;
    }
    return out;
}

bool onlyOf(QStringView line, QStringView marks) {
    bool any = false;
    for (QChar c : line) {
        if (c == u' ' || c == u'\t') continue;
        if (!marks.contains(c)) return false;
        any = true;
    }
    return any;
}

// Keeps a line from opening a block: headings, quotes, list items, rules,
// setext underlines, fences, link definitions and indented code. Leading
// blanks become no-break spaces, which the reader keeps.
QString inlineLine(QStringView line) {
    qsizetype lead = 0;
    while (lead < line.size() && (line[lead] == u' ' || line[lead] == u'\t')) ++lead;
    QString out(lead, QChar(0x00A0));
    QStringView rest = line.mid(lead);
    if (rest.isEmpty()) return out;
    const QChar first = rest[0];
    const bool spaceAfter = rest.size() == 1 || rest[1] == u' ' || rest[1] == u'\t';
    bool escapeFirst = false;
    if (first == u'#' || first == u'>') escapeFirst = true;
    else if ((first == u'-' || first == u'+' || first == u'*') && spaceAfter) escapeFirst = true;
    else if (onlyOf(rest, u"-*_=")) escapeFirst = true;
    else if (first == u'~' && rest.startsWith(u"~~~")) escapeFirst = true;
    else if (first == u'[' && rest.contains(u"]:")) escapeFirst = true;
    if (escapeFirst) {
        out += u'\\';
        out += rest;
        return out;
    }
    if (first.isDigit()) {
        qsizetype d = 0;
        while (d < rest.size() && rest[d].isDigit()) ++d;
        if (d < rest.size() && d <= 9 && (rest[d] == u'.' || rest[d] == u')')) {
            out += rest.left(d);
            out += u'\\';
            out += rest.mid(d);
            return out;
        }
    }
    out += rest;
    return out;
}

// Whether the text may hold an inline mark at all: emphasis, code, escapes,
// entities, links and the bare addresses the GitHub dialect links by itself.
// Most answer text holds none and skips the reader.
bool mayHoldMarks(const QString& s) {
    for (QChar c : s) {
        switch (c.unicode()) {
        case '*': case '_': case '`': case '~': case '[': case '<': case '\\': case '&': case '@':
            return true;
        default: break;
        }
    }
    return s.contains(QStringLiteral("://")) || s.contains(QStringLiteral("www."), Qt::CaseInsensitive);
}

Run plain(const QString& text) {
    Run run;
    run.text = text;
    return run;
}

void append(std::vector<Run>& out, Run run) {
    if (run.text.isEmpty()) return;
    if (!out.empty()) {
        Run& last = out.back();
        if (last.strong == run.strong && last.emphasis == run.emphasis && last.strike == run.strike &&
            last.code == run.code && last.link == run.link) {
            last.text += run.text;
            return;
        }
    }
    out.push_back(std::move(run));
}

}  // namespace

QString escapeLoneTildes(const QString& text) { return escapeOutside(text, false); }

bool isLiveLink(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"mailto") return !url.path().isEmpty();
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

std::vector<Run> runs(const QString& text, qsizetype& allowance) {
    if (text.isEmpty()) return {};
    if (text.size() > kMaxMarkedLength || !mayHoldMarks(text)) return {plain(text)};
    // Past the first text that does not fit, the rest of the answer is plain.
    if (text.size() > allowance) {
        allowance = 0;
        return {plain(text)};
    }
    allowance -= text.size();
    return runs(text);
}

std::vector<Run> runs(const QString& text) {
    if (text.isEmpty()) return {};
    if (text.size() > kMaxMarkedLength || !mayHoldMarks(text)) return {plain(text)};

    QString source;
    source.reserve(text.size() + 32);
    const QString escaped = escapeOutside(text, true);
    // Lines end at LF, CR or CR LF, as the reader splits them: a line after
    // a bare CR must be kept from opening a block as much as any other.
    const qsizetype length = escaped.size();
    qsizetype start = 0;
    while (true) {
        qsizetype end = start;
        while (end < length && escaped[end] != u'\n' && escaped[end] != u'\r') ++end;
        source += inlineLine(QStringView(escaped).mid(start, end - start));
        if (end == length) break;
        // Two trailing spaces make a hard break, which comes back as a line
        // separator: the answer's own line breaks stay where they were.
        source += u"  \n";
        start = end + (escaped[end] == u'\r' && end + 1 < length && escaped[end + 1] == u'\n' ? 2 : 1);
    }

    QTextDocument doc;
    doc.setMarkdown(source, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                            QTextDocument::MarkdownNoHTML));
    std::vector<Run> out;
    bool firstBlock = true;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (!firstBlock) append(out, plain(QStringLiteral("\n")));
        firstBlock = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            const QTextCharFormat f = fragment.charFormat();
            Run run;
            // A picture is never fetched; its alternative words stand in its place.
            run.text = f.isImageFormat() ? f.stringProperty(QTextFormat::ImageAltText).repeated(fragment.length())
                                         : fragment.text();
            run.text.replace(QChar::LineSeparator, u'\n');
            run.strong = f.fontWeight() >= QFont::DemiBold;
            run.emphasis = f.fontItalic();
            run.strike = f.fontStrikeOut();
            run.code = f.fontFixedPitch();
            if (f.isAnchor() && isLiveLink(f.anchorHref())) run.link = f.anchorHref();
            append(out, std::move(run));
        }
    }
    if (out.empty()) return {plain(text)};
    // The reader drops blanks at the end of a paragraph; here they part the
    // text from a formula that follows.
    qsizetype blanks = 0;
    while (blanks < text.size() && (text[text.size() - 1 - blanks] == u' ' || text[text.size() - 1 - blanks] == u'\t')) ++blanks;
    if (blanks > 0 && !out.back().text.endsWith(text.right(blanks))) append(out, plain(text.right(blanks)));
    return out;
}

}  // namespace tessaloom::AnswerMarkdown
