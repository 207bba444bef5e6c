#pragma once
#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

namespace tessaloom {

// The running copy's door for later starts: a local socket in
// $XDG_RUNTIME_DIR that only this user can reach. A later start sends one
// line ("show", or "open " and an ombrik: address) and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/ombrik/instance, else a per-user folder under /tmp.
    static QString socketPath();
    // Hands the request to the running copy; false when none answers.
    static bool handOver(const QString& request, int timeoutMs = 2000);

    // Starts listening; a stale socket file of a dead copy is replaced.
    bool listen();
    void close();

signals:
    void showRequested();
    void urlReceived(const QString& url);

private:
    void accept();
    QLocalServer* server_;
};

}  // namespace tessaloom
