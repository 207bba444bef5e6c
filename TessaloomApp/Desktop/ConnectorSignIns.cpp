#include "TessaloomApp/Desktop/ConnectorSignIns.hpp"

#include "TessaloomCore/Connectors/ConnectorAuth.hpp"
#include "TessaloomCore/Connectors/ConnectorEntry.hpp"
#include "TessaloomCore/Support/Error.hpp"

#include <QPointer>

namespace tessaloom {

ConnectorSignIns::ConnectorSignIns(ConnectorAuth& auth, bool preview, QObject* parent)
    : QObject(parent), auth_(auth), preview_(preview) {}

ConnectorSignIns::~ConnectorSignIns() { jobs_.stopAll(); }

std::string ConnectorSignIns::resource(const std::string& id) const {
    const auto it = resources_.find(id);
    return it == resources_.end() ? std::string() : it->second;
}

void ConnectorSignIns::refresh() {
    if (preview_) return;
    if (reading_) {
        again_ = true;
        return;
    }
    reading_ = true;
    QPointer<ConnectorSignIns> self(this);
    jobs_.start([self, &auth = auth_](std::stop_token) {
        Answer answer;
        try {
            for (const ConnectorEntry& e : ConnectorEntry::all()) {
                const std::string stored = auth.secrets().load("plugin-" + e.id);
                if (stored.empty()) continue;
                answer.connected.insert(e.id);
                if (const auto token = ConnectorToken::decode(stored); token && token->resource)
                    answer.resources[e.id] = *token->resource;
            }
        } catch (const std::exception& e) {
            // A keyring that failed one read fails the rest: the answer is
            // its reason, not a list cut short.
            const auto* error = dynamic_cast<const Error*>(&e);
            answer.failure = error ? error->description() : std::string(e.what());
        }
        QMetaObject::invokeMethod(
            self.data(), [self, answer = std::move(answer)]() mutable {
                if (self) self->landed(std::move(answer));
            },
            Qt::QueuedConnection);
    });
}

void ConnectorSignIns::landed(Answer answer) {
    reading_ = false;
    if (std::exchange(again_, false)) {
        refresh();
        return;
    }
    failure_ = std::move(answer.failure);
    if (!failure_) {
        connected_ = std::move(answer.connected);
        resources_ = std::move(answer.resources);
    }
    emit changed();
}

}  // namespace tessaloom
