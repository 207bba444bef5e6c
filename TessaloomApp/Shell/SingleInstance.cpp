#include "TessaloomApp/Shell/SingleInstance.hpp"

#include "TessaloomCore/Platform/Paths.hpp"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaloom {
namespace {

constexpr qint64 kMaxRequestBytes = 4096;

// Only this user's own processes may ask the running copy for anything.
bool peerIsThisUser(QLocalSocket* socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() { close(); }

QString SingleInstance::socketPath() {
    QString folder;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        folder = QString::fromLocal8Bit(runtime) + "/ombrik";
    else
        folder = QStringLiteral("/tmp/ombrik-%1").arg(::getuid());
    return folder + "/instance";
}

bool SingleInstance::handOver(const QString& request, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(request.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    // The running copy answers "ok" once it has taken the request.
    if (!socket.waitForReadyRead(timeoutMs)) return false;
    return socket.readLine().trimmed() == "ok";
}

bool SingleInstance::listen() {
    const QString path = socketPath();
    const QString folder = QFileInfo(path).path();
    try {
        Paths::createPrivateDirectories(folder.toStdString());
    } catch (const std::exception&) {
        return false;
    }
    struct stat info {};
    // A folder someone else owns, or one others may enter, is not ours to use.
    if (::lstat(folder.toLocal8Bit().constData(), &info) != 0 || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        return false;
    // The instance lock is held by now, so a socket file left here belongs to
    // a copy that has died.
    QLocalServer::removeServer(path);
    return server_->listen(path);
}

void SingleInstance::close() {
    if (server_->isListening()) server_->close();
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxRequestBytes) socket->abort();
                return;
            }
            const QString line = QString::fromUtf8(socket->readLine(kMaxRequestBytes)).trimmed();
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            if (line == QStringLiteral("show"))
                emit showRequested();
            else if (line.startsWith(QStringLiteral("open ")))
                emit urlReceived(line.mid(5));
        });
    }
}

}  // namespace tessaloom
