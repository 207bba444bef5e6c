#pragma once
#include <QWidget>

class QTimer;
class QVariantAnimation;

namespace tessaloom {

// A one-line label for narrow rows. While the pointer is over its row (or
// over the label) and the text is wider than the label, the text slides once
// at 30 points a second, after 0.4 seconds, until its end shows at the right
// edge; it jumps back when the pointer leaves. Font and colour come from the
// surrounding widget (its font and window-text colour).
class HoverScrollingText : public QWidget {
    Q_OBJECT
public:
    explicit HoverScrollingText(const QString& text = {}, QWidget* parent = nullptr);

    void apply(const QString& text);
    QString text() const { return text_; }
    // The row that holds the label tells whether the pointer is over it.
    void setRowHovered(bool hovered);
    void setReduceMotion(bool reduce);

    bool isHovered() const { return hovered_; }
    // The text's full width on one line, and how much of it does not fit.
    int textWidth() const;
    int overflow() const;
    bool isScrolling() const;
    // The current horizontal shift of the text (0 or negative).
    qreal offset() const { return offset_; }
    // How long the slide lasts, in seconds.
    double slideSeconds() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString flattened() const;
    void refresh();

    QString text_;
    bool rowHovered_ = false;
    bool hovered_ = false;
    bool reduceMotion_ = false;
    bool scrolling_ = false;
    qreal offset_ = 0;
    QTimer* delay_;
    QVariantAnimation* slide_;
};

}  // namespace tessaloom
