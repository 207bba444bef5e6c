#pragma once
#include <QPointer>
#include <QWidget>

class QAbstractScrollArea;
class QTimer;
class QVariantAnimation;

namespace tessaloom {

// Replaces a scroll area's bar with a thin light line 3 points inside its
// right edge (a list or conversation that scrolls down) or its bottom edge
// (a wide table or code that scrolls sideways), that shows while the user
// scrolls and fades out 0.8 seconds after the last movement. It takes no
// room from the content. Created by `attach`; lives as a child of the area.
class ThinScrollLight : public QWidget {
    Q_OBJECT
public:
    struct Metrics {
        double offset = 0;   // content offset along the line
        double content = 0;  // content length along the line
        double view = 0;     // visible length along the line
        bool operator==(const Metrics&) const = default;
    };

    // Hides the area's scroll bar of that orientation (the wheel and keys
    // still scroll) and lays the line over the content.
    static ThinScrollLight* attach(QAbstractScrollArea* area, Qt::Orientation orientation = Qt::Vertical);

    Qt::Orientation orientation() const { return orientation_; }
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
    ThinScrollLight(QAbstractScrollArea* area, Qt::Orientation orientation);
    void readGeometry();
    void place();
    void setVisible_(bool visible);

    QPointer<QAbstractScrollArea> area_;
    Qt::Orientation orientation_;
    Metrics m_;
    bool visible_ = false;
    qreal opacity_ = 0;
    QTimer* hide_;
    QVariantAnimation* fade_;
};

}  // namespace tessaloom
