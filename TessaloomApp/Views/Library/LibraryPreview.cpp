#include "TessaloomApp/Views/Library/LibraryPreview.hpp"

#include "TessaloomApp/Desktop/DesktopDialogs.hpp"
#include "TessaloomApp/Model/BackgroundJobs.hpp"
#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomApp/State/ShownFailure.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Web/WebModule.hpp"
#include "TessaloomApp/Views/Library/LibraryLook.hpp"
#include "TessaloomApp/Views/Kit/ReadOnlyTextView.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomApp/Views/Kit/ShownName.hpp"
#include "TessaloomCore/Chat/FileTextExtractor.hpp"
#include "TessaloomCore/Support/Text.hpp"
#include "TessaloomCore/Support/TextDecoding.hpp"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>

namespace tessaloom {

namespace fs = std::filesystem;

namespace {

using LibraryLook::face;
using LibraryLook::label;

// Pictures larger than this on either side are decoded smaller: the view
// never needs more, and a huge picture stays within the reader's limit.
constexpr int kLargestSide = 4096;

const std::set<std::string>& textExtensions() {
    static const std::set<std::string> names = {
        "txt", "md", "markdown", "csv", "tsv", "json", "xml", "yaml", "yml", "log", "ini", "toml", "css", "js", "ts",
        "py", "c", "cc", "cpp", "h", "hpp", "java", "kt", "go", "rs", "rb", "php", "sh", "sql", "swift", "tex", "srt"};
    return names;
}

// The first `limit` bytes of a file and whether it holds more.
std::optional<std::pair<std::string, bool>> readPrefix(const fs::path& file, std::int64_t limit) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(limit) + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    const bool more = static_cast<std::int64_t>(bytes.size()) > limit;
    if (more) bytes.resize(static_cast<std::size_t>(limit));
    return std::make_pair(std::move(bytes), more);
}

// Fits the pages to the view's width, but never draws the largest page over
// the pixel budget: a huge page is shown smaller instead.
class BoundedPdfView : public QPdfView {
public:
    BoundedPdfView(QPdfDocument* document, QWidget* parent) : QPdfView(parent) {
        for (int i = 0; i < document->pageCount(); ++i) {
            const QSizeF size = document->pagePointSize(i);
            widest_ = std::max(widest_, size.width());
            largestArea_ = std::max(largestArea_, size.width() * size.height());
        }
        setPageMode(QPdfView::PageMode::MultiPage);
        setZoomMode(QPdfView::ZoomMode::Custom);
        setDocument(document);
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        fit();
        QPdfView::resizeEvent(event);
    }

private:
    void fit() {
        if (widest_ <= 0) return;
        // The view lays pages out at the screen's resolution.
        const QScreen* screen = QGuiApplication::primaryScreen();
        const double perPoint = (screen ? screen->logicalDotsPerInch() : 96.0) / 72.0;
        const auto margins = documentMargins();
        const double width = std::max(1, viewport()->width() - margins.left() - margins.right());
        double zoom = width / (widest_ * perPoint);
        const double scale = perPoint * devicePixelRatioF();
        const double pixels = largestArea_ * (zoom * scale) * (zoom * scale);
        if (pixels > LibraryFileView::kPagePixels) zoom *= std::sqrt(LibraryFileView::kPagePixels / pixels);
        setZoomFactor(zoom);
    }

    double widest_ = 0;
    double largestArea_ = 0;
};

// A page far longer than wide (or the reverse): drawn to the view's width
// it would take more pixels than any screen shows.
bool hasExtremePage(const QPdfDocument& document) {
    for (int i = 0; i < document.pageCount(); ++i) {
        const QSizeF size = document.pagePointSize(i);
        const double shorter = std::min(size.width(), size.height());
        if (!(shorter > 0) || std::max(size.width(), size.height()) / shorter > LibraryFileView::kMostAspect)
            return true;
    }
    return false;
}

}  // namespace

