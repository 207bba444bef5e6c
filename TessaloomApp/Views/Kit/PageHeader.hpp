#pragma once
#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;

namespace tessaloom {

class HoverFade;

// A small caption line over a heading or a figure: "SUIT-SemiBold" 11, gray.
class Eyebrow : public QLabel {
    Q_OBJECT
public:
    explicit Eyebrow(const QString& text = {}, QWidget* parent = nullptr);
    void apply(const QString& text);
};

// The white title band at the top of a page: the title, an optional one-line
// detail beside it on the same baseline, and the page's own controls at the
// trailing edge, aligned with the bottom of the title block. A one-point rule
// closes the band.
class BrandPageHeader : public QWidget {
    Q_OBJECT
public:
    explicit BrandPageHeader(QWidget* parent = nullptr);

    void apply(const QString& title, const std::optional<QString>& detail = std::nullopt);
    // The page's controls; the header takes ownership. Null removes them.
    void setTrailing(QWidget* trailing);

    QString title() const;
    std::optional<QString> detail() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class TitleBlock;
    TitleBlock* titleBlock_;
    QHBoxLayout* row_;
    QWidget* trailing_ = nullptr;
};

// One text tab of a `TextTabs` bar.
class TextTab : public QAbstractButton {
    Q_OBJECT
public:
    TextTab(const QString& title, QWidget* parent = nullptr);

    void apply(bool selected, int count, const QColor& selectedFill);
    bool isSelected() const { return selected_; }
    int count() const { return count_; }
    HoverFade* hover() const { return hover_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool selected_ = false;
    int count_ = 0;
    QColor selectedFill_;
    HoverFade* hover_;
};

// A white bar of text tabs, one per title in the given order, with an optional
// count after a title. A click selects the tab at once and reports its index
// through `selected` (also for the tab already selected); the page may apply
// another selection at any time.
class TextTabs : public QWidget {
    Q_OBJECT
public:
    TextTabs(const QStringList& titles, const QColor& selectedFill, QWidget* parent = nullptr);

    // Selects the tab at `index` and shows `badge(i)` after each tab's title
    // when it is 1 or more.
    void apply(int index, const std::function<int(int)>& badge = {});
    int selection() const { return selection_; }
    TextTab* tab(int index) const;
    int count() const;

signals:
    void selected(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<TextTab*> tabs_;
    QColor selectedFill_;
    int selection_ = -1;
    std::function<int(int)> badge_;
};

}  // namespace tessaloom
