#pragma once
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QString>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QLayout;
class QScrollArea;

namespace tessaloom {

class HoverFade;

// The pieces the composer and its menus are built from.
namespace ComposerKit {

// A label in a brand face, one line.
QLabel* text(const QString& value, const char* face, qreal size, const QColor& color, QWidget* parent);
// A frameless scroll area that paints nothing of its own: it lies on a card,
// a menu or the page.
QScrollArea* clearScroll(QWidget* parent);
// Empties a layout whose widgets are rebuilt; they go once the click that
// may have caused the rebuild has returned.
void clearLayout(QLayout* layout);
// The white panel of a card or a menu: rounded, with a 1-point border
// inside its outline.
void paintPanel(QWidget* widget, const QColor& border, qreal radius);

}  // namespace ComposerKit

// A system symbol drawn centred in its own box; hidden from accessibility.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString& name, qreal pointSize, const QColor& color, QWidget* parent = nullptr,
               SystemSymbol::Weight weight = SystemSymbol::Weight::regular);
    void apply(const QString& name, const QColor& color);
    const QString& name() const { return name_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    qreal pointSize_;
    QColor color_;
    SystemSymbol::Weight weight_;
};

// A floating panel: white, rounded 8, a line border and a soft shadow. As a
// popover it closes on a click outside it and reports its closing.
class ComposerPopup : public QFrame {
    Q_OBJECT
public:
    ComposerPopup(QWidget* content, QWidget* parent);
    QWidget* content() const { return content_; }
    // Places the panel next to `anchor`: above it (arrow on the bottom edge),
    // below it or at its trailing side, kept on the anchor's screen.
    enum class Edge { above, below, trailing };
    void showAt(QWidget* anchor, Edge edge);

signals:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_;
};

// One row of the composer's menus: an optional symbol, the title, flexible
// space and a trailing view, filled while the pointer is over it.
class MenuRow : public QAbstractButton {
    Q_OBJECT
public:
    MenuRow(const QString& icon, const QString& title, QWidget* trailing, QWidget* parent = nullptr);
    QWidget* trailing() const { return trailing_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QWidget* trailing_;
    bool hover_ = false;
};

// The on/off pill at the end of a switching row; it only draws.
class WebSwitch : public QWidget {
    Q_OBJECT
public:
    explicit WebSwitch(bool on, QWidget* parent = nullptr);
    void apply(bool on);
    bool isOn() const { return on_; }
    QSize sizeHint() const override { return {26, 15}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_;
};

// A pill of the composer: symbol, text and an optional remove mark. The
// bottom strip's chips are capsules in the selected colours; attachments
// are soft rounded boxes.
class ComposerChip : public QWidget {
    Q_OBJECT
public:
    enum class Style { strip, attachment };
    ComposerChip(Style style, const QString& icon, const QString& text, const QString& help,
                 std::function<void()> remove, QWidget* parent = nullptr);
    QString text() const { return text_; }
    // The remove mark, none for a chip without one.
    QAbstractButton* removeButton() const { return remove_; }
    void setRemoveEnabled(bool enabled);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style style_;
    QString text_;
    QAbstractButton* remove_ = nullptr;
};

// A pill that switches a pinned skill on and off for the conversation.
class SkillToggleChip : public QAbstractButton {
    Q_OBJECT
public:
    SkillToggleChip(const QString& title, bool applied, QWidget* parent = nullptr);
    bool applied() const { return applied_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool applied_;
};

// The round send button: an arrow while the user writes, a stop square
// while an answer runs.
class ComposerSendButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ComposerSendButton(QWidget* parent = nullptr);
    void apply(bool stopMode, bool enabled);
    bool stopMode() const { return stop_; }
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool stop_ = false;
};

}  // namespace tessaloom
