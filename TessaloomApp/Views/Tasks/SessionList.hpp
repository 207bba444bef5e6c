#pragma once
#include "TessaloomCore/Resume/TaskList.hpp"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

namespace tessaloom {

class SessionListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SessionIdRole = Qt::UserRole + 1 };
    using QAbstractListModel::QAbstractListModel;
    void setSessions(std::vector<SessionSummary> sessions);
    const SessionSummary& session(int row) const { return sessions_[static_cast<std::size_t>(row)]; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<SessionSummary> sessions_;
};

// Paints one session: its marker, day, time range and length, up to four
// summaries (or the title), the applications and resources, and the reopen
// button at the trailing end of its foot.
class SessionRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The rows are as wide as the list's viewport.
    void setView(QListView* view) { view_ = view; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where the reopen button of the row in `rect` is drawn.
    QRect reopenRect(const QRect& rect, const SessionSummary& session) const;

private:
    struct Body {
        QStringList lines;  // each at most two lines high
        QString more;       // "외 N개", or empty
    };
    static Body body(const SessionSummary& s);
    int bodyHeight(const SessionSummary& s, int width) const;
    int width() const;
    QListView* view_ = nullptr;
};

// The sessions of a task, newest first, laid out at their full height inside
// the detail's scrolling body; only the rows in sight are painted.
class SessionListView : public QListView {
    Q_OBJECT
public:
    explicit SessionListView(QWidget* parent = nullptr);
    void setSessions(std::vector<SessionSummary> sessions);
    SessionListModel* sessionModel() const { return model_; }
    QSize sizeHint() const override;

signals:
    void reopen(std::int64_t sessionId);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fitHeight();
    SessionListModel* model_;
    SessionRowDelegate* delegate_;
};

}  // namespace tessaloom
