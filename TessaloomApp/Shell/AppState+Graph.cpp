#include "TessaloomApp/Shell/AppState.hpp"

#include "TessaloomCore/Export/GraphJSONExporter.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/Clock.hpp"

namespace tessaloom {

// A year of use is a document of a few hundred megabytes: written on a
// worker from one read, row by row, so the window never waits for it and
// the graph is never held twice.
void AppState::graphJSON(std::function<void(std::string)> then) {
    static const std::string kEmpty = R"({"nodes":[],"links":[]})";
    graphJSONStop_.request_stop();
    const std::uint64_t request = ++graphJSONRequest_;
    if (!db_) {
        then(kEmpty);
        return;
    }
    TLDatabase* db = db_.get();
    graphJSONStop_ = startWorker([this, db, request, then = std::move(then)](std::stop_token stop) mutable {
        std::string doc;
        try {
            doc = db->read([&](Connection& c) {
                GraphTx tx(c);
                return GraphJSONExporter::exportStored(tx, systemNow(), stop);
            });
        } catch (const CancellationError&) {
            return;
        } catch (const std::exception& e) {
            AppLog::write(std::string("그래프 읽기 실패: ") + e.what());
            doc = kEmpty;
        }
        auto shared = std::make_shared<std::string>(std::move(doc));
        QMetaObject::invokeMethod(
            this,
            [this, request, shared, then = std::move(then)] {
                if (request == graphJSONRequest_) then(std::move(*shared));
            },
            Qt::QueuedConnection);
    });
}

}  // namespace tessaloom
