#pragma once
#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QThreadPool>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessaloom {

// Small pictures of the library's stored files: the first page of a PDF, a
// scaled-down image. They are made off the GUI thread, two at a time, and
// kept on disk, in a folder per stored file, keyed by the file's size and
// modification time, so a list that scrolls never waits for one. Files of
// other types, and files that cannot be read, have none: their symbol
// stands in. A file's pictures go when the library no longer holds it.
class LibraryThumbnails : public QObject {
    Q_OBJECT
public:
    // Over "$XDG_CACHE_HOME/Tessaloom/thumbnails".
    static LibraryThumbnails& shared();
    explicit LibraryThumbnails(std::filesystem::path cacheFolder, QObject* parent = nullptr);
    ~LibraryThumbnails() override;

    // The thumbnail of `file` (inside the library folder `directory`) at
    // `pixels`, once made; until then a null image, and `ready` is emitted
    // when it is done. Never reads the file on the calling thread.
    QImage image(const std::filesystem::path& directory, const std::filesystem::path& file, QSize pixels);
    // Forgets the pictures of every file but these (the library's stored
    // files now), on disk and in memory; the disk is swept off the GUI
    // thread, and only when the set of files changed.
    void keepOnly(const std::vector<std::filesystem::path>& files);
    // Waits for every request under way (tests, benchmarks).
    void waitForDone();

    // A thumbnail at most `pixels` large, or a null image: the work of one
    // request, on any thread.
    static QImage make(const std::filesystem::path& file, QSize pixels);

signals:
    void ready();

private:
    std::filesystem::path cacheFolder_;
    QThreadPool pool_;
    QCache<QString, QImage> memory_;
    QSet<QString> pending_;
    QSet<QString> none_;  // asked before and could not be made
    std::optional<std::set<std::string>> kept_;  // the folders of the last `keepOnly`
};

}  // namespace tessaloom
