#pragma once
#include "TessaloomApp/Views/Library/LibraryLook.hpp"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <map>
#include <memory>

namespace tessaloom {

// How the rows of one library list are drawn.
enum class LibraryRowStyle { all, upload, recording, note, recent, card, picker };

// The entries of one list, in the order given; each row's accessible text
// is its title.
class LibraryEntryModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    // `removal` tells how an entry's delete stands: a row says it after its
    // title, to the eye and to the accessibility tree.
    void apply(std::vector<LibraryEntry> entries,
               std::function<std::optional<LibraryRemoval>(const LibraryEntry&)> removal = {});
    std::optional<LibraryRemoval> removal(const LibraryEntry& entry) const;
    const std::vector<LibraryEntry>& entries() const { return entries_; }
    const LibraryEntry& entry(int row) const { return entries_.at(static_cast<std::size_t>(row)); }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<LibraryEntry> entries_;
    std::function<std::optional<LibraryRemoval>(const LibraryEntry&)> removal_;
};

// One list of library entries: rows (or the cards of the results grid)
// drawn only while on screen, so a list of thousands opens at once. A click
// opens the entry; an item's context menu renames, exports or deletes it.
class LibraryRows : public QListView {
    Q_OBJECT
public:
    LibraryRows(LibraryRowStyle style, QWidget* parent = nullptr);
    ~LibraryRows() override;

    void apply(std::vector<LibraryEntry> entries, LibraryActions actions,
               std::map<std::string, LibraryTextInfo> infos = {});
    // The notes' lengths and first lines, come after the rows: only drawn
    // again.
    void setInfos(std::map<std::string, LibraryTextInfo> infos);
    const std::map<std::string, LibraryTextInfo>& infos() const { return infos_; }
    const LibraryEntryModel& rows() const { return model_; }
    // The menu an entry's row offers (none for a recording).
    std::unique_ptr<QMenu> menuFor(const LibraryEntry& entry);
    // Rows that never scroll on their own (the home's recent list).
    void setFitsContent(bool fits);
    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class LibraryRowDelegate;
    void updateGrid();

    LibraryRowStyle style_;
    LibraryEntryModel model_;
    LibraryActions actions_;
    std::map<std::string, LibraryTextInfo> infos_;
    // Project counts asked of the store while the rows are drawn, kept until
    // the next `apply`.
    mutable std::map<std::string, int> projectCounts_;
    double longest_ = 0;  // the longest recording's seconds: the full bar
    bool fitsContent_ = false;
};

// The height of one row of a style (the cards' for `card`).
int libraryRowHeight(LibraryRowStyle style);

}  // namespace tessaloom
