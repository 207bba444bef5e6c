#pragma once
#include "TessaloomCore/Chat/LibraryStore.hpp"
#include "TessaloomCore/Chat/ProjectStore.hpp"

#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QMenu;
class QToolButton;
class QVBoxLayout;

namespace tessaloom {

class LibraryState;

// What the sources view asks of the projects model for the folders of a
// project: choose folders to connect, take one out, and show one in the
// file manager.
struct ProjectFolderActions {
    std::function<void(const ChatProject&)> connectFiles;
    std::function<void(const std::string& path, const ChatProject&)> disconnect;
    std::function<void(const std::string& path)> reveal;
};

// A project's sources: the library items linked to it and the folders
// connected as originals. From here the user adds sources (files, items of
// the library, folders), previews and exports an item, and takes a source
// out of the project. The project page owns the kind filter and the order.
class ProjectSourcesView : public QWidget {
    Q_OBJECT
public:
    ProjectSourcesView(LibraryState& library, ProjectFolderActions folders, QWidget* parent = nullptr);

    // `kind`: empty for everything, "folder", or an item kind.
    void apply(ChatProject project, QString kind, bool newestFirst);

    // The project's items of that kind, by creation time.
    static std::vector<ChatLibraryItem> sources(LibraryState& library, const std::string& projectID, const QString& kind,
                                                bool newestFirst);
    static std::vector<std::string> folders(const ChatProject& project, const QString& kind);

    QToolButton* addMenu() const { return add_; }

private:
    void rebuild();
    QWidget* itemRow(const ChatLibraryItem& item);
    QWidget* folderRow(const std::string& path);
    void preview(const ChatLibraryItem& item);
    QMenu* contextMenu();

    LibraryState& library_;
    ProjectFolderActions folders_;
    ChatProject project_;
    QString kind_;
    bool newestFirst_ = true;
    QToolButton* add_;
    QVBoxLayout* rows_;
};

}  // namespace tessaloom
