#pragma once
#include <QObject>

class QSocketNotifier;

namespace tessaloom {

// Turns SIGTERM, SIGINT and SIGHUP into an orderly quit on the GUI thread
// (the handler only writes a byte into a pipe), so that the program closes a
// running recording and stops its collectors as it would from its menu.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

signals:
    void terminationRequested(int signal);

private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tessaloom
