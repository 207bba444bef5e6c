#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

class QLabel;

namespace tessaloom {

// The warm palette of the first-run sheet and the splash.
namespace OB {
inline constexpr QColor bg{239, 236, 232};
inline constexpr QColor accent{138, 117, 102};
inline constexpr QColor border{221, 215, 209};
inline constexpr QColor chip{239, 233, 227};
inline constexpr QColor brown{74, 63, 56};
inline constexpr QColor warn{169, 67, 43};
inline constexpr QColor ok{47, 143, 91};
// #6B5A4E at opacity 0.1.
inline constexpr QColor shadow{107, 90, 78, 26};
}  // namespace OB

// The onboarding pictures of the resource folder "Brand". A picture that is
// found is kept for the process; a missing one is looked for again next time.
namespace OnboardingArt {
QImage image(const QString& name);
}

// A picture `size` square, scaled to fit; an empty square when it is missing.
class ArtImage : public QWidget {
public:
    ArtImage(const QString& name, int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString name_;
};

// A left arrow of three triangles fading from dark to light, 29 by 11.
class BackMark : public QWidget {
public:
    explicit BackMark(QWidget* parent = nullptr);
    static void paint(class QPainter& p, QPointF origin);

protected:
    void paintEvent(QPaintEvent*) override;
};

// The bottom bar's back control: the mark and its label, all of it the hit area.
class BackButton : public QAbstractButton {
public:
    BackButton(const QString& label, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// The sheet's capsule buttons: primary (filled) and secondary (outlined),
// 50 high; or a pill of a given height and text size.
class CapsuleButton : public QAbstractButton {
public:
    enum class Kind { primary, secondary, pill };
    CapsuleButton(const QString& label, Kind kind, QWidget* parent = nullptr, qreal height = 50, qreal textSize = 15);
    QSize sizeHint() const override;
    Kind kind() const { return kind_; }
    // A system symbol after the label, 8 apart (a link that leaves the program).
    void setTrailingSymbol(const QString& symbol);
    // The opacity the button is drawn at in its present state.
    qreal opacity() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Kind kind_;
    qreal height_, textSize_;
    QString symbol_;
};

namespace OnboardingKit {

// A numbered disc: 13-point digits above a size of 24, else 11.
QWidget* numberDot(int number, int size, QWidget* parent);
qreal numberDotTextSize(int size);
// The disc at 22 and its title.
QWidget* stepChip(int number, const QString& title, QWidget* parent);
// A check mark and "허용됨" in the success colour, 32 high.
QWidget* grantedLabel(qreal size, QWidget* parent);

}  // namespace OnboardingKit

}  // namespace tessaloom
