#include "TessaloomApp/Views/Chat/MathText.hpp"

#include <QTextBoundaryFinder>
#include <array>

namespace tessaloom::ChatMath {

namespace {

char32_t codePointAt(const QString& s, qsizetype i) {
    if (i + 1 < s.size() && s[i].isHighSurrogate() && s[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(s[i], s[i + 1]);
    return s[i].unicode();
}

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The scanner walks user-perceived characters: a delimiter counts only when
// it stands alone between character boundaries (a "$" carrying a combining
// mark is no dollar sign).
class Scanner {
public:
    explicit Scanner(const QString& s) : s_(s), n_(s.size()), boundary_(static_cast<std::size_t>(s.size()) + 1, false) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
        for (qsizetype at = 0; at >= 0 && at <= n_; at = finder.toNextBoundary()) boundary_[static_cast<std::size_t>(at)] = true;
        boundary_[static_cast<std::size_t>(n_)] = true;
        prepareDollarClosers();
        prepareBacktickRuns();
    }

    std::vector<Segment> run() {
        qsizetype i = 0;
        while (i < n_) {
            if (s_[i] == u'`' && boundary(i)) { i = codeSpan(i); continue; }
            if (at(i, u"\\$")) { buffer_ += QStringView(s_).mid(i, 2); i += 2; continue; }
            if (const auto next = delimited(i); next >= 0) { i = next; continue; }
            if (at(i, u"$")) {
                if (const auto next = singleDollar(i); next >= 0) { i = next; continue; }
            }
            // One whole character to the buffer.
            qsizetype j = i + 1;
            while (j < n_ && !boundary(j)) ++j;
            buffer_ += QStringView(s_).mid(i, j - i);
            i = j;
        }
        flush();
        return std::move(out_);
    }

private:
    bool boundary(qsizetype i) const { return boundary_[static_cast<std::size_t>(i)]; }

    // `token` stands at `i` as whole characters.
    bool at(qsizetype i, std::u16string_view token) const {
        const auto len = static_cast<qsizetype>(token.size());
        if (i + len > n_ || !boundary(i) || !boundary(i + len)) return false;
        return QStringView(s_).mid(i, len) == QStringView(token.data(), len);
    }

    void flush() {
        if (buffer_.isEmpty()) return;
        out_.push_back(Segment::text(buffer_));
        buffer_.clear();
    }

    // A code span goes to the buffer whole; an unclosed run alone.
    qsizetype codeSpan(qsizetype i) {
        qsizetype j = i;
        while (j < n_ && s_[j] == u'`') ++j;
        const qsizetype k = j - i;
        qsizetype close = -1;
        if (maxRunFrom_[static_cast<std::size_t>(j)] >= k) close = s_.indexOf(QString(k, u'`'), j);
        if (close < 0) {
            buffer_ += QStringView(s_).mid(i, k);
            return j;
        }
        buffer_ += QStringView(s_).mid(i, close + k - i);
        return close + k;
    }

    // The first `closer` at or after `from`, remembered per closer so that a
    // flood of openers without closers costs one scan.
    qsizetype find(int which, std::u16string_view closer, qsizetype from) {
        auto& memo = memo_[static_cast<std::size_t>(which)];
        if (memo.searched && from >= memo.from && (memo.found < 0 || from <= memo.found)) return memo.found;
        qsizetype at = from;
        const QString needle = QString::fromUtf16(closer.data(), static_cast<qsizetype>(closer.size()));
        while (true) {
            at = s_.indexOf(needle, at);
            if (at < 0 || (boundary(at) && boundary(at + needle.size()))) break;
            ++at;
        }
        memo = {true, from, at};
        return at;
    }

    qsizetype delimited(qsizetype i) {
        struct Pair { std::u16string_view open, close; bool display; };
        static constexpr std::array<Pair, 3> pairs{{{u"$$", u"$$", true}, {u"\\[", u"\\]", true}, {u"\\(", u"\\)", false}}};
        for (int p = 0; p < 3; ++p) {
            const auto& pair = pairs[static_cast<std::size_t>(p)];
            if (!at(i, pair.open)) continue;
            const auto open = static_cast<qsizetype>(pair.open.size());
            const qsizetype close = find(p, pair.close, i + open);
            if (close < 0) {
                buffer_ += QStringView(s_).mid(i, open);
                return i + open;
            }
            const qsizetype end = close + static_cast<qsizetype>(pair.close.size());
            const QString content = s_.mid(i + open, close - i - open).trimmed();
            if (content.isEmpty()) {
                buffer_ += QStringView(s_).mid(i, end - i);
                return end;
            }
            flush();
            out_.push_back(pair.display ? Segment::block(content) : Segment::inlineFormula(content));
            return end;
        }
        return -1;
    }

    qsizetype singleDollar(qsizetype i) {
        const qsizetype next = i + 1;
        if (next >= n_ || s_[next].isSpace()) return -1;
        const qsizetype close = next + 1 <= n_ ? closerFrom_[static_cast<std::size_t>(next + 1)] : -1;
        if (close < 0) return -1;
        flush();
        out_.push_back(Segment::inlineFormula(s_.mid(next, close - next)));
        return close + 1;
    }

    // For every index, the first "$" at or after it that may close a single
    // dollar formula: not after white space or a backslash, not before a
    // number.
    void prepareDollarClosers() {
        closerFrom_.assign(static_cast<std::size_t>(n_) + 2, -1);
        for (qsizetype c = n_ - 1; c >= 0; --c) {
            bool ok = false;
            if (s_[c] == u'$' && c > 0 && at(c, u"$")) {
                // The whole character before it, judged by its first code point.
                qsizetype b = c - 1;
                while (b > 0 && !boundary(b)) --b;
                const char32_t before = codePointAt(s_, b);
                const bool badBefore = QChar::isSpace(before) || before == U'\\';
                bool badAfter = false;
                if (c + 1 < n_) {
                    const char32_t after = codePointAt(s_, c + 1);
                    badAfter = QChar::isDigit(after) || QChar::category(after) == QChar::Number_Letter ||
                               QChar::category(after) == QChar::Number_Other;
                }
                ok = !badBefore && !badAfter;
            }
            closerFrom_[static_cast<std::size_t>(c)] = ok ? c : closerFrom_[static_cast<std::size_t>(c) + 1];
        }
    }

    // The longest backtick run that starts at or after each index.
    void prepareBacktickRuns() {
        maxRunFrom_.assign(static_cast<std::size_t>(n_) + 1, 0);
        qsizetype runHere = 0;
        for (qsizetype i = n_ - 1; i >= 0; --i) {
            runHere = s_[i] == u'`' ? runHere + 1 : 0;
            maxRunFrom_[static_cast<std::size_t>(i)] = std::max(maxRunFrom_[static_cast<std::size_t>(i) + 1], runHere);
        }
    }

    struct Memo {
        bool searched = false;
        qsizetype from = 0;
        qsizetype found = -1;
    };

    const QString& s_;
    const qsizetype n_;
    std::vector<bool> boundary_;
    std::vector<qsizetype> closerFrom_;
    std::vector<qsizetype> maxRunFrom_;
    std::array<Memo, 3> memo_{};
    QString buffer_;
    std::vector<Segment> out_;
};

void closeRun(std::vector<Segment>& run, std::vector<Line>& out) {
    if (run.empty()) return;
    if (run.front().kind == Segment::Kind::text) {
        QString& t = run.front().value;
        qsizetype k = 0;
        while (k < t.size() && isLineBreak(t[k])) ++k;
        t.remove(0, k);
    }
    if (run.back().kind == Segment::Kind::text) {
        QString& t = run.back().value;
        qsizetype k = t.size();
        while (k > 0 && isLineBreak(t[k - 1])) --k;
        t.truncate(k);
    }
    const bool blank = std::all_of(run.begin(), run.end(), [](const Segment& s) {
        return s.kind == Segment::Kind::text && s.value.trimmed().isEmpty();
    });
    if (!blank) out.push_back({Line::Kind::run, std::move(run), {}});
    run.clear();
}

}  // namespace

std::vector<Segment> segments(const QString& text) {
    if (text.isEmpty()) return {};
    return Scanner(text).run();
}

std::vector<Line> lines(const std::vector<Segment>& segments) {
    std::vector<Line> out;
    std::vector<Segment> run;
    for (const auto& segment : segments) {
        if (segment.kind == Segment::Kind::block) {
            closeRun(run, out);
            out.push_back({Line::Kind::block, {}, segment.value});
        } else {
            run.push_back(segment);
        }
    }
    closeRun(run, out);
    return out;
}

}  // namespace tessaloom::ChatMath