LibrarySheetHeader::LibrarySheetHeader(const QString& title, std::optional<QString> detail, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(27, 25, 27, 20);
    row->setSpacing(12);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    auto* heading = label(title, "SUIT-Regular", 22, Brand::ink, this);
    QFont font = heading->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.77);
    heading->setFont(font);
    heading->setAccessibleName(title);
    column->addWidget(heading);
    if (detail) column->addWidget(label(*detail, "SUIT-Regular", 12, Brand::gray, this));
    row->addLayout(column, 1);
    auto* close = ScreenParts::closeMark(this, 13, Brand::tabText, 28);
    row->addWidget(close, 0, Qt::AlignTop);
    connect(close, &QPushButton::clicked, this, &LibrarySheetHeader::closeRequested);
}

void LibrarySheetHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRectF(0, height() - 1, width(), 1), Brand::hairline());
}

LibraryFileView::LibraryFileView(fs::path directory, fs::path file, QWidget* parent)
    : QWidget(parent),
      stack_(new QStackedWidget(this)),
      note_(label({}, "SUIT-Regular", 12, Brand::gray, this)),
      heading_(label({}, "SUIT-Regular", 11, Brand::gray, this)),
      text_(new ReadOnlyTextView({}, false, this)),
      image_(new QLabel(this)),
      jobs_(std::make_unique<BackgroundJobs>()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);
    note_->setAlignment(Qt::AlignCenter);
    note_->setWordWrap(true);
    note_->setAccessibleName(QStringLiteral("미리 보기 안내"));
    stack_->addWidget(note_);
    auto* textPage = new QWidget(this);
    auto* textLayout = new QVBoxLayout(textPage);
    textLayout->setContentsMargins(24, 12, 24, 12);
    textLayout->addWidget(heading_);
    textLayout->addWidget(text_, 1);
    text_->setAccessibleName(QStringLiteral("파일 내용"));
    stack_->addWidget(textPage);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAlignment(Qt::AlignCenter);
    image_->setAlignment(Qt::AlignCenter);
    image_->setAccessibleName(QStringLiteral("이미지"));
    scroll->setWidget(image_);
    scroll->setWidgetResizable(true);
    stack_->addWidget(scroll);

    const QString name = QString::fromStdString(file.filename().string());
    std::error_code ec;
    const auto status = fs::symlink_status(file, ec);
    if (ec || !fs::exists(status)) {
        showNote(QStringLiteral("파일을 찾을 수 없습니다. 보관함에서 지워졌거나 옮겨졌습니다."));
        return;
    }
    if (!isStoredFile(directory, file)) {
        showNote(QStringLiteral("보관함 밖의 파일을 가리키고 있어 미리 볼 수 없습니다."));
        return;
    }
    const auto size = static_cast<std::int64_t>(fs::file_size(file, ec));
    const QString path = QString::fromStdString(file.string());
    const QString ext = LibraryLook::extension(file.filename().string()).toLower();

    if (ext == QLatin1String("pdf")) {
        pdf_ = new QPdfDocument(this);
        if (pdf_->load(path) != QPdfDocument::Error::None || pdf_->pageCount() < 1) {
            showNote(QStringLiteral("PDF를 열 수 없습니다. 파일이 손상되었을 수 있습니다."));
            return;
        }
        if (hasExtremePage(*pdf_)) {
            showNote(QStringLiteral("PDF 페이지가 너무 길거나 좁아서 미리 볼 수 없습니다."));
            return;
        }
        auto* view = new BoundedPdfView(pdf_, this);
        view->setAccessibleName(name);
        stack_->addWidget(view);
        stack_->setCurrentWidget(view);
        shown_ = Shown::pdf;
        return;
    }
    if (LibraryLook::symbol(file.filename().string()) == QLatin1String("photo")) {
        // A large picture takes a while to decode even when scaled down on
        // the way; the screen does not wait for it.
        note_->setText(QStringLiteral("이미지를 여는 중…"));
        stack_->setCurrentWidget(note_);
        QPointer<LibraryFileView> self(this);
        jobs_->start([self, path](std::stop_token stop) {
            QImageReader reader(path);
            reader.setAutoTransform(true);
            const QSize full = reader.size();
            if (full.isValid() && (full.width() > kLargestSide || full.height() > kLargestSide))
                reader.setScaledSize(full.scaled(kLargestSide, kLargestSide, Qt::KeepAspectRatio));
            const QImage image = reader.read();
            if (stop.stop_requested()) return;
            QMetaObject::invokeMethod(
                self,
                [self, image] {
                    if (!self) return;
                    if (image.isNull()) {
                        self->showNote(QStringLiteral("이미지를 열 수 없습니다. 파일이 손상되었거나 너무 큽니다."));
                        return;
                    }
                    self->image_->setPixmap(QPixmap::fromImage(image));
                    self->stack_->setCurrentIndex(2);
                    self->shown_ = Shown::image;
                    emit self->settled();
                },
                Qt::QueuedConnection);
        });
        return;
    }
    const QString heading = name + QStringLiteral(" · ") + QLocale().formattedDataSize(size);
    if (textExtensions().contains(ext.toStdString())) {
        // Read once, in the encodings Korean text files come in; a byte that
        // fits none shows as a replacement mark.
        if (const auto prefix = readPrefix(file, kTextLimit)) {
            showText(QString::fromStdString(TextDecoding::readable(prefix->first)),
                     prefix->second ? heading + QStringLiteral(" · 처음 2MB만 보여 줍니다") : heading);
            return;
        }
    }
    // Office documents and everything else: the text the library read from
    // it, made again off the GUI thread with the reader's own limits.
    note_->setText(QStringLiteral("본문을 읽는 중…"));
    stack_->setCurrentWidget(note_);
    QPointer<LibraryFileView> self(this);
    jobs_->start([self, file, heading](std::stop_token stop) {
        QString text, failure;
        try {
            auto [body, note] = FileTextExtractor::read(file, {}, stop);
            if (body.size() > static_cast<std::size_t>(kTextLimit)) body = Text::prefixBytes(body, kTextLimit);
            text = QString::fromStdString(body);
            if (text.isEmpty()) failure = QString::fromStdString(note);
        } catch (const std::exception& e) {
            failure = QString::fromStdString(shownFailure(e, "미리보기 읽기 실패"));
        }
        if (stop.stop_requested()) return;
        QMetaObject::invokeMethod(
            self,
            [self, text, failure, heading] {
                if (!self) return;
                if (text.isEmpty())
                    self->showNote(heading + QStringLiteral("\n이 파일은 미리 볼 수 없습니다. ") + failure);
                else
                    self->showText(text, heading);
            },
            Qt::QueuedConnection);
    });
}

