#include "TessaloomApp/State/LibraryState.hpp"

#include "TessaloomApp/Model/BackgroundJobs.hpp"
#include "TessaloomApp/State/ShownFailure.hpp"
#include "TessaloomCollectors/OCRReader.hpp"
#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/Chat/FileTextExtractor.hpp"
#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Platform/AtomicFile.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/NameText.hpp"

#include <QImageReader>
#include <QPointer>
#include <QStringList>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

namespace tessaloom {

namespace fs = std::filesystem;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QString describe(const std::exception& e) { return q(shownFailure(e, "보관함 작업 실패")); }

// Why a chosen file was not imported, as the screens say it: the file
// system's own failures are English.
QString importFailure(const std::exception& e) {
    const auto* missing = dynamic_cast<const std::filesystem::filesystem_error*>(&e);
    if (!missing) return describe(e);
    if (missing->code() == std::errc::no_such_file_or_directory) return QStringLiteral("찾을 수 없어요.");
    if (missing->code() == std::errc::permission_denied) return QStringLiteral("파일을 읽을 권한이 없습니다.");
    return QStringLiteral("파일을 읽지 못했습니다.");
}

// Pictures are read at most this large on their longer side: enough for
// text of any size a person reads, and a huge picture never decodes whole.
constexpr int kLargestSide = 4000;

// A picture file as one byte of brightness a pixel, rows top to bottom. It
// is decoded as it is stored and turned grey a band of rows at a time, never
// held whole in colour: a blank one-bit page of 4000 by 4000 pixels decodes
// to 2 MB, where its colour copy would take 64 MB.
struct GrayPicture {
    std::vector<std::uint8_t> pixels;
    int width = 0;
};

GrayPicture readGray(const fs::path& file) {
    QImageReader pictures(QString::fromStdString(file.string()));
    pictures.setAutoTransform(true);
    const QSize full = pictures.size();
    if (full.isValid() && (full.width() > kLargestSide || full.height() > kLargestSide))
        pictures.setScaledSize(full.scaled(kLargestSide, kLargestSide, Qt::KeepAspectRatio));
    const QImage picture = pictures.read();
    if (picture.isNull()) throw ChatToolError::unavailable("이미지를 읽지 못했습니다.");
    GrayPicture gray{std::vector<std::uint8_t>(static_cast<std::size_t>(picture.width()) * picture.height()),
                     picture.width()};
    constexpr int kBandRows = 64;
    for (int top = 0; top < picture.height(); top += kBandRows) {
        // Brightness as the recogniser takes it from blue, green, red and one
        // unused byte a pixel: RGB32 as it lies in memory on this
        // little-endian machine.
        const QImage band = picture.copy(0, top, gray.width, std::min(kBandRows, picture.height() - top))
                                .convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < band.height(); ++y)
            Image::grayscaleRow(band.constScanLine(y), gray.width,
                                gray.pixels.data() + static_cast<std::size_t>(top + y) * gray.width);
    }
    return gray;
}

// The text in a picture, by the collectors' recogniser (Korean, then
// English), read as a document. Imports run one at a time, so one recogniser
// serves them all. The decoded picture goes before the reading starts, and a
// stopped import stops the reading.
std::string pictureText(OCRReader& reader, const fs::path& file, std::stop_token stop) {
    std::string text;
    {
        GrayPicture gray = readGray(file);
        Image::darkOnLight(gray.pixels, gray.width);
        for (const auto& line :
             reader.recognizeGrayLines(gray.pixels, gray.width, 0, OCRReader::Layout::document, std::move(stop))) {
            if (!text.empty()) text += '\n';
            text += line.text;
        }
    }
    OCRReader::giveBackMemory();
    return text;
}

LibraryStore::Extractor documentsAndPictures() {
    auto reader = std::make_shared<OCRReader>();
    return [reader](const fs::path& file, std::stop_token stop) {
        FileTextExtractor::Readers readers;
        readers.recognizeText = [reader](const fs::path& picture, std::stop_token stop) {
            return pictureText(*reader, picture, std::move(stop));
        };
        auto [text, note] = FileTextExtractor::read(file, readers, std::move(stop));
        // The recogniser's language data (some 50 MB) is not kept between imports.
        reader->releaseIfUnusedFor(0);
        return LibraryStore::Extraction{std::move(text), std::move(note)};
    };
}

}  // namespace

LibraryState::LibraryState(TLDatabase& db, FirstRead firstRead, FirstReads* firstReads, QObject* parent)
    : LibraryState(db, std::nullopt, documentsAndPictures(), firstRead, firstReads, parent) {}

LibraryState::LibraryState(TLDatabase& db, std::optional<fs::path> directory, LibraryStore::Extractor extract,
                           FirstRead firstRead, FirstReads* firstReads, QObject* parent)
    : QObject(parent),
      readLists([](const LibraryStore& store, std::stop_token stop) {
          Lists lists{store.items(), {}};
          if (!stop.stop_requested()) lists.focuses = store.itemFocuses();
          return lists;
      }),
      db_(db),
      store_(db, std::move(directory), std::move(extract)),
      firstRead_(firstRead),
      jobs_(std::make_unique<BackgroundJobs>()) {
    if (firstRead == FirstRead::onWorker) {
        listsRead_ = false;
        QPointer<LibraryState> self(this);
        FirstReads::run(firstReads, "library", [self] {
            if (self) self->readOnWorker();
        });
    } else {
        reload();
    }
}

