#pragma once
#include "TessaloomApp/State/EraseAsk.hpp"
#include "TessaloomCore/Resume/TaskList.hpp"
#include "TessaloomCore/Upkeep/TaskEraser.hpp"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tessaloom {

class TLDatabase;

// What erasing takes from the program: its database (none in a preview
// without one or when the start failed), the owner's worker pool, the task
// list the theme offer counts tasks in (read at once when still empty),
// whether an organizing run is under way, the exclusion of an application
// from recording, and what follows an erase before it is announced.
struct EraseStateOptions {
    std::function<TLDatabase*()> database;
    std::function<std::stop_source(std::function<void(std::stop_token)>)> startWorker;
    std::function<const std::vector<TaskSummary>&()> tasks;
    std::function<void()> refreshTasksNow;
    std::function<bool()> batchRunning;
    std::function<void(const std::string& bundle)> excludeApp;
    std::function<void(const NodeRef&)> erased;
};

// Erasing one graph node with the raw records behind it. Lives on the GUI
// thread beside the app state; every change announces `changed()`. The
// preview is a dry run: none without a database or when it fails. Asking
// publishes `eraseAsk`, or clears it for a node that is gone or may not be
// erased. `erase` returns at once; it waits for a running batch, erases in
// one write, deletes the files behind it and compacts the database, with
// `erasing` set all along.
class EraseState : public QObject {
    Q_OBJECT
public:
    explicit EraseState(EraseStateOptions options, QObject* parent = nullptr);

    // An erase of graph nodes or an apply of review proposals runs; the two
    // exclude each other and share the failure text.
    bool erasing = false;
    std::optional<QString> eraseError;
    // After an erase that went but left files to go later, what the screen
    // says of them (until the next erase or its acknowledgement).
    std::optional<QString> eraseFilesLeft;
    // The erase waiting for the user's confirmation.
    std::optional<EraseAsk> eraseAsk;

    std::optional<TaskEraser::Report> erasePreview(const NodeRef& ref) const;
    void askErase(const NodeRef& ref);
    void erase(const NodeRef& ref, bool excludeApp);
    void clearEraseError();
    // Announces a change made to the values above from outside (the review's
    // apply shares them).
    void publish() { emit changed(); }

signals:
    void changed();

private:
    void eraseOnceIdle(const NodeRef& ref, bool excludeApp);
    void finishErase(const NodeRef& ref, bool excludeApp, const TaskEraser::Report& report);

    EraseStateOptions options_;
};

}  // namespace tessaloom
