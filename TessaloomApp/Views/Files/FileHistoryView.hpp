#pragma once
#include "TessaloomApp/Views/Files/FilesKit.hpp"

#include <QWidget>

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace tessaloom {

class AppState;
class PageNumbers;

// The records tab's "지난 기록" section: the decided suggestions of the
// current page as a table of file, field, folder, outcome and time, with an
// undo for moved files and a pager when there is more than one page.
class FileHistoryView : public QWidget {
    Q_OBJECT
public:
    explicit FileHistoryView(AppState& state, QWidget* parent = nullptr);
    void apply();

    // The outcome label of a status; an unknown status shows as stored.
    static QString label(const std::string& status);
    // The folder a row names: where a moved file went, else the suggestion.
    static std::string folder(const FileSuggestion& s);

    QList<QWidget*> rows() const { return rows_; }
    PageNumbers* pager() const { return pager_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    AppState& state_;
    QStackedLayout* stack_;
    SectionTitle* title_;
    QScrollArea* scroll_;
    QVBoxLayout* list_;
    PageNumbers* pager_;
    QList<QWidget*> rows_;
    std::vector<FileSuggestion> shown_;
    FileFieldMap shownFields_;
    int shownPage_ = -1;
};

}  // namespace tessaloom
