#pragma once
#include "TessaloomApp/State/TaskState.hpp"

#include <QDialog>
#include <set>

class QAbstractButton;

namespace tessaloom {

class BrandButton;

// The sheet in which the user ticks what of a task or session to reopen: the
// proposed items first ("마지막에 하던 것"), the rest below; ticks change
// only this sheet's copy of the plan until "열기".
class ResumeSheet : public QDialog {
    Q_OBJECT
public:
    ResumeSheet(TaskState& state, const ResumeRequest& request, QWidget* parent = nullptr);

    const ResumeRequest& request() const { return request_; }
    // The row's second line: the opening application's name and the path with
    // the home folder written "~"; "앱 열기" for applications.
    static QString detail(const ResumePlan::Item& item, const QString& home, const TaskState& tasks);
    std::vector<QAbstractButton*> rows() const { return rows_; }
    BrandButton* openButton() const { return open_; }
    BrandButton* cancelButton() const { return cancel_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* group(const QString& title, bool selected, QWidget* parent);
    void refreshCount();

    TaskState& state_;
    ResumeRequest request_;
    std::set<std::string> initiallySelected_;
    std::vector<QAbstractButton*> rows_;
    BrandButton* open_;
    BrandButton* cancel_;
};

}  // namespace tessaloom
