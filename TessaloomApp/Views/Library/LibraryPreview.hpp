#pragma once
#include "TessaloomCore/Chat/LibraryStore.hpp"

#include <QDialog>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPdfDocument;
class QStackedWidget;

namespace tessaloom {

class BackgroundJobs;
class LibraryState;
class ReadOnlyTextView;

// The header of the library's sheets: a large title, an optional line of
// detail and a close button.
class LibrarySheetHeader : public QWidget {
    Q_OBJECT
public:
    LibrarySheetHeader(const QString& title, std::optional<QString> detail, QWidget* parent = nullptr);

signals:
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A stored file shown in place: a PDF's pages, a picture, text, or for any
// other document the text read from it, with its name and size. Nothing
// outside the library folder is read and no other program is started; what
// cannot be shown becomes a short note.
class LibraryFileView : public QWidget {
    Q_OBJECT
public:
    // Text shown whole up to this many bytes.
    static constexpr std::int64_t kTextLimit = 2 * 1024 * 1024;
    // A PDF page is drawn whole: at most this many pixels, however wide the
    // window; a page longer than `kMostAspect` times its width (or wider
    // than that times its height) is not drawn at all.
    static constexpr double kPagePixels = 4096.0 * 4096.0;
    static constexpr double kMostAspect = 20;

    LibraryFileView(std::filesystem::path directory, std::filesystem::path file, QWidget* parent = nullptr);
    ~LibraryFileView() override;

    enum class Shown { loading, pdf, image, text, note };
    Shown shown() const { return shown_; }
    // The note or the text on screen (tests).
    QString shownText() const;
    QSize imageSize() const;

signals:
    void settled();

private:
    void showNote(const QString& note);
    void showText(const QString& text, const QString& heading = {});

    Shown shown_ = Shown::loading;
    QStackedWidget* stack_;
    QLabel* note_;
    QLabel* heading_;
    ReadOnlyTextView* text_;
    QLabel* image_;
    QPdfDocument* pdf_ = nullptr;
    std::unique_ptr<BackgroundJobs> jobs_;
};

// One library item: saved answers, generated results and uploaded web pages
// as a page, every other file in the file view under a header with export
// and close.
class LibraryPreview : public QDialog {
    Q_OBJECT
public:
    LibraryPreview(LibraryState& library, ChatLibraryItem item, QWidget* parent = nullptr);

    // The sheet that shows an item: the chat's artifact preview for a page,
    // else a LibraryPreview. Not yet shown; it deletes itself once closed.
    static QDialog* make(LibraryState& library, const ChatLibraryItem& item, QWidget* parent);

    // The text an item opens as a page, or none when it opens in the file
    // view: uploads other than web pages, and files that are missing or not
    // UTF-8.
    static std::optional<std::string> pageText(const LibraryStore& store, const ChatLibraryItem& item);
    // The page format of an item's file: "markdown" for md, "html" for htm,
    // else its extension.
    static std::string pageFormat(const ChatLibraryItem& item);

    LibraryFileView* fileView() const { return fileView_; }

private:
    LibraryFileView* fileView_ = nullptr;
};

// 파일 내보내기: asks where to save a copy of the item, over the window of
// `asking`, and has the library write it there.
void askToExport(LibraryState& library, const ChatLibraryItem& item, QWidget* asking);

// 파일 업로드: asks for files to copy into the library, over the window of
// `asking`; `chosen` gets them unless the user cancels. Nothing is asked
// while the library imports.
void askForFilesToImport(LibraryState& library, QWidget* asking,
                         std::function<void(const std::vector<std::filesystem::path>& files)> chosen);
// The same, the chosen files imported linked to the project and the
// conversation given.
void askToImport(LibraryState& library, QWidget* asking, const std::optional<std::string>& projectID,
                 const std::optional<std::string>& conversationID);

// The 30-point symbol tile at the start of a picker row.
class LibraryTile : public QWidget {
    Q_OBJECT
public:
    explicit LibraryTile(const QString& symbol, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
};

}  // namespace tessaloom
