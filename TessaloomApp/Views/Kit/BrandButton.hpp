#pragma once
#include <QAbstractButton>
#include <QWidget>

namespace tessaloom {

class HoverFade;

// A small framed text tag: "SUIT-Medium" 10 in ink on a faint sky fill with a
// sky border.
class BrandBadge : public QWidget {
    Q_OBJECT
public:
    explicit BrandBadge(const QString& text = {}, QWidget* parent = nullptr);
    void apply(const QString& text);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// The application's text button in its kinds: `primary` is filled,
// `secondary` fills only under the pointer, `destructive` is filled like
// `primary` with its label in the warning red. Pressed, the whole button is drawn
// at opacity 0.75; a disabled button keeps its resting look and ignores the
// pointer. The label is "SUIT-Medium" 11 unless the caller sets a font.
class BrandButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { primary, secondary, destructive };

    explicit BrandButton(const QString& text = {}, Kind kind = Kind::primary, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    void setKind(Kind kind);
    // Lit: under the pointer and enabled.
    bool isLit() const;
    HoverFade* hover() const { return hover_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static QColor restingFill(Kind kind);
    static QColor litFill(Kind kind);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
    HoverFade* hover_;
};

}  // namespace tessaloom
