#pragma once
#include <QObject>
#include <QWidget>

class QPainter;
class QVariantAnimation;

namespace tessaloom {

// Follows the pointer entering and leaving a widget and fades a value from 0
// (outside) to 1 (inside) with an ease-out of 0.12 seconds, repainting the
// widget as it goes. Widgets that draw their own hover look hold one.
class HoverFade : public QObject {
    Q_OBJECT
public:
    explicit HoverFade(QWidget* widget);

    bool hovered() const { return hovered_; }
    qreal value() const { return value_; }

    // Sets the hover flag as if the pointer had entered or left.
    void setHovered(bool hovered);

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* widget_;
    QVariantAnimation* animation_;
    bool hovered_ = false;
    qreal value_ = 0;
};

// The faint shade behind a hovered view: black at opacity 0.045, scaled by
// `amount` (0 to 1).
void paintHoverShade(QPainter& painter, const QRectF& rect, qreal cornerRadius, qreal amount);

// Lays the hover shade behind any content widget while the pointer is over
// it. The shade always has its place, so showing it never moves the layout;
// with `active` false it never shows, but the hover is still followed, so
// turning `active` on under the pointer shows the shade at once.
class HoverHighlight : public QWidget {
    Q_OBJECT
public:
    HoverHighlight(QWidget* content, qreal cornerRadius, bool active, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    bool isActive() const { return active_; }
    void setActive(bool active);
    HoverFade* hover() const { return hover_; }
    // The opacity of the shade now drawn.
    qreal shadeOpacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_;
    qreal cornerRadius_;
    bool active_;
    HoverFade* hover_;
};

}  // namespace tessaloom
