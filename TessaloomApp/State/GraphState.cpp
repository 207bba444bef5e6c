#include "TessaloomApp/State/GraphState.hpp"

#include "TessaloomCore/Export/GraphJSONExporter.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/Clock.hpp"

namespace tessaloom {

GraphState::GraphState(GraphStateOptions options, QObject* parent) : QObject(parent), options_(std::move(options)) {}

void GraphState::coreJSON(std::function<void(GraphDocument)> then) {
    readDocument([](GraphTx& tx, std::stop_token stop) { return GraphJSONExporter::exportCore(tx, systemNow(), stop); },
                 std::move(then));
}

void GraphState::nodeJSON(std::int64_t id, int limit, std::function<void(GraphDocument)> then) {
    readDocument(
        [id, limit](GraphTx& tx, std::stop_token) { return GraphJSONExporter::exportNeighbourhood(tx, id, limit, systemNow()); },
        std::move(then));
}

void GraphState::readDocument(std::function<std::string(GraphTx&, std::stop_token)> write,
                              std::function<void(GraphDocument)> then) {
    static const std::string kEmpty = R"({"nodes":[],"links":[]})";
    TLDatabase* db = options_.database();
    if (!db) {
        then(kEmpty);
        return;
    }
    options_.startWorker([this, db, write = std::move(write), then = std::move(then)](std::stop_token stop) mutable {
        GraphDocument doc;
        try {
            doc = db->read([&](Connection& c) {
                GraphTx tx(c);
                return write(tx, stop);
            });
        } catch (const CancellationError&) {
            return;
        } catch (const std::exception& e) {
            AppLog::write(std::string("그래프 읽기 실패: ") + e.what());
            doc = std::unexpected(std::string(kReadFailed));
        }
        auto shared = std::make_shared<GraphDocument>(std::move(doc));
        QMetaObject::invokeMethod(
            this, [shared, then = std::move(then)] { then(std::move(*shared)); }, Qt::QueuedConnection);
    });
}

}  // namespace tessaloom
