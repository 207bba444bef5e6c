#pragma once
#include "TessaloomCore/Models/ChatRecords.hpp"

#include <QDialog>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QWebEngineProfile;
class QWebEngineView;

namespace tessaloom {

class ChatDialogButton;
class ChatDialogFrame;
class ArtifactRequestGuard;

// The web view of one artifact page and whether it has finished loading.
// The page runs no script, keeps no website data (an off-the-record profile
// of its own), has no channel to the program, loads nothing but itself and
// data: addresses, and refuses every navigation away from itself.
class ArtifactWebState : public QObject {
    Q_OBJECT
public:
    explicit ArtifactWebState(QObject* parent = nullptr);
    ~ArtifactWebState() override;

    QWebEngineView* webView() const { return webView_; }
    bool loaded() const { return loaded_; }
    // Loads `html` as a page without a base address.
    void load(const QString& html);

signals:
    void loadedChanged();

private:
    QWebEngineProfile* profile_;
    ArtifactRequestGuard* guard_;
    QWebEngineView* webView_;
    bool loaded_ = false;
};

// The sheet that shows one generated result as a rendered page and saves it
// as a file or exports the page as a PDF. Closing it (the frame's close mark)
// rejects the dialog; the presenter clears its selection on `finished`.
class ArtifactPreview : public QDialog {
    Q_OBJECT
public:
    explicit ArtifactPreview(const ChatArtifact& artifact, QWidget* parent = nullptr);

    const ChatArtifact& artifact() const { return artifact_; }
    ArtifactWebState* preview() const { return preview_; }
    const std::optional<QString>& error() const { return error_; }
    ChatDialogFrame* frame() const { return frame_; }
    ChatDialogButton* saveButton() const { return saveFile_; }
    ChatDialogButton* pdfButton() const { return savePDF_; }

    // Asks for a target with the save panel and, when the user confirms,
    // writes the result there (`pdf` false) or exports the page as PDF.
    void save(bool pdf);
    // The writes themselves, for a target already chosen. The PDF export
    // finishes asynchronously; `done` runs when it has.
    void writeFile(const QString& path);
    void exportPDF(const QString& path, std::function<void()> done = {});

    // The save panel; replaced by callers that choose the target otherwise.
    // It gets the proposed file name and the extension and returns the
    // chosen path, or an empty string when the user cancelled.
    std::function<QString(const QString& proposedName, const QString& extension)> choosePath;

    static QString fileExtension(const QString& format, bool pdf);
    static QString proposedFileName(const QString& title, const QString& extension);

signals:
    void errorChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setError(std::optional<QString> error);
    void printPDF(const QString& path, double height, std::function<void()> done);

    ChatArtifact artifact_;
    ArtifactWebState* preview_;
    ChatDialogFrame* frame_;
    QLabel* errorLabel_;
    ChatDialogButton* saveFile_;
    ChatDialogButton* savePDF_;
    std::optional<QString> error_;
};

}  // namespace tessaloom
