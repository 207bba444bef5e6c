#pragma once
#include "TessaloomApp/Desktop/SuggestionNotifier.hpp"
#include "TessaloomCollectors/CollectorCoordinator.hpp"
#include "TessaloomCore/Files/FileSuggestion.hpp"
#include "TessaloomCore/Files/FolderIndex.hpp"
#include "TessaloomCore/Models/Observation.hpp"
#include "TessaloomCore/Models/Recording.hpp"
#include "TessaloomCore/Resume/TaskList.hpp"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tessaloom {

class EventStore;
class FolderSuggester;
class LLMClient;
class TLDatabase;
struct AppSettings;

// What file-filing suggestions take from the program: its database and event
// store (none in a preview without one or when the start failed), the
// owner's worker pool, the settings as they are now (whether suggestions are
// on, the folder roots), the quick client the suggester asks, the notifier
// that announces suggestions (none: nothing is announced), the task list and
// its refresh (the cards show the field of a suggestion's task), who checks
// the sign-in after a model failed, and bringing the main window forward on
// the files section. `revealFile` shows a file in the file manager (the
// desktop's when absent).
// A download is looked at this long after it was reported.
struct FileSuggestionStateOptions {
    std::function<TLDatabase*()> database;
    std::function<EventStore*()> events;
    std::function<std::stop_source(std::function<void(std::stop_token)>)> startWorker;
    std::function<const AppSettings&()> settings;
    std::function<std::shared_ptr<LLMClient>()> makeQuickClient;
    std::function<SuggestionNotifier*()> notifier;
    std::function<const std::vector<TaskSummary>&()> tasks;
    std::function<void()> refreshTasks;
    std::function<void()> checkSignIn;
    std::function<void()> showFiles;
    std::function<void(const std::string& path)> revealFile;
    double downloadSettleSeconds = 1.5;
};

// File-filing suggestions: a new download or a finished transcript becomes a
// folder suggestion, the waiting and decided suggestions are published for
// the records tab, and the user's decisions from a card or a notification are
// carried out. Lives on the GUI thread beside the app state; every change of
// a published value announces `changed()`. A download's flow and an index
// build go on in the background and return here.
class FileSuggestionState : public QObject {
    Q_OBJECT
public:
    explicit FileSuggestionState(FileSuggestionStateOptions options, QObject* parent = nullptr);

    // Published values: the waiting suggestions newest first, then one page
    // of decided ones.
    std::vector<FileSuggestion> fileSuggestions;
    int fileHistoryPage = 0;
    std::int64_t fileHistoryTotal = 0;
    std::optional<std::string> fileError;
    QString fileBadge;  // the number of waiting suggestions, empty when none

    // Builds the suggester from the current settings and takes the
    // notifier's answers; once, when the database is open.
    void install();
    // The settings changed: the suggester is built anew and the next
    // suggestion scans the roots as they are now.
    void applySettings();
    // The downloads' callback, for the collectors; safe on any thread.
    CollectorCoordinator::OnFileAppeared downloadCallback();

    void fileDownloaded(const std::string& path, const std::optional<std::string>& origin);
    // Calls `then` with the cached index, or with a fresh one once built; a
    // build in flight is shared by every caller that asks meanwhile.
    void currentFolderIndex(std::function<void(const FolderIndex&)> then);
    static std::vector<std::string> recentContext(const std::vector<Observation>& observations, double since);
    void refreshFileSuggestions();
    int pendingFileSuggestions() const;
    // The task field of each suggestion whose context names a task of the
    // task list that has one, by suggestion id; the screens colour it.
    std::map<std::int64_t, std::string> taskFields(const std::vector<FileSuggestion>& suggestions) const;
    static std::map<std::int64_t, std::string> taskFields(const std::vector<FileSuggestion>& suggestions,
                                                          const std::vector<TaskSummary>& tasks);
    // The task list the fields come from.
    const std::vector<TaskSummary>& taskList() const { return options_.tasks(); }
    void setFileHistoryPage(int page);
    void clearFileError();
    void acceptSuggestion(const FileSuggestion& suggestion);
    // Moves the file into the folder the user chose for it instead (its
    // screen asks); none, when the user cancelled, leaves it waiting.
    void moveToFolder(const FileSuggestion& suggestion, const std::optional<std::string>& folder);
    void ignoreSuggestion(const FileSuggestion& suggestion);
    void undoSuggestion(const FileSuggestion& suggestion);
    void revealSuggestionFile(const FileSuggestion& suggestion);
    // Shows the file selected in the file manager (its folder where none answers).
    void revealInFileManager(const std::string& path);
    static std::string revealPath(const FileSuggestion& suggestion);
    void handleNotificationAction(SuggestionNotifier::Action action, std::int64_t id);
    // Files a finished transcript; runs on the processing thread and waits
    // for the GUI thread's index and context. The id of the suggestion made.
    std::optional<std::int64_t> suggestRecordingFolder(const Recording& recording, const std::string& excerpt,
                                                       std::stop_token stop);
    // Told of every file a decision moved, so that a moved transcript is
    // followed by its recording.
    std::function<void(const std::string& from, const std::string& to)> onSuggestionFileMoved;
    bool folderIndexCached() const { return folderIndex_.has_value(); }

signals:
    void changed();

private:
    void buildSuggester();
    void suggestFor(const std::string& path, const std::optional<std::string>& origin);
    void fileMoved(const std::string& from, const std::string& to);
    void publishBadge();
    void publish() { emit changed(); }

    FileSuggestionStateOptions options_;
    std::shared_ptr<FolderSuggester> suggester_;
    std::optional<FolderIndex> folderIndex_;
    double folderIndexAt_ = 0;
    bool folderIndexBuilding_ = false;
    std::vector<std::function<void(const FolderIndex&)>> folderIndexWaiters_;
};

}  // namespace tessaloom
