#pragma once
#include <QAbstractButton>
#include <QMenu>
#include <QString>
#include <string>

namespace tessaloom {

class ProjectState;

// The capsule button of the projects screens, in three kinds. A disabled pill
// is drawn at opacity 0.38, a pressed one at 0.75; there is no hover look.
class ProjectPill : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { secondary, primary, soft };

    ProjectPill(const QString& text, Kind kind, QWidget* parent = nullptr);
    // A system symbol drawn after the label ("chevron.down") or before it.
    void setSymbol(const QString& name, qreal pointSize, bool trailing);

    Kind kind() const { return kind_; }
    qreal opacity() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
    QString symbol_;
    qreal symbolSize_ = 0;
    bool trailing_ = false;
};

// "프로젝트로 옮기기": every project, then the way out of any project. The
// entries follow the projects model each time the menu opens.
class ProjectMoveMenu : public QMenu {
    Q_OBJECT
public:
    ProjectMoveMenu(ProjectState& projects, std::string itemID, QWidget* parent = nullptr);
    // Builds the entries from the model as it is now.
    void rebuild();

private:
    ProjectState& projects_;
    std::string itemID_;
};

}  // namespace tessaloom
