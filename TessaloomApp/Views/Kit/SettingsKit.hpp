#pragma once
#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QLineEdit;
class QMenu;
class QVBoxLayout;
class QVariantAnimation;

namespace tessaloom {

class HoverFade;

// The small gray caption above a group of rows.
class SectionLabel : public QLabel {
    Q_OBJECT
public:
    SectionLabel(const QString& text, int top, int inset, int bottom, std::optional<int> height = std::nullopt,
                 QWidget* parent = nullptr);
};

// A group of rows stacked without gaps; the rows' hairlines are the only
// separators, and the card draws no outline of its own.
class SettingCard : public QWidget {
    Q_OBJECT
public:
    explicit SettingCard(QWidget* parent = nullptr);
    void addRow(QWidget* row);

private:
    QVBoxLayout* column_;
};

// One settings row: an optional icon, the title (with the detail as its
// tooltip), and the caller's control at the right end; at least 48 points
// high and closed by a one-point hairline.
class SettingRow : public QWidget {
    Q_OBJECT
public:
    struct Icon {
        QString symbol;  // a system symbol name, drawn at 13 points in tabText
        QImage image;    // wins over the symbol when set
    };

    SettingRow(const QString& title, const std::optional<QString>& detail, const Icon& icon, int top, int bottom,
               QWidget* trailing, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    // The icon slot; null when the row has no icon.
    QLabel* iconLabel() const { return icon_; }
    QWidget* trailing() const { return trailing_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* icon_ = nullptr;
    QLabel* title_;
    QWidget* trailing_;
};

// Explanatory gray text under or between rows.
class InfoLine : public QLabel {
    Q_OBJECT
public:
    explicit InfoLine(const QString& text, QWidget* parent = nullptr);
};

// Gray note text with space above and below; it draws no box.
class NoteBox : public QLabel {
    Q_OBJECT
public:
    explicit NoteBox(const QString& text, QWidget* parent = nullptr);
};

// A small gray tag on a paper-coloured rounded background.
class GrayBadge : public QWidget {
    Q_OBJECT
public:
    explicit GrayBadge(const QString& text, QWidget* parent = nullptr);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// The light field look of the settings screens: a rounded rectangle of radius
// 8 filled with sRGB (245, 242, 238).
void paintSettingField(QPainter& painter, const QRectF& rect);
inline constexpr QColor kSettingFieldFill{245, 242, 238};

// Gives any content widget the field look: 12 points of padding at both
// sides, exactly `height` high, the content centred, the field behind it.
class SettingField : public QWidget {
    Q_OBJECT
public:
    SettingField(QWidget* content, int height, QWidget* parent = nullptr);
    QWidget* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_;
};

// The on/off control of settings rows: an empty circle when off, a filled
// blue check-mark circle when on, swapped with a short cross-fade; a circular
// hover shade; 40 % opacity and no clicks when disabled.
class BrandSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit BrandSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {30, 30}; }
    QSize minimumSizeHint() const override { return sizeHint(); }
    HoverFade* hover() const { return hover_; }
    static constexpr QColor offColor{201, 196, 191};

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HoverFade* hover_;
    QVariantAnimation* swap_;
    qreal on_ = 0;  // 0 off, 1 on, in between while swapping
};

// A pop-up menu over (value, label) pairs, showing the current value's label
// in the light field with a small chevron; a value matching no option shows
// as itself.
class BrandMenu : public QAbstractButton {
    Q_OBJECT
public:
    using Options = std::vector<std::pair<QString, QString>>;  // value, label

    BrandMenu(const QString& selection, Options options, int width, QWidget* parent = nullptr);

    QString selection() const { return selection_; }
    void setSelection(const QString& value);
    void setOptions(Options options);
    const Options& options() const { return options_; }
    QString shownLabel() const;
    // The menu that opens on click, built anew from the options.
    QMenu* buildMenu();

    QSize sizeHint() const override { return {width_, 36}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void selectionChanged(const QString& value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void choose(const QString& value);
    QString selection_;
    Options options_;
    int width_;
};

// A one-line text field, plain or secure, in the light field: a gray
// placeholder, no focus ring, and a click anywhere in the field puts the
// caret in it.
class BrandInput : public QWidget {
    Q_OBJECT
public:
    BrandInput(const QString& text, const QString& placeholder, int width, bool secure, int height,
               QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    void setSecure(bool secure);
    bool isSecure() const;
    QLineEdit* field() const { return field_; }
    QSize sizeHint() const override { return size_; }
    QSize minimumSizeHint() const override { return size_; }

signals:
    void textEdited(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QLineEdit* field_;
    QSize size_;
};

}  // namespace tessaloom
