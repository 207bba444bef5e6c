#pragma once
#include "TessaloomApp/Model/BackgroundJobs.hpp"

#include <QObject>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace tessaloom {

class ConnectorAuth;

// What the keyring holds of the connectors' sign-ins, as last read: which
// connectors are signed in and the restriction kept with each credential.
// The keyring may be slow, locked or not answering, so it is read on a
// worker whenever a sign-in may have changed (a screen with connectors
// opens, a sign-in ends) and the screens go by the last known answer
// meanwhile. GUI thread only; `changed()` follows each answer.
class ConnectorSignIns : public QObject {
    Q_OBJECT
public:
    // A preview's sign-ins are never read: it shows none.
    ConnectorSignIns(ConnectorAuth& auth, bool preview, QObject* parent = nullptr);
    ~ConnectorSignIns() override;

    // The catalogue's connectors with a stored sign-in.
    const std::set<std::string>& connected() const { return connected_; }
    bool isConnected(const std::string& id) const { return connected_.contains(id); }
    // The restriction (folder, channel, client…) stored with a connector's
    // credential; "" when there is none.
    std::string resource(const std::string& id) const;
    // A read is under way.
    bool reading() const { return reading_; }
    // Why the last read failed, in Korean; none after one that did not. The
    // sign-ins then stay as last known.
    const std::optional<std::string>& failure() const { return failure_; }

    // Reads the sign-ins again on a worker. Asked while a read runs, one more
    // follows it and only its answer is published: the newer request wins.
    void refresh();

signals:
    void changed();

private:
    struct Answer {
        std::set<std::string> connected;
        std::map<std::string, std::string> resources;
        std::optional<std::string> failure;
    };
    void landed(Answer answer);

    ConnectorAuth& auth_;
    bool preview_;
    std::set<std::string> connected_;
    std::map<std::string, std::string> resources_;
    std::optional<std::string> failure_;
    bool reading_ = false;
    bool again_ = false;
    BackgroundJobs jobs_;  // last: joined before the rest goes
};

}  // namespace tessaloom
