#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace tessaloom {

// One entry of a pop-up menu: an optional symbol, the title, and a grey
// chevron when the entry opens a submenu. The whole line takes the click.
class PopRow : public QAbstractButton {
    Q_OBJECT
public:
    // Destructive entries.
    static constexpr QColor red{208, 57, 43};

    PopRow(const QString& icon, const QString& title, const QColor& color, bool chevron = false,
           QWidget* parent = nullptr);

    QString icon() const { return icon_; }
    QColor color() const { return color_; }
    bool hasChevron() const { return chevron_; }
    bool isHovered() const { return hover_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString icon_;
    QColor color_;
    bool chevron_;
    bool hover_ = false;
};

// A floating column of pop-up rows in a window of its own that closes on a
// click elsewhere or on Escape.
class PopMenu : public QFrame {
    Q_OBJECT
public:
    PopMenu(int width, QWidget* parent);

    // Adds a row; its click closes the menu first, then runs `action`, so
    // the menu is gone before the work starts.
    PopRow* addRow(PopRow* row, std::function<void()> action);
    // Adds a row that keeps the menu open (a submenu entry).
    void addWidget(QWidget* widget);
    void addDivider();
    QList<PopRow*> rows() const;

    // Shows the menu under `anchor` (left edges aligned), or beside it on its
    // trailing side; kept on the anchor's screen.
    void popupBelow(const QWidget* anchor);
    void popupBeside(const QWidget* anchor);
    // Shows the menu over `anchor`, its bottom edge on the anchor's top.
    void popupAbove(const QWidget* anchor);
    void popupAt(const QPoint& globalTopLeft);

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVBoxLayout* column_;
};

// "프로젝트로 옮기기": opens the projects beside itself; the project the item
// is in now, or plain chat when it is in none, is grey and disabled.
class MoveRow : public PopRow {
    Q_OBJECT
public:
    struct Project {
        std::string id;
        std::string title;
    };
    using Move = std::function<void(const std::optional<std::string>& projectID)>;

    // `close` closes the surrounding menu; `move` runs after both are closed.
    MoveRow(std::vector<Project> projects, std::optional<std::string> currentID, std::function<void()> close,
            Move move, QWidget* parent = nullptr);

    // The open list of projects, or null while it is closed.
    PopMenu* list() const { return list_; }

private:
    void toggle();
    std::vector<Project> projects_;
    std::optional<std::string> currentID_;
    std::function<void()> close_;
    Move move_;
    QPointer<PopMenu> list_;
};

}  // namespace tessaloom
