#pragma once
#include <QString>
#include <vector>

// The inline marks of answer text (emphasis, strong emphasis, code spans,
// strikethrough, links), read by Qt's markdown reader in its GitHub dialect
// and handed on as plain runs of text. Block syntax is never read here: a
// line that starts with "#" or "1." stays text, and line breaks and spaces
// stay as written.
namespace tessaloom::AnswerMarkdown {

struct Run {
    QString text;
    bool strong = false;
    bool emphasis = false;
    bool strike = false;
    bool code = false;
    QString link;  // only http, https and mailto addresses; empty otherwise
    bool operator==(const Run&) const = default;
};

// A lone "~" outside code spans, angle-bracket spans and escapes becomes
// "\~", so that "3~5" shows its tilde; runs of two or more stay.
QString escapeLoneTildes(const QString& text);

// Longer texts are shown without their marks, as one plain run: the time
// the reader takes grows with the square of the marks, and at this length a
// text of nothing but code spans or emphasis still reads in a few dozen
// milliseconds.
inline constexpr qsizetype kMaxMarkedLength = 1500;

// The runs of `text`, in order; adjacent runs differ in their marks. Never
// fails: a text the reader cannot take comes back as one plain run.
std::vector<Run> runs(const QString& text);

// The texts of one answer share an allowance of marked characters: a text
// the reader reads takes its length from `allowance`; from the first one
// longer than what is left, every text comes back as one plain run, as an
// over-long text does.
// Without it an answer of many paragraphs, each just under
// `kMaxMarkedLength`, would cost their sum.
std::vector<Run> runs(const QString& text, qsizetype& allowance);

// Whether a link to `address` may be opened from an answer.
bool isLiveLink(const QString& address);

}  // namespace tessaloom::AnswerMarkdown
