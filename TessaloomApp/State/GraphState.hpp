#pragma once
#include <QObject>

#include <cstdint>
#include <expected>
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

// A graph document, or the Korean text that says it could not be read.
using GraphDocument = std::expected<std::string, std::string>;

// The graph page's documents: what it draws first (tasks, projects, themes,
// the links among them and the whole graph's counts) and one node's
// neighbourhood of at most `limit` links, each written off the GUI thread
// from one read and handed to `then` on the GUI thread. Every call is
// answered: {"nodes":[],"links":[]} without a database, `kReadFailed` when
// the read fails (an empty graph would look like a store that lost its
// work); none once this state is gone.
class GraphState : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kReadFailed = "그래프를 읽지 못했어요.";

    explicit GraphState(GraphStateOptions options, QObject* parent = nullptr);

    void coreJSON(std::function<void(GraphDocument)> then);
    void nodeJSON(std::int64_t id, int limit, std::function<void(GraphDocument)> then);

private:
    void readDocument(std::function<std::string(GraphTx&, std::stop_token)> write,
                      std::function<void(GraphDocument)> then);

    GraphStateOptions options_;
};

}  // namespace tessaloom
