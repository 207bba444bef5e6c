#pragma once
#include "TessaloomApp/Views/Files/FilesKit.hpp"

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tessaloom {

class AppState;
class FileSuggestionState;
class BrandButton;
class PendingSection;

// The records tab's "파일" section: the last file error, the watched-folder
// settings, then the waiting suggestions (under a pointer to the settings
// while no notification server answers), or an empty state when none waits.
// It owns no data: it shows the app state's published lists and calls its
// operations.
class FilesView : public QWidget {
    Q_OBJECT
public:
    explicit FilesView(AppState& state, QWidget* parent = nullptr);
    void apply();

    PendingSection* section() const { return section_; }
    QWidget* banner() const { return banner_; }
    QWidget* emptyState() const { return empty_; }
    QWidget* notificationRow() const { return notificationRow_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    AppState& state_;
    QWidget* banner_;
    QLabel* bannerText_;
    QWidget* empty_;
    QWidget* notificationRow_;
    QVBoxLayout* column_;
    PendingSection* section_ = nullptr;
};

// The tree of where waiting files would go: one group per current folder
// name, each suggested destination under it, each file under that.
class PendingTree : public QWidget {
    Q_OBJECT
public:
    explicit PendingTree(QWidget* parent = nullptr);

    struct Folder {
        std::string path;
        std::vector<FileSuggestion> files;
    };
    struct Group {
        QString source;
        std::vector<Folder> folders;
    };
    // Groups by the current folder's name only, then by the exact suggested
    // folder, both in the order first met; files keep the list's order.
    static std::vector<Group> groups(const std::vector<FileSuggestion>& pending);

    void apply(const std::vector<FileSuggestion>& pending);
    void setHovered(std::optional<std::optional<std::int64_t>> hovered);
    std::optional<std::optional<std::int64_t>> hovered() const { return hovered_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    enum class Kind { group, folder, file };
    struct Row {
        Kind kind = Kind::group;
        int y = 0, height = 0;
        QString text;      // group source, folder display path, file name
        int count = 0;     // files of a group
        bool last = false;      // folder: last of its group; file: last of its folder
        bool lastFolder = false;  // file: its folder is the group's last
        std::optional<std::int64_t> id;        // file
        std::vector<std::optional<std::int64_t>> ids;  // folder: its files
    };
    const Row* rowAt(const QPoint& at) const;

    std::vector<Row> rows_;
    int height_ = 0;
    std::optional<std::optional<std::int64_t>> hovered_;
};

// The waiting suggestions: the tree on the left, one card per suggestion on
// the right, newest first. Pointing at a card or a tree file highlights it in
// the tree.
class PendingSection : public QWidget {
    Q_OBJECT
public:
    PendingSection(FileSuggestionState& state, QWidget* parent = nullptr);
    void apply(const std::vector<FileSuggestion>& pending, const FileFieldMap& fields);

    PendingTree* tree() const { return tree_; }
    QList<QWidget*> cards() const { return cards_; }
    // The pointer entered (`on`) or left the row of `id`.
    void pointer(std::optional<std::int64_t> id, bool on);
    // Asks the user for another folder for a file, starting in the one
    // suggested (the desktop's folder dialog over the window), and hands it
    // to `chosen`; nothing when the user cancels.
    std::function<void(QWidget* asking, const std::string& start, std::function<void(const std::string&)> chosen)>
        chooseFolder;

private:
    FileSuggestionState& state_;
    SectionTitle* title_;
    PendingTree* tree_;
    QVBoxLayout* cardColumn_;
    QList<QWidget*> cards_;
    std::vector<FileSuggestion> shown_;
    FileFieldMap fields_;
};

}  // namespace tessaloom
