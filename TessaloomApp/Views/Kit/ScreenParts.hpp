#pragma once
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"

#include <QAbstractButton>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QWidget>

// Small pieces the screens share: a background fill, a hairline, a busy indicator, a row that
// takes clicks over its whole rectangle, and the count of characters as a
// reader sees them.
namespace tessaloom::ScreenParts {

// Paints the widget's background in `color`.
inline void fill(QWidget* widget, const QColor& color) {
    widget->setAutoFillBackground(true);
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, color);
    widget->setPalette(p);
}

// A one-point line in the brand's line colour across the full width.
inline QWidget* rule(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    fill(line, Brand::line);
    return line;
}

// An indeterminate progress bar `width` wide with an accessible name.
inline QProgressBar* busy(QWidget* parent, const QString& name, int width = 40) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(width, 6);
    bar->setAccessibleName(name);
    return bar;
}

// User-perceived characters (grapheme clusters) of a text.
inline qsizetype graphemes(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (finder.toNextBoundary() != -1) ++n;
    return n;
}

// The close mark of a sheet: the symbol "xmark" at `pointSize` in `color`,
// centred in a square of `side` that takes the click, named "닫기".
inline QPushButton* closeMark(QWidget* parent, qreal pointSize, const QColor& color, int side) {
    auto* close = new QPushButton(parent);
    close->setFlat(true);
    close->setFixedSize(side, side);
    close->setAccessibleName(QStringLiteral("닫기"));
    close->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    close->setIcon(QIcon(SystemSymbol::pixmap(QStringLiteral("xmark"), pointSize, color, SystemSymbol::Weight::regular,
                                              parent->devicePixelRatioF())));
    return close;
}

// A button without chrome of its own: its layout's content is its label, and
// its whole rectangle, empty parts included, takes the click. It takes the
// window's roles, not a button's: labels inside inherit the background role and
// would otherwise draw in the button text colour instead of their own.
class PlainRow : public QAbstractButton {
public:
    explicit PlainRow(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setBackgroundRole(QPalette::Window);
        setForegroundRole(QPalette::WindowText);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }

protected:
    void paintEvent(QPaintEvent*) override {}
};

}  // namespace tessaloom::ScreenParts
