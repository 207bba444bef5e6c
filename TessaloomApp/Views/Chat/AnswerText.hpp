#pragma once
#include "TessaloomApp/Views/Chat/AnswerMarkdown.hpp"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QWidget>
#include <memory>
#include <optional>
#include <QTextBlockFormat>
#include <vector>

class QPainter;
class QTextDocument;

namespace tessaloom {

// A brand face at a size, looked up once per process: an answer asks for the
// same few faces hundreds of times, and each lookup asks the font database.
// The monospaced face is the system's.
QFont answerFace(const char* postScriptName, qreal size);
QFont answerMonospaced(int size);

// One wrapped text of an answer: runs of inline markdown and formula images
// on shared baselines, in one face, colour and line spacing. The user can
// select and copy it; links of the live kinds open in the browser or mail
// program. Everything is inserted as plain text: nothing in an answer is read
// as markup by the widget.
class AnswerText : public QWidget {
    Q_OBJECT
public:
    AnswerText(const QFont& font, const QColor& color, qreal lineSpacing, QWidget* parent = nullptr);
    ~AnswerText() override;

    void append(const std::vector<AnswerMarkdown::Run>& runs);
    void appendPlain(const QString& text);
    // A typeset formula: `image` at its natural size (its device pixel ratio
    // set), lowered below the baseline by `descent` points.
    void appendFormula(const QImage& image, qreal descent, const QString& source);

    // Starts a list item: a new paragraph indented by `indent`, its marker
    // right-aligned in a column `markerColumn` wide, then the gap; lines
    // after the first align with the text.
    void startItem(qreal indent, qreal markerColumn, const QString& marker, const QFont& markerFont,
                   const QColor& markerColor, qreal itemSpacing);
    static constexpr qreal kListGap = 6;

    // Room above the first line, inside the widget.
    void setTopPadding(qreal padding);

    QString plainText() const;
    QString selectedText() const;
    // The live link at `pos`, empty when there is none.
    QString linkAt(const QPoint& pos) const;
    const QTextDocument& document() const {
        build();
        return *document_;
    }

    // Text beyond this many characters is left out, an ellipsis in its
    // place: laid out whole, a megabyte on one line takes the GUI thread for
    // seconds at every width it is asked about.
    static constexpr qsizetype kMaxCharacters = 50000;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A live link was clicked; the widget has asked the desktop to open it.
    void linkActivated(const QString& address);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void layoutFor(int width) const;
    int positionAt(const QPoint& pos) const;
    void changed();
    bool queue(const QString& text, const QTextCharFormat& format);
    void build() const;

    std::unique_ptr<QTextDocument> document_;
    mutable QTextCursor cursor_;
    struct Unbuilt {
        QString text;
        QTextCharFormat format;
        std::optional<QTextBlockFormat> block;  // a paragraph starts here
        bool newBlock = false;
    };
    mutable std::vector<Unbuilt> unbuilt_;
    qsizetype queued_ = 0;
    QTextCursor selection_;
    QFont font_;
    QColor color_;
    qreal lineSpacing_;
    qreal extraDescent_ = 0;  // how far formulas reach below the last line
    mutable int laidOutWidth_ = -1;
    mutable int laidOutHeight_ = 0;
    // Heights at the last few widths asked for. Layouts ask at more than one
    // width in a pass (the hint's and the real one), and answering each from
    // the document alone would lay the text out anew at every switch.
    struct Measured {
        int width;
        int height;
    };
    mutable std::vector<Measured> measured_;
    QString pressedLink_;
    bool dragging_ = false;
};

}  // namespace tessaloom
