#pragma once
#include <QString>
#include <vector>

// TeX formulas in answer text: where they stand, and how the text around
// them groups into lines.
namespace tessaloom::ChatMath {

struct Segment {
    enum class Kind { text, inlineFormula, block };
    Kind kind = Kind::text;
    QString value;  // the text, or the formula's source without its delimiters
    bool operator==(const Segment&) const = default;

    static Segment text(QString v) { return {Kind::text, std::move(v)}; }
    static Segment inlineFormula(QString v) { return {Kind::inlineFormula, std::move(v)}; }
    static Segment block(QString v) { return {Kind::block, std::move(v)}; }
};

struct Line {
    enum class Kind { run, block };
    Kind kind = Kind::run;
    std::vector<Segment> run;  // text and inline segments; never a block
    QString formula;           // the display formula of a block line
    bool operator==(const Line&) const = default;
};

// "$$…$$" and "\[…\]" are display formulas, "\(…\)" and a strict "$…$" inline
// ones; code spans and "\$" are left alone. Consecutive text segments never
// occur and none is empty.
std::vector<Segment> segments(const QString& text);

// Text and inline segments flow together into runs; each display formula is
// a line of its own. Line breaks at the outer ends of a run are dropped, and
// a run of only blank text is dropped whole.
std::vector<Line> lines(const std::vector<Segment>& segments);

}  // namespace tessaloom::ChatMath
