#include "TessaloomApp/Views/Library/LibraryThumbnails.hpp"

#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomApp/Views/Library/LibraryLook.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Platform/Paths.hpp"

#include <QCoreApplication>
#include <QImageReader>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QStandardPaths>
#include <fmt/format.h>

namespace tessaloom {

namespace fs = std::filesystem;

namespace {

// Decoding stops above this many megabytes: a 20,000 by 20,000 picture
// whose format cannot be decoded at a smaller size gets no thumbnail rather
// than 1.6 GB of memory.
constexpr int kAllocationLimitMB = 128;

QImage fromImage(const fs::path& file, QSize pixels) {
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty()) return {};
    const QSize scaled = full.scaled(pixels, Qt::KeepAspectRatio).boundedTo(full);
    reader.setScaledSize(scaled.isEmpty() ? QSize(1, 1) : scaled);
    QImage image = reader.read();
    if (image.isNull()) return {};
    if (image.width() > pixels.width() || image.height() > pixels.height())
        image = image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage fromPDF(const fs::path& file, QSize pixels) {
    QPdfDocument document;
    if (document.load(QString::fromStdString(file.string())) != QPdfDocument::Error::None) return {};
    if (document.pageCount() < 1) return {};
    const QSizeF page = document.pagePointSize(0);
    if (page.isEmpty()) return {};
    const QSize size = page.scaled(QSizeF(pixels), Qt::KeepAspectRatio).toSize().expandedTo(QSize(1, 1));
    QImage image = document.render(0, size);
    if (image.isNull()) return {};
    // Pages are transparent where nothing is drawn; paper is white.
    QImage paper(image.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter(&paper).drawImage(0, 0, image);
    return paper;
}

// The folder of one stored file's pictures.
std::string fileFolder(const fs::path& file) { return Crypto::sha256Hex(file.string()).substr(0, 32); }

std::string cacheKey(const fs::path& file, QSize pixels) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) return {};
    const auto time = fs::last_write_time(file, ec);
    if (ec) return {};
    return Crypto::sha256Hex(fmt::format("{}\n{}\n{}\n{}x{}", file.string(), size,
                                         time.time_since_epoch().count(), pixels.width(), pixels.height()));
}

}  // namespace

LibraryThumbnails& LibraryThumbnails::shared() {
    static auto* thumbnails = new LibraryThumbnails(
        fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString()) / "Tessaloom" /
        "thumbnails");
    return *thumbnails;
}

LibraryThumbnails::LibraryThumbnails(fs::path cacheFolder, QObject* parent)
    : QObject(parent), cacheFolder_(std::move(cacheFolder)), memory_(64 * 1024) {
    pool_.setMaxThreadCount(2);
    QImageReader::setAllocationLimit(kAllocationLimitMB);
}

LibraryThumbnails::~LibraryThumbnails() { pool_.waitForDone(); }

void LibraryThumbnails::keepOnly(const std::vector<fs::path>& files) {
    std::set<std::string> folders;
    QSet<QString> paths;
    for (const auto& file : files) {
        folders.insert(fileFolder(file));
        paths.insert(QString::fromStdString(file.string()));
    }
    if (kept_ == folders) return;
    kept_ = folders;
    const auto gone = [&](const QString& key) { return !paths.contains(key.left(key.lastIndexOf(QLatin1Char('\n')))); };
    for (const auto& key : memory_.keys())
        if (gone(key)) memory_.remove(key);
    none_.removeIf(gone);
    pool_.start([cache = cacheFolder_, folders = std::move(folders)] {
        // Pictures of files the library no longer holds, and any of an
        // older layout that names no file, go.
        std::error_code ec, kind;
        std::vector<fs::path> stale;
        for (fs::directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec))
            if (!folders.contains(it->path().filename().string()) || !it->is_directory(kind))
                stale.push_back(it->path());
        for (const auto& path : stale) fs::remove_all(path, ec);
    });
}

void LibraryThumbnails::waitForDone() {
    pool_.waitForDone();
    QCoreApplication::sendPostedEvents(this);
}

QImage LibraryThumbnails::make(const fs::path& file, QSize pixels) {
    const auto ext = LibraryLook::extension(file.filename().string()).toLower();
    if (ext == QLatin1String("pdf")) return fromPDF(file, pixels);
    if (LibraryLook::symbol(file.filename().string()) == QLatin1String("photo")) return fromImage(file, pixels);
    return {};
}

QImage LibraryThumbnails::image(const fs::path& directory, const fs::path& file, QSize pixels) {
    const QString key = QString::fromStdString(file.string()) + QLatin1Char('\n') + QString::number(pixels.width()) +
                        QLatin1Char('x') + QString::number(pixels.height());
    if (const QImage* known = memory_.object(key)) return *known;
    if (none_.contains(key) || pending_.contains(key)) return {};
    const auto ext = LibraryLook::extension(file.filename().string()).toLower();
    if (ext != QLatin1String("pdf") && LibraryLook::symbol(file.filename().string()) != QLatin1String("photo")) {
        none_.insert(key);
        return {};
    }
    pending_.insert(key);
    QPointer<LibraryThumbnails> self(this);
    pool_.start([self, key, directory, file, pixels, cache = cacheFolder_] {
        QImage image;
        if (isStoredFile(directory, file)) {
            const auto name = cacheKey(file, pixels);
            const auto folder = cache / fileFolder(file);
            const auto cached = folder / (name + ".png");
            if (!name.empty() && fs::exists(cached)) image.load(QString::fromStdString(cached.string()), "PNG");
            if (image.isNull()) {
                image = make(file, pixels);
                if (!image.isNull() && !name.empty()) {
                    try {
                        Paths::createPrivateDirectories(folder);
                        const auto temporary = folder / (name + ".tmp");
                        if (image.save(QString::fromStdString(temporary.string()), "PNG")) {
                            fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write);
                            fs::rename(temporary, cached);
                        }
                    } catch (const std::exception&) {
                        // Without a cache the thumbnail is made again next time.
                    }
                }
            }
        }
        QMetaObject::invokeMethod(
            self,
            [self, key, image] {
                if (!self) return;
                self->pending_.remove(key);
                if (image.isNull()) self->none_.insert(key);
                else self->memory_.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
                emit self->ready();
            },
            Qt::QueuedConnection);
    });
    return {};
}

}  // namespace tessaloom