// Stops an import under way (between files and inside extraction) and waits
// for it before the store it copies goes away.
LibraryState::~LibraryState() { jobs_->stopAll(); }

void LibraryState::reload() {
    reads_.supersede();
    listsRead_ = true;
    try {
        items_ = store_.items();
        emit itemsChanged();
        itemFocuses_ = store_.itemFocuses();
        emit itemFocusesChanged();
    } catch (const std::exception& e) {
        setError(describe(e));
    }
}

void LibraryState::take(Lists lists) {
    listsRead_ = true;
    items_ = std::move(lists.items);
    itemFocuses_ = std::move(lists.focuses);
    emit itemsChanged();
    emit itemFocusesChanged();
}

void LibraryState::readOnWorker() {
    reads_.request<Lists>([store = store_, read = readLists](std::stop_token stop) { return read(store, stop); },
                          [this](Lists&& lists) { take(std::move(lists)); },
                          [this](const std::exception& e) {
                              listsRead_ = true;
                              setError(describe(e));
                          });
}

void LibraryState::showSample(std::vector<ChatLibraryItem> items,
                              std::map<std::string, std::vector<ChatFocus>> itemFocuses) {
    items_ = std::move(items);
    emit itemsChanged();
    itemFocuses_ = std::move(itemFocuses);
    emit itemFocusesChanged();
}

void LibraryState::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    emit busyChanged();
}

void LibraryState::setError(std::optional<QString> error) {
    if (error_ == error) return;
    error_ = std::move(error);
    emit errorChanged();
}

void LibraryState::changed() {
    if (onChange_) onChange_();
}

void LibraryState::finish(const std::function<void()>& work, const QString& prefix) {
    try {
        work();
    } catch (const std::exception& e) {
        setError(prefix + describe(e));
        return;
    }
    setError(std::nullopt);
    reload();
    changed();
}

void LibraryState::importFiles(const std::vector<fs::path>& files, const std::optional<std::string>& projectID,
                               const std::optional<std::string>& conversationID) {
    if (busy_ || files.empty()) return;
    setBusy(true);
    setError(std::nullopt);

    QPointer<LibraryState> self(this);
    jobs_->start([self, store = store_, files, projectID, conversationID](std::stop_token stop) {
        // Each chosen file is tried: one the store refuses is named with
        // its reason and does not keep the files after it out.
        QStringList notImported;
        for (const auto& file : files) {
            if (stop.stop_requested()) return;
            try {
                const auto item = store.importFile(file, stop);
                if (projectID) store.attachToProject(item.id, *projectID);
                if (conversationID) store.attachToConversation(item.id, *conversationID);
            } catch (const std::exception& e) {
                if (stop.stop_requested()) return;
                notImported << q(NameText::inSentence(file.filename().string())) + QStringLiteral(": ") + importFailure(e);
            }
        }
        std::optional<QString> failure;
        if (!notImported.isEmpty())
            failure = QStringLiteral("파일 %1개 중 %2개를 추가하지 못했습니다.\n").arg(files.size()).arg(notImported.size()) +
                      notImported.join('\n');
        QMetaObject::invokeMethod(
            self,
            [self, failure] {
                if (!self) return;
                if (failure) self->setError(failure);
                self->setBusy(false);
                self->reload();
                self->changed();
            },
            Qt::QueuedConnection);
    });
}

void LibraryState::attachToProject(const ChatLibraryItem& item, const std::string& projectID) {
    finish([&] { store_.attachToProject(item.id, projectID); });
}

void LibraryState::attachToConversation(const ChatLibraryItem& item, const std::string& conversationID) {
    finish([&] { store_.attachToConversation(item.id, conversationID); });
}

void LibraryState::detachFromProject(const ChatLibraryItem& item, const std::string& projectID) {
    finish([&] { store_.detachFromProject(item.id, projectID); });
}

void LibraryState::detachFromConversation(const ChatLibraryItem& item, const std::string& conversationID) {
    finish([&] { store_.detachFromConversation(item.id, conversationID); });
}

void LibraryState::rename(const ChatLibraryItem& item, const std::string& title) {
    finish([&] { store_.rename(item.id, title); });
}

