#pragma once
#include "TessaloomApp/Model/BackgroundJobs.hpp"
#include "TessaloomApp/State/ListReads.hpp"
#include "TessaloomCore/Chat/LibraryStore.hpp"

#include <QObject>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace tessaloom {

class BackgroundJobs;
class TLDatabase;
struct ConversationMessage;

// The chat library (보관함) as the screens see it: every item, the focus
// targets of each, whether an import or the start-up collection runs, and
// the last failure. One lives beside the chat; the screens read it and call
// its operations on the GUI thread. Failures never reach the screens as
// exceptions: they become `error`.
class LibraryState : public QObject {
    Q_OBJECT
public:
    // Over the database's library folder; imported files are read by the
    // document reader, with text recognition for pictures.
    // `firstRead` says when the items are read first (on a worker: `items()`
    // stays empty and `listsRead()` false until they arrive), held by
    // `firstReads` until it lets them start.
    explicit LibraryState(TLDatabase& db, FirstRead firstRead = FirstRead::now, FirstReads* firstReads = nullptr,
                          QObject* parent = nullptr);
    // The same with another folder and reader (the snapshot screens, tests).
    LibraryState(TLDatabase& db, std::optional<std::filesystem::path> directory, LibraryStore::Extractor extract,
                 FirstRead firstRead = FirstRead::now, FirstReads* firstReads = nullptr, QObject* parent = nullptr);
    ~LibraryState() override;

    // Newest first, as the store orders them.
    const std::vector<ChatLibraryItem>& items() const { return items_; }
    bool listsRead() const { return listsRead_; }
    const std::map<std::string, std::vector<ChatFocus>>& itemFocuses() const { return itemFocuses_; }
    bool busy() const { return busy_; }
    const std::optional<QString>& error() const { return error_; }
    const LibraryStore& store() const { return store_; }
    TLDatabase& db() const { return db_; }

    // Called after every successful link, rename, delete or collect, after
    // every finished import (a failed one too) and after a successful
    // start-up collection.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    struct Lists {
        std::vector<ChatLibraryItem> items;
        std::map<std::string, std::vector<ChatFocus>> focuses;
    };
    // Reads the lists on a worker; may end early once the stop is asked for
    // (a newer read is waiting).
    std::function<Lists(const LibraryStore&, std::stop_token)> readLists;

    void reload();
    // Copies the files the user chose (the screen asks) into the library off
    // the GUI thread, in their order, linking each to the project and the
    // conversation given; `error` names every file that was not imported and
    // why. Does nothing while an import or the start-up collection runs.
    void importFiles(const std::vector<std::filesystem::path>& files, const std::optional<std::string>& projectID,
                     const std::optional<std::string>& conversationID);
    void attachToProject(const ChatLibraryItem& item, const std::string& projectID);
    void attachToConversation(const ChatLibraryItem& item, const std::string& conversationID);
    void detachFromProject(const ChatLibraryItem& item, const std::string& projectID);
    void detachFromConversation(const ChatLibraryItem& item, const std::string& conversationID);
    void rename(const ChatLibraryItem& item, const std::string& title);
    // Deletes the item off the GUI thread (another write may hold the store
    // for a while). Until it has ended `removing` names the item; a failed
    // delete leaves the item listed with its Korean reason in
    // `removalFailure` until the next try; one whose files could not all go
    // yet says so in `error`. A second delete of an item under way does
    // nothing.
    void remove(const ChatLibraryItem& item);
    bool removing(const std::string& itemID) const { return removing_.contains(itemID); }
    std::optional<QString> removalFailure(const std::string& itemID) const;
    // Copies the stored file to `target`, the place the user chose, off the
    // GUI thread; a failure becomes `error`. The copy is the user's, with
    // their usual mode.
    void exportItem(const ChatLibraryItem& item, const QString& target);
    // Stores the artifacts of a finished answer.
    void collect(const ConversationMessage& message);
    // Stores the artifacts of every stored conversation, off the GUI thread.
    void collectExisting();
    // The generated results, newest first; at most `limit` of them.
    std::vector<ChatLibraryItem> results(std::optional<int> limit = std::nullopt) const;
    // The items linked to the conversation or to the project, once each.
    std::vector<ChatLibraryItem> sources(const std::optional<std::string>& conversationID,
                                         const std::optional<std::string>& projectID);

    // Shows these items and focus targets as the library, without storing
    // them: the snapshot screens' sample libraries.
    void showSample(std::vector<ChatLibraryItem> items, std::map<std::string, std::vector<ChatFocus>> itemFocuses);

signals:
    void itemsChanged();
    void itemFocusesChanged();
    void busyChanged();
    void errorChanged();
    // A delete began or ended.
    void removalsChanged();

private:
    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    // The ending of the link, rename and collect operations.
    void finish(const std::function<void()>& work, const QString& prefix = {});
    void changed();
    // Reads asked for in a burst are one read at a time (`ListReads`).
    void readOnWorker();
    void take(Lists lists);

    TLDatabase& db_;
    LibraryStore store_;
    const FirstRead firstRead_;
    std::vector<ChatLibraryItem> items_;
    bool listsRead_ = true;
    std::map<std::string, std::vector<ChatFocus>> itemFocuses_;
    bool busy_ = false;
    std::optional<QString> error_;
    std::set<std::string> removing_;
    std::map<std::string, QString> removalFailures_;
    std::function<void()> onChange_;
    std::unique_ptr<BackgroundJobs> jobs_;
    ListReads reads_{*this};
};

// Whether a stored file may be read: a regular file (no link) inside the
// library folder. A file replaced by a link after it was imported could
// point anywhere on the disk.
bool isStoredFile(const std::filesystem::path& directory, const std::filesystem::path& file);

}  // namespace tessaloom
