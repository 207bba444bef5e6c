#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;

namespace tessaloom {

class HoverFade;

namespace TasksKit {

// A label in one of the brand faces.
QLabel* text(const QString& value, const char* face, qreal size, const QColor& color, QWidget* parent = nullptr);
// A system symbol drawn as a label.
QLabel* symbol(const QString& name, qreal size, const QColor& color, QWidget* parent = nullptr);
// The centred message of an empty tab: a symbol, a title and one line.
QWidget* emptyNote(const QString& symbolName, qreal symbolSize, const QString& title, const QString& line,
                   QWidget* parent = nullptr);
// Inline markdown of one line (strong, emphasis, code, links) as rich text
// made from the escaped line; links keep only web and mail addresses, and
// block syntax stays as written.
QString inlineMarkdown(const QString& line);
// Fills the widget's background with the colour.
void fill(QWidget* widget, const QColor& color);
// The footer of a sheet: 63 points high on paper, its buttons (added to the
// returned layout) at the trailing end, 8 points apart.
QHBoxLayout* sheetFooter(QVBoxLayout* sheet, QWidget* parent);
// Draws the widget at opacity 0.4 while `dimmed`, as it is otherwise.
void dim(QWidget* widget, bool dimmed);

}  // namespace TasksKit

// One line of plain text cut to the width it is given, in the middle or at
// the end; its accessible name is the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent = nullptr);
    QString fullText() const { return full_; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString full_;
    Qt::TextElideMode mode_;
};

// A button without chrome whose whole rectangle takes the click: a row of
// text (and optional trailing symbol), drawn with the hover shade.
class PlainRowButton : public QAbstractButton {
    Q_OBJECT
public:
    PlainRowButton(QWidget* content, qreal cornerRadius, bool hoverShade, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* content_;
    qreal radius_;
    HoverFade* hover_ = nullptr;
};

}  // namespace tessaloom

#include "TessaloomApp/Views/Kit/BrandButton.hpp"

namespace tessaloom {

// A brand button whose label is a system symbol followed by text (or the
// symbol alone), the two `spacing` points apart.
class SymbolButton : public BrandButton {
    Q_OBJECT
public:
    SymbolButton(const QString& symbol, qreal symbolSize, const QString& text, Kind kind, int spacing,
                 int extraPadding = 0, QWidget* parent = nullptr);
    void apply(const QString& symbol, const QString& text);
    QString symbolName() const { return symbol_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    qreal symbolSize_;
    int spacing_;
    int extra_;
};

}  // namespace tessaloom
