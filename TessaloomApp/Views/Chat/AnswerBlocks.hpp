#pragma once
#include "TessaloomApp/Views/Chat/Citations.hpp"

#include <QColor>
#include <QFont>
#include <QString>
#include <functional>
#include <vector>

class QScrollArea;
class QWidget;

namespace tessaloom {

class AnswerText;

// The pieces an answer is drawn with. Each function builds a new widget
// without a parent; the caller places it.
namespace AnswerBlocks {

using SourceHandler = std::function<void(const ChatSource&)>;

// An answer holds at most this many blocks (headings, paragraphs, lists,
// quotes, dividers and table cells, one widget each) and display formulas
// as views of their own. A paragraph whose blocks would pass what is left
// shows as plain text; display formulas past it show as their source in the
// text around them. Thousands of widgets would take the GUI thread for
// seconds to build and lay out.
inline constexpr int kMaxBlocks = 2000;
inline constexpr int kMaxDisplayFormulas = 100;

// Characters of marked text (AnswerMarkdown) one answer reads in all; the
// texts past it show their marks as written.
inline constexpr qsizetype kMaxMarkedCharacters = 12000;

// What is left of an answer's blocks, display formulas and marked text while
// it is built.
struct Budget {
    int blocks = kMaxBlocks;
    int displayFormulas = kMaxDisplayFormulas;
    qsizetype marked = kMaxMarkedCharacters;
    bool operator==(const Budget&) const = default;
};

// Makes `scroller` a frameless, see-through sideways scroller of `content`
// (never vertical), with the scroll bar shown as `bar` says.
void makeSideways(QScrollArea* scroller, QWidget* content, Qt::ScrollBarPolicy bar);

// The text between two fences: its first line is the language label, the
// rest the code, which scrolls sideways and never wraps.
QWidget* codeBox(const QString& segment);

// A paragraph after its citation step: the table or block column, the
// citation chip and the unverified note. None when it would take no room.
QWidget* paragraphGroup(const Citations::Result& paragraph, const SourceHandler& onSource, Budget& budget);

// Headings, paragraphs, lists, quotes and dividers of `text`.
QWidget* blocksView(const QString& text, Budget& budget);

// Text with its formulas, in "SUIT-Regular" 13.
QWidget* paragraphView(const QString& text, const QColor& color, qreal lineSpacing, Budget& budget);

// Text as it was written, without marks or formulas, in "SUIT-Regular" 13.
QWidget* plainView(const QString& text);

// A grid of the rows, the header row first, each column `columnWidth` wide
// with `cellPadding` on both sides; it scrolls sideways.
QWidget* tableView(const std::vector<std::vector<QString>>& rows, Budget& budget, int columnWidth = 220,
                   int cellPadding = 12);

// Text pieces and inline formulas on one baseline; display formulas as their
// source. The caller's face and colour.
AnswerText* inlineText(const QString& text, const QFont& font, const QColor& color, Budget& budget);

// The note under a paragraph one of whose citations names no source.
QString unverifiedNote();

// How many formulas the widgets built since the last call show as their
// source only because MathJax has not typeset them yet; they are worth
// building again once it has (ChatMath::notifier).
int takePendingFormulas();

// A paragraph typesets at most this many formulas; the rest show their
// source. A code box shows at most this many characters of its code.
inline constexpr int kMaxFormulasPerPiece = 300;
inline constexpr qsizetype kMaxCodeLength = 50000;

// Tables wider or larger than this are shown as their text: as widgets
// they would take seconds to lay out and hundreds of screens to scroll.
inline constexpr int kMaxTableColumns = 64;
inline constexpr int kMaxTableCells = 4000;

}  // namespace AnswerBlocks

}  // namespace tessaloom
