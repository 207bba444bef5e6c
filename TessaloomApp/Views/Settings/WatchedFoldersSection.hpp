#pragma once
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace tessaloom {

class AppState;

// The settings of file filing suggestions: the switch that turns them on or
// off and the watched folders the folder index scans, drawn as a small tree
// with a row that adds folders; each folder can be removed from its row.
// Every change is saved and applied at once.
class WatchedFoldersSection : public QWidget {
    Q_OBJECT
public:
    explicit WatchedFoldersSection(AppState& state, QWidget* parent = nullptr);
    void apply();

    // The watched folders that are there, which the tree lists.
    std::vector<std::string> shownRoots() const;
    // The tree shows while it lists fewer than six folders, else while open.
    bool showTree() const;
    bool open() const { return open_; }
    void setOpen(bool open);
    // Adds the chosen folders (home-folder paths written with "~"), skipping
    // ones already watched, and applies the settings.
    void addRoots(const std::vector<std::string>& chosen, const std::string& home);
    void removeRoot(const std::string& root);
    // "~/Documents" → "~/"; a single name → "".
    static std::string parentText(const std::string& root);
    static std::string lastComponent(const std::string& root);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void addRoot();
    void save();

    AppState& state_;
    bool open_ = false;
    std::vector<std::string> shownRoots_;
    std::optional<std::vector<std::string>> readRoots_;  // the settings' list when the disk was last asked
    std::vector<std::string> listed_;                    // the folders of that list that exist
    std::optional<bool> shownOn_;
    QVBoxLayout* tree_;
    QWidget* treeBody_ = nullptr;
};

}  // namespace tessaloom
