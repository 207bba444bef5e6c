#include "TessaloomApp/Views/Chat/ArtifactPreview.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Chat/ChatWidgets.hpp"
#include "TessaloomCore/Chat/ChatArtifactHTML.hpp"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QSaveFile>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace tessaloom {

namespace {

bool isBlankPage(const QUrl& url) { return url.toString(QUrl::FullyEncoded) == QStringLiteral("about:blank"); }

// The page's navigation policy. A page loaded from a string has no address
// of its own ("about:blank"); the engine reaches it through a data: address
// that only the program's own load asks for. Every other navigation — a
// link, a form, a redirect, a fragment added to the blank page — is refused
// without a word.
class ArtifactWebPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

    void expectOwnLoad() { ownLoadPending_ = true; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (isBlankPage(url)) return true;
        if (ownLoadPending_ && isMainFrame && type == NavigationTypeTyped &&
            url.scheme() == QStringLiteral("data")) {
            ownLoadPending_ = false;
            return true;
        }
        return false;
    }

private:
    bool ownLoadPending_ = false;
};

}  // namespace

// Blocks every request of the page but the page itself and data: addresses,
// whatever the page's markup or policy header would let through.
class ArtifactRequestGuard : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        if (url.scheme() == QStringLiteral("data") || isBlankPage(url)) return;
        info.block(true);
    }
};

ArtifactWebState::ArtifactWebState(QObject* parent) : QObject(parent) {
    // A profile without a storage name is off the record: nothing of the page
    // (cache, cookies, storage) outlives it.
    profile_ = new QWebEngineProfile(this);
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    guard_ = new ArtifactRequestGuard(this);
    profile_->setUrlRequestInterceptor(guard_);
    auto* settings = profile_->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);

    webView_ = new QWebEngineView();
    webView_->setAccessibleName(QStringLiteral("결과물 미리보기"));
    webView_->setContextMenuPolicy(Qt::NoContextMenu);
    connect(webView_, &QObject::destroyed, this, [this] { webView_ = nullptr; });
    auto* page = new ArtifactWebPage(profile_, webView_);
    webView_->setPage(page);
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (!ok || loaded_) return;
        loaded_ = true;
        emit loadedChanged();
    });
}

ArtifactWebState::~ArtifactWebState() {
    // The page must go before its profile; the view may already be gone with
    // the widget tree that held it.
    delete webView_;
}

void ArtifactWebState::load(const QString& html) {
    if (!webView_) return;
    static_cast<ArtifactWebPage*>(webView_->page())->expectOwnLoad();
    webView_->page()->setHtml(html);
}

ArtifactPreview::ArtifactPreview(const ChatArtifact& artifact, QWidget* parent)
    : QDialog(parent), artifact_(artifact), preview_(new ArtifactWebState(this)) {
    const QString title = QString::fromStdString(artifact_.title);
    setWindowTitle(title);
    setAccessibleName(title);
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    frame_ = new ChatDialogFrame(title, std::nullopt, 760, 679, this);
    column->addWidget(frame_);
    connect(frame_, &ChatDialogFrame::closeRequested, this, &QDialog::reject);

    auto* body = new QWidget(frame_);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(preview_->webView(), 1);
    errorLabel_ = new QLabel(body);
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setWordWrap(true);
    errorLabel_->setFont(BrandFonts::face("SUIT-Regular", 12));
    errorLabel_->setContentsMargins(12, 12, 12, 12);
    errorLabel_->setAlignment(Qt::AlignCenter);
    QPalette ink = errorLabel_->palette();
    ink.setColor(QPalette::WindowText, Brand::ink);
    errorLabel_->setPalette(ink);
    errorLabel_->hide();
    stack->addWidget(errorLabel_);
    frame_->setBody(body);

    auto* format = new QLabel(QString::fromStdString(artifact_.format).toUpper(), frame_);
    format->setTextFormat(Qt::PlainText);
    format->setFont(BrandFonts::face("SUIT-Regular", 10));
    QPalette gray = format->palette();
    gray.setColor(QPalette::WindowText, Brand::gray);
    format->setPalette(gray);
    frame_->footer()->addWidget(format);
    frame_->footer()->addStretch(1);
    saveFile_ = new ChatDialogButton(QStringLiteral("파일로 저장"), false, frame_);
    saveFile_->setSymbol(QStringLiteral("arrow.down.to.line"), 11);
    frame_->footer()->addWidget(saveFile_);
    savePDF_ = new ChatDialogButton(QStringLiteral("PDF로 내보내기"), true, frame_);
    savePDF_->setEnabled(false);
    frame_->footer()->addWidget(savePDF_);
    connect(saveFile_, &QAbstractButton::clicked, this, [this] { save(false); });
    connect(savePDF_, &QAbstractButton::clicked, this, [this] { save(true); });
    connect(preview_, &ArtifactWebState::loadedChanged, this, [this] { savePDF_->setEnabled(preview_->loaded()); });

    choosePath = [this](const QString& proposedName, const QString& extension) {
        const QString filter = extension.toUpper() + QStringLiteral(" (*.") + extension + QStringLiteral(")");
        return QFileDialog::getSaveFileName(this, QString(), proposedName, filter);
    };
}