void LibraryState::remove(const ChatLibraryItem& item) {
    if (removing_.contains(item.id)) return;
    removing_.insert(item.id);
    removalFailures_.erase(item.id);
    emit removalsChanged();
    QPointer<LibraryState> self(this);
    // Not stopped halfway: the delete is one write and the removal of its
    // folder, and going away waits for it.
    jobs_->start([self, store = store_, item](std::stop_token) {
        std::optional<QString> failure;
        std::size_t filesLeft = 0;
        try {
            filesLeft = store.remove(item).size();
        } catch (const std::exception& e) {
            failure = q(shownFailure(e, "보관함 항목 삭제 실패"));
        }
        QMetaObject::invokeMethod(
            self,
            [self, id = item.id, failure, filesLeft] {
                if (!self) return;
                self->removing_.erase(id);
                if (failure) self->removalFailures_[id] = *failure;
                emit self->removalsChanged();
                if (failure) return;
                if (filesLeft) self->setError(q(filesLeftNotice("보관함에서 지웠어요.", filesLeft)));
                if (self->firstRead_ == FirstRead::onWorker) self->readOnWorker();
                else self->reload();
                self->changed();
            },
            Qt::QueuedConnection);
    });
}

std::optional<QString> LibraryState::removalFailure(const std::string& itemID) const {
    const auto it = removalFailures_.find(itemID);
    if (it == removalFailures_.end()) return std::nullopt;
    return it->second;
}

void LibraryState::collect(const ConversationMessage& message) {
    finish([&] { store_.collectArtifacts({message}); }, QStringLiteral("결과물 보관 실패: "));
}

void LibraryState::exportItem(const ChatLibraryItem& item, const QString& target) {
    QPointer<LibraryState> self(this);
    jobs_->start([self, store = store_, item, target = fs::path(target.toStdString())](std::stop_token) {
        const auto fail = [&](const QString& message) {
            QMetaObject::invokeMethod(
                self, [self, message] { if (self) self->setError(message); }, Qt::QueuedConnection);
        };
        const auto file = store.url(item);
        std::error_code ec;
        if (fs::is_symlink(file, ec)) return fail(QStringLiteral("보관함 밖의 파일을 가리키고 있어 내보낼 수 없습니다."));
        std::string bytes;
        {
            std::ifstream in(file, std::ios::binary);
            if (in) bytes.assign(std::istreambuf_iterator<char>(in), {});
            if (!in || in.bad() || !isStoredFile(store.directory(), file))
                return fail(QStringLiteral("보관한 파일을 읽지 못했습니다: ") + q(NameText::inSentence(item.filename)));
        }
        try {
            AtomicFile::write(target, bytes, AtomicFile::Access::usual);
        } catch (const std::exception& e) {
            fail(QStringLiteral("파일을 저장하지 못했습니다: ") + describe(e));
        }
    });
}

void LibraryState::collectExisting() {
    if (busy_) return;
    setBusy(true);
    QPointer<LibraryState> self(this);
    jobs_->start([self, store = store_, &db = db_](std::stop_token stop) {
        std::optional<QString> failure;
        try {
            const ChatStore chats(db);
            for (const auto& conversation : chats.conversations()) {
                if (stop.stop_requested()) return;
                store.collectArtifacts(chats.messages(conversation.id));
            }
        } catch (const std::exception& e) {
            failure = QStringLiteral("기존 결과물 보관 실패: ") + describe(e);
        }
        QMetaObject::invokeMethod(
            self,
            [self, failure] {
                if (!self) return;
                self->setError(failure);
                if (!failure) {
                    // Every start collects: the program's library reads its
                    // lists again off the screen's thread, as it read them
                    // first, and a first read still under way gives way.
                    if (self->firstRead_ == FirstRead::onWorker) self->readOnWorker();
                    else self->reload();
                    self->changed();
                }
                self->setBusy(false);
            },
            Qt::QueuedConnection);
    });
}

std::vector<ChatLibraryItem> LibraryState::results(std::optional<int> limit) const {
    std::vector<ChatLibraryItem> out;
    std::copy_if(items_.begin(), items_.end(), std::back_inserter(out),
                 [](const ChatLibraryItem& i) { return i.kind == "generated"; });
    std::stable_sort(out.begin(), out.end(),
                     [](const ChatLibraryItem& a, const ChatLibraryItem& b) { return a.createdAt > b.createdAt; });
    if (limit && static_cast<std::size_t>(std::max(*limit, 0)) < out.size()) out.resize(std::max(*limit, 0));
    return out;
}

std::vector<ChatLibraryItem> LibraryState::sources(const std::optional<std::string>& conversationID,
                                                   const std::optional<std::string>& projectID) {
    std::vector<std::string> ids;
    try {
        ids = store_.sourceIDs(conversationID, projectID);
    } catch (const std::exception& e) {
        setError(describe(e));
        return {};
    }
    const std::set<std::string> wanted(ids.begin(), ids.end());
    std::vector<ChatLibraryItem> out;
    std::copy_if(items_.begin(), items_.end(), std::back_inserter(out),
                 [&](const ChatLibraryItem& i) { return wanted.contains(i.id); });
    return out;
}

bool isStoredFile(const fs::path& directory, const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) return false;
    const auto folder = fs::canonical(directory, ec);
    if (ec) return false;
    const auto resolved = fs::canonical(file, ec);
    if (ec) return false;
    const auto [end, _] = std::mismatch(folder.begin(), folder.end(), resolved.begin(), resolved.end());
    return end == folder.end();
}

}  // namespace tessaloom
