#pragma once
#include "TessaloomCore/Support/Clock.hpp"

#include <QImage>
#include <QPointF>
#include <QWidget>

class QTimer;

namespace tessaloom {

// The application's mascot as a living figure: a body whose eyes blink,
// glance aside and turn into a smile while the figure breathes, sways and
// bobs. Every pose is computed from the time of the frame, so the same
// instant always gives the same pose. Frames come at most 30 times a second,
// only while the mascot is shown in the active window and motion is allowed.
class GazingMark : public QWidget {
    Q_OBJECT
public:
    enum class Drawing {
        threeLayer,   // body, open eyes and smiling eyes pictures
        paintedEyes,  // the body icon with eyes painted as shapes that follow the pointer
        still,        // the matte icon, without movement
        none,         // no picture: empty, takes no space
    };

    // The pictures the figure is made of; null ones are missing.
    struct Pictures {
        QImage body, eyesIdle, eyesSmile;  // the three-layer drawing
        QImage iconBody, iconMatte;
        static Pictures brand();           // the brand's pictures
    };

    explicit GazingMark(qreal size, QWidget* parent = nullptr, Clock clock = systemClock(),
                        Pictures pictures = Pictures::brand());

    qreal side() const { return size_; }
    bool isSmiling() const { return smiling_; }
    void setSmiling(bool smiling);
    // The desktop offers no reduce-motion setting to the toolkit; the host
    // passes it in. On, the figure stands still.
    void setReduceMotion(bool reduce);
    bool reduceMotion() const { return reduceMotion_; }

    Drawing drawing() const;
    // The drawing that the pictures at hand allow.
    static Drawing choose(bool allThreeMascotPictures, bool iconBody, bool iconMatte);
    bool isAnimating() const;

    // Seconds since 1 January 2001 UTC, the time base of every schedule below.
    double frameTime() const;

    // The blink curve: 1 while the eyes are open, down to `floor` mid-blink;
    // one blink in every period of 3.7 seconds at a moment the period's hash
    // picks.
    static double openness(double t, double floor);
    // The sideways slide of the eyes of the three-layer drawing.
    static double glance(double t, double size);
    // The upward hop of the three-layer drawing (negative is up).
    static double hop(double t, double size);
    // The shift of the painted eyes toward the pointer: 1.8 % of the size at
    // 200 points' distance and beyond, less when closer, none at the centre.
    static QPointF gazeOffset(QPointF center, QPointF pointer, double size);
    // A fixed value in [0, 1) for each period index.
    static double hash(double n);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateTimer();
    double poseTime() const;
    void paintThreeLayer(QPainter& p, double t);
    void paintPaintedEyes(QPainter& p, double t);
    QPointF gaze() const;

    qreal size_;
    Clock clock_;
    Pictures pictures_;
    QTimer* frames_;
    bool smiling_ = false;
    bool reduceMotion_ = false;
    double smileChangedAt_ = -1e9;  // clock seconds of the last change of `smiling`
    double frozenAt_ = -1;          // pose time held while paused; -1 when running
    QPointF eyeOffset_;
    double eyeOffsetAt_ = 0;
};

}  // namespace tessaloom
