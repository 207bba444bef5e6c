#pragma once
#include <QIcon>
#include <QWidget>
#include <functional>

class QMenu;
class QToolButton;

namespace tessaloom {

// A list row with paper behind it while the pointer is over it, and its menu
// button drawn only then (the button still takes clicks and keeps its place
// and its name).
class HoverMenuRow : public QWidget {
public:
    explicit HoverMenuRow(QWidget* parent = nullptr);

    // The row's menu button: the symbol "ellipsis" in gray in a 24 by 28
    // frame, opening `menu` at once, without an indicator. The caller puts it
    // in the row's layout.
    QToolButton* addMenuButton(const QString& name, QMenu* menu);
    QToolButton* menuButton() const { return menu_; }

    void setHovered(bool on);
    bool hovered() const { return hovered_; }
    // When set, the pointer's coming and going goes here instead, and the
    // owner marks the row (a page that marks one row at a time).
    std::function<void(bool inside)> onPointer;
    // Told whenever the mark changes.
    std::function<void(bool hovered)> onHoveredChanged;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QToolButton* menu_ = nullptr;
    QIcon icon_;
    bool hovered_ = false;
};

}  // namespace tessaloom
