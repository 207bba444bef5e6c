#pragma once
#include <QAbstractButton>
#include <QWidget>

#include <optional>
#include <vector>

class QHBoxLayout;

namespace tessaloom {

class HoverFade;

// The numbered pager under a long list: a previous arrow, a short run of page
// numbers with "…" where pages are skipped, and a next arrow. It keeps no
// page index: every choice goes out through `select`, and the caller applies
// the new position. Indexes are 0-based; the numbers shown are index + 1.
class PageNumbers : public QWidget {
    Q_OBJECT
public:
    explicit PageNumbers(QWidget* parent = nullptr);

    void apply(int current, int pages);
    int current() const { return current_; }
    int pages() const { return pages_; }

    // The slots for a position: a page index, or none for a gap.
    static std::vector<std::optional<int>> numbers(int current, int pages);

    // The buttons now shown, for the host and for tests.
    QAbstractButton* previousArrow() const { return previous_; }
    QAbstractButton* nextArrow() const { return next_; }
    QList<QAbstractButton*> pageButtons() const { return pageButtons_; }

signals:
    void select(int index);

private:
    QAbstractButton* makeArrow(const QString& symbol, const QString& label, int target);

    QHBoxLayout* row_;
    int current_ = 0;
    int pages_ = 0;
    QAbstractButton* previous_ = nullptr;
    QAbstractButton* next_ = nullptr;
    QList<QAbstractButton*> pageButtons_;
};

}  // namespace tessaloom
