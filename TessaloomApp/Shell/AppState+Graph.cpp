#include "TessaloomApp/Shell/AppState.hpp"

#include "TessaloomCore/Export/GraphJSONExporter.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/Clock.hpp"

namespace tessaloom {

void AppState::graphCoreJSON(std::function<void(std::string)> then) {
    readGraphDocument([](GraphTx& tx, std::stop_token stop) { return GraphJSONExporter::exportCore(tx, systemNow(), stop); },
                      std::move(then));
}

void AppState::graphNodeJSON(std::int64_t id, int limit, std::function<void(std::string)> then) {
    readGraphDocument(
        [id, limit](GraphTx& tx, std::stop_token) { return GraphJSONExporter::exportNeighbourhood(tx, id, limit, systemNow()); },
        std::move(then));
}

void AppState::readGraphDocument(std::function<std::string(GraphTx&, std::stop_token)> write,
                                 std::function<void(std::string)> then) {
    static const std::string kEmpty = R"({"nodes":[],"links":[]})";
    if (!db_) {
        then(kEmpty);
        return;
    }
    TLDatabase* db = db_.get();
    startWorker([this, db, write = std::move(write), then = std::move(then)](std::stop_token stop) mutable {
        std::string doc;
        try {
            doc = db->read([&](Connection& c) {
                GraphTx tx(c);
                return write(tx, stop);
            });
        } catch (const CancellationError&) {
            return;
        } catch (const std::exception& e) {
            AppLog::write(std::string("그래프 읽기 실패: ") + e.what());
            doc = kEmpty;
        }
        auto shared = std::make_shared<std::string>(std::move(doc));
        QMetaObject::invokeMethod(
            this, [shared, then = std::move(then)] { then(std::move(*shared)); }, Qt::QueuedConnection);
    });
}

}  // namespace tessaloom
