#pragma once
#include "TessaloomApp/Views/Kit/Brand.hpp"

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;
class QPainter;
class QRectF;
class QVBoxLayout;

namespace tessaloom {

// The chat screen's own colours on top of the brand tokens.
namespace ChatPalette {

inline constexpr QColor soft = Brand::paper;
inline constexpr QColor inputLine{216, 210, 205};
inline constexpr QColor navSelected{234, 229, 223};
inline constexpr QColor cardLine = Brand::cardLine;
inline constexpr QColor rowHover{243, 239, 234};
inline constexpr QColor panelLine{230, 225, 219};
inline constexpr QColor field{245, 242, 238};

}  // namespace ChatPalette

// The rounded box of the chat's cards, chips and buttons: filled with `fill`
// and bordered 1 wide inside its edge with `line`; an invalid or clear colour
// draws nothing of its part.
void paintRoundedBox(QPainter& painter, const QRectF& box, qreal radius, const QColor& fill, const QColor& line);

// A small label: "SUIT-Medium" 10 in gray on the soft fill with a line
// border, always 20 high and as wide as its text plus 10.
class ChatTag : public QWidget {
    Q_OBJECT
public:
    explicit ChatTag(const QString& text = {}, QWidget* parent = nullptr);
    void apply(const QString& text);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// A 28 by 28 borderless button holding one symbol; the soft fill shows under
// the pointer while the button is enabled, and a disabled one (or one inside
// a disabled container) is drawn at opacity 0.4. `help` is both the tooltip
// and the accessible name.
class ChatIconButton : public QAbstractButton {
    Q_OBJECT
public:
    ChatIconButton(const QString& systemName, const QString& help, QWidget* parent = nullptr);
    void setSystemName(const QString& systemName);
    QString systemName() const { return systemName_; }
    bool hovering() const { return hovering_; }
    // Whether the hover fill is drawn now.
    bool showsHoverFill() const { return hovering_ && isEnabled(); }
    qreal drawnOpacity() const { return isEnabled() ? 1.0 : 0.4; }
    QSize sizeHint() const override { return {28, 28}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString systemName_;
    bool hovering_ = false;
};

// The text button of the chat's dialogs: "SUIT-Medium" 12, 38 high, 14 of
// inset either side; primary is filled accent-dark with white text, the other
// kind white with a line border. Pressed, it is drawn at opacity 0.75. An
// optional symbol stands before or after the text, `spacing` apart.
class ChatDialogButton : public QAbstractButton {
    Q_OBJECT
public:
    ChatDialogButton(const QString& text, bool primary, QWidget* parent = nullptr);
    // A symbol sized like the system face at `pointSize`.
    void setSymbol(const QString& systemName, qreal pointSize, bool trailing = false, int spacing = 8);
    bool isPrimary() const { return primary_; }
    qreal drawnOpacity() const { return isDown() ? 0.75 : 1.0; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool primary_;
    QString symbol_;
    qreal symbolSize_ = 11;
    bool trailing_ = false;
    int spacing_ = 8;
};

// The frame of the chat's dialogs: a soft header with the title (one line,
// elided), an optional detail line and the close mark "닫기"; a white body;
// a soft footer row 73 high. It neither shows nor hides itself: the close
// mark emits `closeRequested` and the caller decides what closing means.
class ChatDialogFrame : public QWidget {
    Q_OBJECT
public:
    ChatDialogFrame(const QString& title, const std::optional<QString>& detail, int width,
                    std::optional<int> height, QWidget* parent = nullptr);

    // Takes `body` into the white middle, replacing any earlier one.
    void setBody(QWidget* body);
    QWidget* body() const { return body_; }
    // The footer row; callers add their views, a stretch first to push them
    // to the trailing end.
    QHBoxLayout* footer() const { return footer_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* detailLabel() const { return detail_; }
    QAbstractButton* closeButton() const { return close_; }
    void setTitle(const QString& title);

signals:
    void closeRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elideTitle();

    QString titleText_;
    QLabel* title_;
    QLabel* detail_ = nullptr;
    QAbstractButton* close_;
    QVBoxLayout* bodyHost_;
    QWidget* body_ = nullptr;
    QHBoxLayout* footer_;
};

// A rounded rectangle filled with `fill` and bordered 1 wide inside its
// outline with `border` (none when clear): cards, bubbles and info boxes.
class ChatBox : public QWidget {
    Q_OBJECT
public:
    ChatBox(QColor fill, QColor border, qreal radius, QWidget* parent = nullptr);
    void setFill(QColor fill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_, border_;
    qreal radius_;
};

namespace ChatText {

// A plain-text label in a brand face and colour; `lineSpacing` adds that
// many points between wrapped lines (the label then draws rich text of
// escaped content, never markup of the caller's).
QLabel* label(const QString& text, const QString& face, qreal size, const QColor& color, QWidget* parent,
              bool selectable = false, qreal lineSpacing = 0);
// The same text as the label shows it, for one that was given line spacing.
QString plain(const QLabel* label);

}  // namespace ChatText

// A label and its value side by side: the label in a 72 wide column that
// wraps, the value 12 after it, selectable.
class ChatInfoRow : public QWidget {
    Q_OBJECT
public:
    ChatInfoRow(const QString& label, const QString& value, QWidget* parent = nullptr);
    QLabel* labelView() const { return label_; }
    QLabel* valueView() const { return value_; }

private:
    QLabel* label_;
    QLabel* value_;
};

}  // namespace tessaloom
