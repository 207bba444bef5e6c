#pragma once
#include "TessaloomCore/Chat/LibraryStore.hpp"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;

namespace tessaloom {

class LibraryRows;
class LibraryState;

// The sheet that picks one library item to connect it somewhere; the caller
// decides what connecting means. Every item is offered, newest first,
// filtered by its title.
class LibraryPicker : public QDialog {
    Q_OBJECT
public:
    LibraryPicker(LibraryState& library, std::function<void(const ChatLibraryItem&)> onSelect,
                  QWidget* parent = nullptr);

    QLineEdit* searchField() const { return search_; }
    const LibraryRows& rows() const { return *rows_; }
    // The empty text, when no row is shown.
    QString emptyText() const;

private:
    void refresh();

    LibraryState& library_;
    std::function<void(const ChatLibraryItem&)> onSelect_;
    QLineEdit* search_;
    LibraryRows* rows_;
    QLabel* empty_;
};

}  // namespace tessaloom
