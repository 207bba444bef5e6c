#pragma once
#include "TessaloomApp/Views/Library/LibraryLook.hpp"
#include "TessaloomCore/Resume/TaskList.hpp"

#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <set>

class QAbstractButton;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QScrollArea;

namespace tessaloom {

class AppState;
class BackgroundJobs;
class LibraryHome;
class LibraryKindView;
class LibraryState;

// The library page: the home dashboard, one list per kind and a combined
// list, a search over titles, and the preview, rename, delete, export and
// import of items. Without a title a sidebar of kinds leads the page and
// the lists run newest first; with one, a header with the title and two
// menus (kind and order) take its place.
class LibraryView : public QWidget {
    Q_OBJECT
public:
    LibraryView(LibraryState& library, AppState& state, QString initialKind = QStringLiteral("home"),
                std::optional<QString> title = std::nullopt, QWidget* parent = nullptr);
    ~LibraryView() override;

    // The kind keys in sidebar order: "home", "" (every kind), "upload",
    // "generated", "note", "recording".
    static const std::vector<std::pair<QString, QString>>& kinds();

    const QString& kind() const { return kind_; }
    void setKind(const QString& kind);
    const QString& query() const { return query_; }
    void setQuery(const QString& query);
    LibrarySort sort() const { return sort_; }
    void setSort(LibrarySort sort);

    // What the list region shows, in order; the empty state's title.
    const std::vector<LibraryEntry>& entries() const { return entries_; }
    QString emptyTitle() const;
    const LibraryActions& actions() const { return actions_; }
    const std::map<std::string, LibraryTextInfo>& infos() const { return infos_; }

    // The pieces on screen (tests).
    LibraryHome* home() const { return home_; }
    LibraryKindView* kindView() const { return kindView_; }
    QAbstractButton* kindRow(const QString& kind) const;
    QAbstractButton* uploadButton() const { return upload_; }
    QLineEdit* searchField() const { return search_; }
    QLabel* errorLabel() const { return error_; }
    bool showsEmptyState() const;
    QDialog* openDialog() const { return dialog_; }

signals:
    // The note infos were read anew.
    void infosChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void rebuildContent();
    void readInfos();
    void askRename(const ChatLibraryItem& item);
    void askDelete(const ChatLibraryItem& item);
    void openEntry(const LibraryEntry& entry);
    void present(QDialog* dialog);
    std::vector<LibraryEntry> buildEntries() const;

    LibraryState& library_;
    AppState& state_;
    std::optional<QString> title_;
    QString kind_;
    QString query_;
    LibrarySort sort_ = LibrarySort::modified;
    std::map<std::string, LibraryTextInfo> infos_;
    std::vector<std::string> infoKey_;
    std::vector<LibraryEntry> entries_;
    LibraryActions actions_;
    // What the list region was last built from, so that unrelated changes
    // of the app state do not rebuild it.
    std::vector<Recording> shownRecordings_;
    std::set<std::int64_t> shownDeleting_;
    std::map<std::int64_t, QString> shownDeleteFailures_;
    std::optional<QString> shownFilesLeft_;
    std::vector<TaskSummary> shownTasks_;

    std::vector<std::pair<QString, QAbstractButton*>> kindRows_;
    QAbstractButton* upload_ = nullptr;
    QWidget* uploadBusy_ = nullptr;
    QComboBox* kindMenu_ = nullptr;
    QComboBox* sortMenu_ = nullptr;
    QLineEdit* search_;
    QLabel* error_;
    QStackedWidget* region_;
    QWidget* empty_;
    QLabel* emptySymbol_;
    QLabel* emptyTitle_;
    QLabel* emptyHint_;
    QWidget* contentHolder_;
    QScrollArea* homeScroll_ = nullptr;
    LibraryHome* home_ = nullptr;
    LibraryKindView* kindView_ = nullptr;
    QDialog* dialog_ = nullptr;
    std::unique_ptr<BackgroundJobs> jobs_;
    std::uint64_t infoGeneration_ = 0;
};

}  // namespace tessaloom
