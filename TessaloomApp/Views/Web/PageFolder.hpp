#pragma once
#include <QString>

#include <filesystem>

class QWebEngineUrlRequestJob;

namespace tessaloom {

// Answers a web page's request for one of its own files: a regular file
// inside `root` (links followed), typed by its extension; anything else,
// the folder itself included, is not found.
void answerFromFolder(QWebEngineUrlRequestJob* job, const std::filesystem::path& root, const QString& path);

// Registers a page scheme of ours ("<name>://page/…") once, before any web
// engine profile exists: secure, local files allowed, host syntax.
void registerPageScheme(const char* name);

// Answers a request with bytes held in memory.
void answerWith(QWebEngineUrlRequestJob* job, const char* mime, const QByteArray& bytes);

}  // namespace tessaloom
