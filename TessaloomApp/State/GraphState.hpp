#pragma once
#include <QObject>

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

namespace tessaloom {

class GraphTx;
class TLDatabase;

// What the graph page's documents take from the program: its database (none
// in a preview without one or when the start failed) and the owner's worker
// pool, which joins the reads as the program quits.
struct GraphStateOptions {
    std::function<TLDatabase*()> database;
    std::function<std::stop_source(std::function<void(std::stop_token)>)> startWorker;
};

// The graph page's documents: what it draws first (tasks, projects, themes,
// the links among them and the whole graph's counts) and one node's
// neighbourhood of at most `limit` links, each written off the GUI thread
// from one read and handed to `then` on the GUI thread. Every call is
// answered, {"nodes":[],"links":[]} without a database or when the read
// fails; none once this state is gone.
class GraphState : public QObject {
    Q_OBJECT
public:
    explicit GraphState(GraphStateOptions options, QObject* parent = nullptr);

    void coreJSON(std::function<void(std::string)> then);
    void nodeJSON(std::int64_t id, int limit, std::function<void(std::string)> then);

private:
    void readDocument(std::function<std::string(GraphTx&, std::stop_token)> write,
                      std::function<void(std::string)> then);

    GraphStateOptions options_;
};

}  // namespace tessaloom
