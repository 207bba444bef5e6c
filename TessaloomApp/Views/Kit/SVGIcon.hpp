#pragma once
#include <QColor>
#include <QPainterPath>
#include <QString>
#include <QWidget>

class QLabel;

namespace tessaloom {

// A line icon drawn from SVG path data on a 24 by 24 grid, without any image
// file. The parser is small and lenient: it reads the subset of the path
// grammar our icons use (M L H V C S A Z, absolute and relative, implicit
// repetition) and never reports an error.
namespace SVGIcon {

// The outline of `d` scaled to `rect`: one scale taken from the width
// (width / 24) for both axes, placed at the rectangle's top-left corner.
QPainterPath path(QStringView d, const QRectF& rect);

// The number of numbers a command letter takes; 0 for unknown letters.
int arity(QChar command);

}  // namespace SVGIcon

// Draws an `SVGIcon` path in its own rectangle, stroked or filled in the
// caller's colour.
class SVGIconView : public QWidget {
    Q_OBJECT
public:
    explicit SVGIconView(const QString& d = {}, QWidget* parent = nullptr);

    void apply(const QString& d);
    void setStroke(const QColor& color, qreal width);
    void setFill(const QColor& color);
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString d_;
    QColor color_;
    qreal lineWidth_ = 1.5;
    bool filled_ = false;
};

// Icons named by the system symbol names the screens use ("chevron.left",
// "checkmark.circle.fill" ...), drawn from the open icon set the build copies
// into the resource folder "Symbols". A name without an icon draws nothing.
namespace SystemSymbol {

enum class Weight { regular, medium, semibold };

// The symbol tinted `color`, sized like a glyph of the system face at
// `pointSize`, for a screen of pixel ratio `devicePixelRatio`. Null when the
// symbol has no icon.
QPixmap pixmap(const QString& name, qreal pointSize, const QColor& color, Weight weight = Weight::regular,
               qreal devicePixelRatio = 1);

// The side in logical pixels of a symbol at `pointSize`.
int side(qreal pointSize);

// The symbol as a label of its own side, drawn for the pixel ratio of `parent`.
QLabel* label(const QString& name, qreal pointSize, const QColor& color, QWidget* parent);

}  // namespace SystemSymbol

}  // namespace tessaloom