QString ArtifactPreview::fileExtension(const QString& format, bool pdf) {
    if (pdf) return QStringLiteral("pdf");
    return format == QStringLiteral("markdown") ? QStringLiteral("md") : format;
}

QString ArtifactPreview::proposedFileName(const QString& title, const QString& extension) {
    QString stem = title;
    for (const QChar c : {QChar('/'), QChar(':'), QChar('\n')}) stem.replace(c, QChar('-'));
    if (stem.isEmpty()) stem = QStringLiteral("결과물");
    return stem + QChar('.') + extension;
}

void ArtifactPreview::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    preview_->load(QString::fromStdString(ChatArtifactHTML::render(artifact_)));
}

void ArtifactPreview::save(bool pdf) {
    const QString extension = fileExtension(QString::fromStdString(artifact_.format), pdf);
    const QString path = choosePath ? choosePath(proposedFileName(QString::fromStdString(artifact_.title), extension),
                                                 extension)
                                    : QString();
    if (path.isEmpty()) return;
    if (pdf) exportPDF(path);
    else writeFile(path);
}

namespace {

// Writes through a temporary file that replaces the target, so a failed
// write never leaves half a file where the old one was.
std::optional<QString> writeAtomically(const QString& path, const QByteArray& data) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return QStringLiteral("저장 실패: ") + file.errorString();
    return std::nullopt;
}

}  // namespace

void ArtifactPreview::writeFile(const QString& path) {
    const std::string text =
        artifact_.format == "html" ? ChatArtifactHTML::render(artifact_) : artifact_.content;
    setError(writeAtomically(path, QByteArray::fromStdString(text)));
}

void ArtifactPreview::exportPDF(const QString& path, std::function<void()> done) {
    // The document's height is read by a fixed script of ours in the
    // program's own script world; the page's own scripts stay off.
    QPointer<ArtifactPreview> self(this);
    preview_->webView()->page()->runJavaScript(
        QStringLiteral("Math.max(document.body.scrollHeight, document.documentElement.scrollHeight)"),
        QWebEngineScript::ApplicationWorld, [self, path, done = std::move(done)](const QVariant& result) mutable {
            if (!self) return;
            bool isNumber = false;
            const double measured = result.toDouble(&isNumber);
            self->printPDF(path, isNumber && measured > 0 ? measured : 1000, std::move(done));
        });
}

void ArtifactPreview::printPDF(const QString& path, double height, std::function<void()> done) {
    QWebEngineView* view = preview_->webView();
    // The whole document goes on one page as wide as the view, whatever part
    // of it is scrolled into sight.
    const QPageLayout layout(QPageSize(QSizeF(std::max(1, view->width()), height), QPageSize::Point),
                             QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
    QPointer<ArtifactPreview> self(this);
    view->page()->printToPdf(
        [self, path, done = std::move(done)](const QByteArray& data) {
            if (!self) return;
            if (data.isEmpty()) self->setError(QStringLiteral("저장 실패: PDF를 만들지 못했습니다."));
            else self->setError(writeAtomically(path, data));
            if (done) done();
        },
        layout);
}

void ArtifactPreview::setError(std::optional<QString> error) {
    if (error == error_) return;
    error_ = std::move(error);
    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setVisible(error_.has_value());
    emit errorChanged();
}

}  // namespace tessaloom