LibraryFileView::~LibraryFileView() { jobs_->stopAll(); }

void LibraryFileView::showNote(const QString& note) {
    note_->setText(note);
    stack_->setCurrentWidget(note_);
    shown_ = Shown::note;
    emit settled();
}

void LibraryFileView::showText(const QString& text, const QString& heading) {
    heading_->setText(heading);
    heading_->setVisible(!heading.isEmpty());
    text_->apply(text);
    stack_->setCurrentIndex(1);
    shown_ = Shown::text;
    emit settled();
}

QString LibraryFileView::shownText() const { return shown_ == Shown::text ? text_->text() : note_->text(); }

QSize LibraryFileView::imageSize() const { return image_->pixmap().size(); }

std::optional<std::string> LibraryPreview::pageText(const LibraryStore& store, const ChatLibraryItem& item) {
    const auto ext = LibraryLook::extension(item.filename).toLower();
    if (item.kind == "upload" && ext != QLatin1String("html") && ext != QLatin1String("htm")) return std::nullopt;
    const auto file = store.url(item);
    if (!isStoredFile(store.directory(), file)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (in.bad() || !Text::isValidUTF8(bytes)) return std::nullopt;
    return bytes;
}

std::string LibraryPreview::pageFormat(const ChatLibraryItem& item) {
    const auto ext = LibraryLook::extension(item.filename).toLower().toStdString();
    if (ext == "md") return "markdown";
    if (ext == "htm") return "html";
    return ext;
}

QDialog* LibraryPreview::make(LibraryState& library, const ChatLibraryItem& item, QWidget* parent) {
    QDialog* sheet = nullptr;
    if (auto text = pageText(library.store(), item))
        sheet = WebModule::artifactPreview(ChatArtifact(item.title, pageFormat(item), std::move(*text)), parent);
    else
        sheet = new LibraryPreview(library, item, parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    return sheet;
}

LibraryPreview::LibraryPreview(LibraryState& library, ChatLibraryItem item, QWidget* parent) : QDialog(parent) {
    setWindowTitle(shownName(item.title));
    setAccessibleName(shownName(item.title));
    resize(800, 600);
    ScreenParts::fill(this, Qt::white);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QWidget(this);
    header->setFixedHeight(56);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(24, 0, 24, 0);
    row->setSpacing(8);
    auto* title = label(shownName(item.title), "SUIT-Medium", 14, Brand::ink, header);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(title, 1);
    auto* exportButton = new BrandButton(QStringLiteral("파일 내보내기"), BrandButton::Kind::secondary, header);
    exportButton->setAccessibleName(QStringLiteral("파일 내보내기"));
    auto* close = new BrandButton(QStringLiteral("닫기"), BrandButton::Kind::secondary, header);
    close->setAccessibleName(QStringLiteral("닫기"));
    row->addWidget(exportButton);
    row->addWidget(close);
    layout->addWidget(header);
    layout->addWidget(ScreenParts::rule(this));
    fileView_ = new LibraryFileView(library.store().directory(), library.store().url(item), this);
    layout->addWidget(fileView_, 1);
    if (!item.extractionNote.empty()) {
        auto* note = label(QString::fromStdString(item.extractionNote), "SUIT-Regular", 10, Brand::gray, this);
        note->setContentsMargins(12, 12, 12, 12);
        note->setWordWrap(true);
        layout->addWidget(note);
    }
    QPointer<LibraryState> state(&library);
    connect(exportButton, &QAbstractButton::clicked, this, [this, state, item] {
        if (state) askToExport(*state, item, this);
    });
    connect(close, &QAbstractButton::clicked, this, &QDialog::accept);
}

void askToExport(LibraryState& library, const ChatLibraryItem& item, QWidget* asking) {
    QPointer<LibraryState> state(&library);
    DesktopDialogs::askSavePath(asking, QString::fromStdString(item.filename), [state, item](const QString& path) {
        if (state) state->exportItem(item, path);
    });
}

void askForFilesToImport(LibraryState& library, QWidget* asking,
                         std::function<void(const std::vector<std::filesystem::path>& files)> chosen) {
    if (library.busy()) return;
    DesktopDialogs::askOpenFiles(
        asking,
        QStringLiteral("파일을 OMBRIK 보관함에 복사합니다. 연결한 대화와 프로젝트에서 필요한 내용이 설정된 LLM에 전달됩니다."),
        QStringLiteral("추가"), [chosen = std::move(chosen)](const QStringList& files) {
            std::vector<std::filesystem::path> paths;
            for (const auto& file : files) paths.emplace_back(file.toStdString());
            chosen(paths);
        });
}

void askToImport(LibraryState& library, QWidget* asking, const std::optional<std::string>& projectID,
                 const std::optional<std::string>& conversationID) {
    QPointer<LibraryState> state(&library);
    askForFilesToImport(library, asking, [state, projectID, conversationID](const auto& files) {
        if (state) state->importFiles(files, projectID, conversationID);
    });
}

LibraryTile::LibraryTile(const QString& symbol, QWidget* parent) : QWidget(parent), symbol_(symbol) {
    setFixedSize(30, 30);
}

void LibraryTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPixmap pixmap = SystemSymbol::pixmap(symbol_, 14, Brand::ink, SystemSymbol::Weight::regular, devicePixelRatioF());
    if (pixmap.isNull()) return;
    const QSizeF s = pixmap.deviceIndependentSize();
    p.drawPixmap(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), pixmap);
}

}  // namespace tessaloom
