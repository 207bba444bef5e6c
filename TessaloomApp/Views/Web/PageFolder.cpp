#include "TessaloomApp/Views/Web/PageFolder.hpp"

#include <QBuffer>
#include <QFile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace tessaloom {

void answerWith(QWebEngineUrlRequestJob* job, const char* mime, const QByteArray& bytes) {
    auto* buffer = new QBuffer(job);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    job->reply(mime, buffer);
}

void answerFromFolder(QWebEngineUrlRequestJob* job, const std::filesystem::path& root, const QString& path) {
    std::error_code ec;
    const auto file = std::filesystem::weakly_canonical(root / path.mid(1).toStdString(), ec);
    const auto rel = file.lexically_relative(root);
    if (ec || rel.empty() || rel.native().starts_with("..") || !std::filesystem::is_regular_file(file)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const auto ext = file.extension();
    const char* mime = ext == ".html" ? "text/html" : ext == ".js" ? "text/javascript" : ext == ".css" ? "text/css"
                                                                                                       : "text/plain";
    answerWith(job, mime, in.readAll());
}

void registerPageScheme(const char* name) {
    if (!QWebEngineUrlScheme::schemeByName(name).name().isEmpty()) return;
    QWebEngineUrlScheme scheme(name);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

}  // namespace tessaloom
