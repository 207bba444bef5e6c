#pragma once
#include <QPointer>
#include <QWidget>

class QAbstractScrollArea;
class QTimer;
class QVariantAnimation;

namespace tessaloom {

// Replaces a vertical list's scroll bar with a thin light line 3 points inside
// its right edge that shows while the user scrolls and fades out 0.8 seconds
// after the last movement. Created by `attach`; lives as a child of the area.
class ThinScrollLight : public QWidget {
    Q_OBJECT
public:
    struct Metrics {
        double offset = 0;   // vertical content offset
        double content = 0;  // content height
        double view = 0;     // visible height
        bool operator==(const Metrics&) const = default;
    };

    // Hides the area's vertical scroll bar (the wheel and keys still scroll)
    // and lays the line over it.
    static ThinScrollLight* attach(QAbstractScrollArea* area);

    const Metrics& metrics() const { return m_; }
    bool isLineVisible() const { return visible_; }
    // The line's opacity now drawn (fading in or out over 0.25 seconds).
    qreal lineOpacity() const { return opacity_; }
    // The line's rectangle within the overlay; empty when nothing is drawn.
    QRectF lineRect() const;

    // Shows the line and restarts the fade-out timer.
    void flash();
    // Takes new scroll geometry; a changed offset flashes the line, a change
    // of size alone only moves it.
    void setMetrics(const Metrics& metrics);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    explicit ThinScrollLight(QAbstractScrollArea* area);
    void readGeometry();
    void place();
    void setVisible_(bool visible);

    QPointer<QAbstractScrollArea> area_;
    Metrics m_;
    bool visible_ = false;
    qreal opacity_ = 0;
    QTimer* hide_;
    QVariantAnimation* fade_;
};

}  // namespace tessaloom
