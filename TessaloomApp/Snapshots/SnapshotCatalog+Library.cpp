#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/Snapshots/SnapshotLibrary.hpp"
#include "TessaloomApp/Snapshots/SnapshotSamples.hpp"
#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomApp/State/RecordingState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomApp/Views/Library/LibraryPicker.hpp"
#include "TessaloomApp/Views/Library/LibraryView.hpp"
#include "TessaloomCore/Platform/AtomicFile.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Chat/LibraryStore.hpp"
#include "TessaloomCore/Recording/RecordingStore.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <fmt/format.h>

#include <sys/stat.h>

namespace tessaloom::SnapshotCatalog {
namespace {

// The ready desktop behind every library entry.
void readyDesk(AppState& s) {
    s.phase = AppPhase::ready;
    s.status = readyStatus();
    s.selectedTab = MainTab::records;
}

// The six tasks of a generated library, one per field; the last has none.
std::vector<TaskSummary> fieldTasks() {
    std::vector<TaskSummary> tasks;
    for (std::size_t f = 0; f < kLibraryFields.size(); ++f) {
        TaskSummary t;
        t.id = static_cast<std::int64_t>(f + 1);
        t.key = fmt::format("t{}", f + 1);
        t.title = fmt::format("{} 업무", kLibraryFields[f]);
        if (f + 1 < kLibraryFields.size()) t.theme = t.field = kLibraryFields[f];
        tasks.push_back(std::move(t));
    }
    return tasks;
}

// The library page over a state and a library that its view keeps alive.
struct Held {
    std::shared_ptr<AppState> state;
    std::unique_ptr<LibraryState> library;
};

Snapshot homeSample(const QString& name, std::array<int, 4> counts, std::vector<int> shares, double spanDays,
                    bool fixedDates) {
    return {name, kWindowSize, [counts, shares, spanDays, fixedDates] {
                auto home = libraryHome(counts, shares, spanDays, fixedDates);
                if (!home.database) return std::shared_ptr<QWidget>(new QWidget);
                auto held = std::make_shared<Held>();
                TLDatabase* db = home.database.get();
                held->state = previewState(std::move(home.database), [](AppState& s) {
                    readyDesk(s);
                    s.tasks().taskList = fieldTasks();
                });
                held->library = std::make_unique<LibraryState>(*db);
                held->library->showSample(std::move(home.items), std::move(home.itemFocuses));
                auto* view = new LibraryView(*held->library, *held->state, QStringLiteral("home"));
                return hold(view, held);
            }};
}

// The group's state: the seven recordings and the two sample libraries,
// shared by the kind pages.
struct Group {
    std::shared_ptr<AppState> state;
    std::unique_ptr<LibraryState> generated;  // library A
    std::unique_ptr<LibraryState> files;      // library B
    std::shared_ptr<void> cleanup;
};

std::shared_ptr<Group> group() {
    std::unique_ptr<TLDatabase> db;
    try {
        db = TLDatabase::inMemory();
    } catch (const std::exception&) {
        return nullptr;
    }
    auto g = std::make_shared<Group>();
    TLDatabase* database = db.get();
    g->state = previewState(std::move(db), [database](AppState& s) {
        readyDesk(s);
        RecordingStore store(*database);
        for (const auto& r : libraryRecordings()) {
            try {
                store.insert(r);
            } catch (const std::exception&) {
                // The list shows the recordings that were stored.
            }
        }
    });
    g->generated = std::make_unique<LibraryState>(*database);
    g->generated->showSample(generatedLibrary(), {});
    g->files = std::make_unique<LibraryState>(*database);
    std::vector<ChatLibraryItem> items;
    for (auto& [item, content] : uploadsAndNotes()) {
        try {
            AtomicFile::write(g->files->store().url(item), content);
        } catch (const std::exception&) {
            // The page shows the item without its text.
        }
        items.push_back(item);
    }
    g->files->showSample(std::move(items), {});
    g->cleanup = removedWhenReleased(database->libraryDirectory());
    return g;
}

Snapshot kindPage(const QString& name, const QString& kind, bool files, const std::shared_ptr<Group>& g) {
    return {name, kWindowSize, [kind, files, g] {
                auto& library = files ? *g->files : *g->generated;
                return hold(new LibraryView(library, *g->state, kind), g);
            }};
}

// The composer's "결과물에서 선택" sheet at the size it opens with, over both
// sample libraries: more items than it shows at once.
Snapshot pickerSheet(const QString& name, const std::shared_ptr<Group>& g) {
    return {name, QSize(600, 480), [g] {
                auto library = std::make_shared<LibraryState>(*g->state->database());
                std::vector<ChatLibraryItem> items = generatedLibrary();
                for (auto& sample : uploadsAndNotes()) items.push_back(std::move(sample.item));
                library->showSample(std::move(items), {});
                auto* picker = new LibraryPicker(*library, [](const ChatLibraryItem&) {});
                return hold(picker, std::make_shared<std::pair<std::shared_ptr<Group>, std::shared_ptr<LibraryState>>>(g, library));
            }};
}

// 결과물 after an upload of six chosen names, the import run for real: one
// file added, and a name no file has, a pipe, a link to the session's
// environment, a folder and a name made to read as another file's line and
// turned around, each named on the page with its reason.
Snapshot uploadOutcome(const QString& name) {
    return {name, kWindowSize, [] {
                // Declared in the order they are made, so they go the other way.
                struct Upload {
                    std::shared_ptr<void> cleanup;
                    std::shared_ptr<AppState> state;
                    std::unique_ptr<LibraryState> library;
                };
                auto held = std::make_shared<Upload>();
                // A database of its own beside the chosen files: an in-memory
                // one keeps its library in the temporary folder, which the
                // import then refuses as the program's own.
                const auto folder = std::filesystem::temp_directory_path() / ("Ombrik-upload-" + Crypto::uuidString());
                held->cleanup = removedWhenReleased(folder);
                const auto chosen = folder / "desk";
                std::unique_ptr<TLDatabase> db;
                try {
                    std::filesystem::create_directories(folder / "store");
                    db = std::make_unique<TLDatabase>((folder / "store/tessaloom.sqlite").string());
                    std::filesystem::create_directories(chosen / "회의 자료");
                    AtomicFile::write(chosen / "주간 보고.md", "# 주간 보고\n- 3분기 실적 정리\n");
                    std::filesystem::create_symlink("/proc/self/environ", chosen / "환경.txt");
                    ::mkfifo((chosen / "로그 파이프").c_str(), 0600);
                } catch (const std::exception&) {
                    return hold(new QWidget, held);
                }
                TLDatabase* database = db.get();
                held->state = previewState(std::move(db), readyDesk);
                held->library = std::make_unique<LibraryState>(*database);
                held->library->importFiles({chosen / "주간 보고.md", chosen / "회의메모.png", chosen / "로그 파이프",
                                            chosen / "환경.txt", chosen / "회의 자료",
                                            chosen / "회의록\u202Efdp.exe\n주간 보고.md: 추가했어요"},
                                           std::nullopt, std::nullopt);
                // The page is drawn with the import's outcome.
                QEventLoop importing;
                QObject::connect(held->library.get(), &LibraryState::busyChanged, &importing, &QEventLoop::quit);
                QTimer::singleShot(30000, &importing, &QEventLoop::quit);
                if (held->library->busy()) importing.exec();
                return hold(new LibraryView(*held->library, *held->state, QString(), QStringLiteral("결과물")), held);
            }};
}

// Deletes the item as the page's menu does and waits until the delete has
// ended, either way.
void removeAndWait(LibraryState& library, const ChatLibraryItem& item) {
    QEventLoop removing;
    QObject::connect(&library, &LibraryState::removalsChanged, &removing, [&] {
        if (!library.removing(item.id)) removing.quit();
    });
    QTimer::singleShot(30000, &removing, &QEventLoop::quit);
    library.remove(item);
    if (library.removing(item.id)) removing.exec();
}

// 결과물 after its deletes met a store another write held: a recording's and
// a saved answer's have each given up, with the reason on their rows.
Snapshot deleteRows(const QString& name) {
    return {name, kWindowSize, [] {
                // Declared in the order they are made, so they go the other
                // way: the holder first.
                struct Deleting {
                    std::shared_ptr<void> cleanup;
                    std::shared_ptr<AppState> state;
                    std::unique_ptr<LibraryState> library;
                    std::unique_ptr<Connection> holder;
                };
                auto held = std::make_shared<Deleting>();
                const auto folder = std::filesystem::temp_directory_path() / ("Ombrik-delete-" + Crypto::uuidString());
                held->cleanup = removedWhenReleased(folder);
                const auto path = (folder / "tessaloom.sqlite").string();
                std::unique_ptr<TLDatabase> db;
                std::optional<ChatLibraryItem> answer;
                Recording meeting;
                try {
                    std::filesystem::create_directories(folder);
                    db = std::make_unique<TLDatabase>(path);
                    answer = LibraryStore(*db).saveResponse(
                        ConversationMessage("c1", "assistant", "3분기 기획안 초안", "complete"), "3분기 기획안");
                    meeting = libraryRecordings().at(3);
                    meeting.id.reset();
                    meeting = RecordingStore(*db).insert(meeting);
                } catch (const std::exception&) {
                    return hold(new QWidget, held);
                }
                TLDatabase* database = db.get();
                held->state = previewState(std::move(db), readyDesk);
                held->state->recording().refreshRecordings();
                held->library = std::make_unique<LibraryState>(*database);
                held->library->reload();
                try {
                    held->holder = std::make_unique<Connection>(path, Connection::Mode::readWrite);
                    held->holder->exec("BEGIN IMMEDIATE");
                } catch (const std::exception&) {
                    return hold(new QWidget, held);
                }
                // Each delete waits out the store's patience and gives up.
                QEventLoop deleting;
                auto ended = std::make_shared<bool>(false);
                held->state->recording().deleteRecording(meeting, [ended, loop = QPointer<QEventLoop>(&deleting)] {
                    *ended = true;
                    if (loop) loop->quit();
                });
                QTimer::singleShot(30000, &deleting, &QEventLoop::quit);
                if (!*ended) deleting.exec();
                removeAndWait(*held->library, *answer);
                return hold(new LibraryView(*held->library, *held->state, QString()), held);
            }};
}

// 결과물 after a delete whose file lies on a disk since unplugged: the item
// went, and the page says its file goes when the disk is back.
Snapshot deleteFilesLeft(const QString& name) {
    return {name, kWindowSize, [] {
                struct Deleting {
                    std::shared_ptr<void> cleanup;
                    std::shared_ptr<AppState> state;
                    std::unique_ptr<LibraryState> library;
                };
                auto held = std::make_shared<Deleting>();
                const auto folder = std::filesystem::temp_directory_path() / ("Ombrik-unplugged-" + Crypto::uuidString());
                held->cleanup = removedWhenReleased(folder);
                std::unique_ptr<TLDatabase> db;
                std::optional<ChatLibraryItem> answer;
                try {
                    std::filesystem::create_directories(folder / "disk/library");
                    std::filesystem::create_directory_symlink(folder / "disk/library", folder / "library");
                    db = std::make_unique<TLDatabase>((folder / "tessaloom.sqlite").string());
                    answer = LibraryStore(*db).saveResponse(
                        ConversationMessage("c1", "assistant", "3분기 기획안 초안", "complete"), "3분기 기획안");
                    LibraryStore(*db).saveResponse(ConversationMessage("c2", "assistant", "주간 회의 정리", "complete"),
                                                   "주간 회의 정리");
                    std::filesystem::rename(folder / "disk", folder / "unplugged");
                } catch (const std::exception&) {
                    return hold(new QWidget, held);
                }
                TLDatabase* database = db.get();
                held->state = previewState(std::move(db), readyDesk);
                held->library = std::make_unique<LibraryState>(*database);
                held->library->reload();
                removeAndWait(*held->library, *answer);
                return hold(new LibraryView(*held->library, *held->state, QString()), held);
            }};
}

}  // namespace

std::vector<Snapshot> library() {
    std::vector<Snapshot> out{
        homeSample(QStringLiteral("LB-home-few"), {7, 2, 2, 3}, {3, 2, 4, 0, 1, 4}, 28, true),
        homeSample(QStringLiteral("LB-home-many"), {642, 187, 96, 359}, {412, 286, 233, 118, 147, 88}, 390, false),
        uploadOutcome(QStringLiteral("LB-upload-outcome")),
        deleteRows(QStringLiteral("LB-delete-rows")),
        deleteFilesLeft(QStringLiteral("LB-delete-files-left")),
    };
    const auto g = group();
    if (!g) return out;
    const std::pair<const char*, const char*> pages[] = {{"LB-home", "home"},         {"LB-all", ""},
                                                         {"LB-recording", "recording"}, {"LB-upload", "upload"},
                                                         {"LB-generated", "generated"}, {"LB-note", "note"}};
    for (const auto& [name, kind] : pages)
        out.push_back(kindPage(QString::fromLatin1(name), QString::fromLatin1(kind), false, g));
    out.push_back(kindPage(QStringLiteral("LB-upload-data"), QStringLiteral("upload"), true, g));
    out.push_back(kindPage(QStringLiteral("LB-note-data"), QStringLiteral("note"), true, g));
    out.push_back(pickerSheet(QStringLiteral("LB-PICKER"), g));
    return out;
}

}  // namespace tessaloom::SnapshotCatalog
