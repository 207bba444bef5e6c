// Resuming a task or a session: the plan becomes a request the resume sheet
// shows, and a confirmed plan reopens its ticked items in a fixed order.
// Paths and addresses come from observed activity, so what is opened is
// checked first: only web, mail and file addresses open, and a file that
// would run is only shown in the file manager.
#include "TessaloomApp/Shell/AppState.hpp"
#include "TessaloomApp/Shell/Workspace.hpp"

#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Ontology/URINormalizer.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>

namespace tessaloom {
namespace {

namespace fs = std::filesystem;

constexpr int kAfterFoldersMs = 1200;

std::string fileURI(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded).toStdString();
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Whether opening the file could run it: an executable file, a script, a
// desktop entry or an AppImage.
bool wouldRun(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return true;
    const std::string ext = lower(fs::path(path).extension().string());
    static const std::set<std::string> running = {".desktop", ".appimage", ".sh",  ".bash", ".zsh", ".csh",
                                                  ".ksh",     ".fish",     ".run", ".bin",  ".command"};
    if (running.contains(ext)) return true;
    std::ifstream in(path, std::ios::binary);
    char head[2] = {};
    return in.read(head, 2) && head[0] == '#' && head[1] == '!';
}

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace

void AppState::prepareResume(const std::string& label, const std::string& key) {
    if (!db_) return;
    std::optional<GraphNode> node;
    try {
        node = db_->read([&](Connection& c) { return GraphTx(c).node(label, key); });
    } catch (const std::exception&) {
        return;
    }
    if (node) prepareResumeNode(*node);
}

void AppState::prepareResumeTask(std::int64_t taskId) {
    if (!db_) return;
    std::optional<GraphNode> node;
    try {
        node = db_->read([&](Connection& c) { return GraphTx(c).node(taskId); });
    } catch (const std::exception&) {
        return;
    }
    if (node) prepareResumeNode(*node);
}

void AppState::prepareResumeSession(std::int64_t sessionId) {
    prepareResumeTask(sessionId);  // the node's label picks the plan
}

void AppState::prepareResumeNode(const GraphNode& node) {
    if (!db_ || (node.label != NodeLabel::task && node.label != NodeLabel::session)) return;
    const std::string home = Paths::home().string();
    const auto fileExists = [](const std::string& path) { return exists(path); };
    std::optional<ResumePlan> plan;
    try {
        plan = db_->read([&](Connection& c) {
            GraphTx tx(c);
            return node.label == NodeLabel::task ? ResumePlanner::plan(node, tx, home, fileExists)
                                                 : ResumePlanner::planSession(node, tx, home, fileExists);
        });
    } catch (const std::exception&) {
        return;
    }
    resumeRequest = ResumeRequest{QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), std::move(*plan)};
    publish();
    if (auto& open = WindowOpener::shared().open) open();
}

void AppState::dismissResume() {
    if (!resumeRequest) return;
    resumeRequest.reset();
    publish();
}

void AppState::runResume(const ResumePlan& plan) {
    using Kind = ResumePlan::Kind;
    const auto chosen = plan.selectedItems();
    resumeRequest.reset();
    publish();
    if (chosen.empty()) return;

    int missing = 0;
    for (const auto& item : chosen)
        if ((item.kind == Kind::folder || item.kind == Kind::file) && !exists(item.target)) ++missing;
    std::string line = "다시 열기: " + plan.title + " — " + std::to_string(chosen.size()) + "개";
    if (missing > 0) line += " (없는 경로 " + std::to_string(missing) + "개 건너뜀)";
    AppLog::write(line);

    bool folders = false;
    for (const auto& item : chosen)
        if (item.kind == Kind::folder) {
            folders = true;
            openPlanned(item);
        }
    QPointer<AppState> self(this);
    QTimer::singleShot(folders ? kAfterFoldersMs : 0, this, [self, chosen] {
        if (!self) return;
        for (const auto& item : chosen)
            if (item.kind == Kind::file) self->openPlanned(item);
        // Pages go to their browser in one launch per browser.
        std::map<std::string, std::vector<std::string>> pages;
        for (const auto& item : chosen) {
            if (item.kind != Kind::url) continue;
            const QUrl url(QString::fromStdString(item.target), QUrl::StrictMode);
            const QString scheme = url.scheme().toLower();
            if (!url.isValid() || (scheme != "http" && scheme != "https" && scheme != "mailto")) continue;
            pages[item.appBundle.value_or("")].push_back(url.toString(QUrl::FullyEncoded).toStdString());
        }
        Workspace& ws = *self->workspace_;
        for (const auto& [browser, uris] : pages) {
            if (!browser.empty() && ws.applicationName(browser) && ws.openWith(browser, uris)) continue;
            for (const auto& uri : uris) ws.openDefault(uri);
        }
        for (const auto& item : chosen)
            if (item.kind == Kind::app && ws.applicationName(item.target)) ws.launch(item.target);
    });
}

void AppState::openPlanned(const ResumePlan::Item& item) {
    if (!exists(item.target)) return;
    if (item.kind == ResumePlan::Kind::folder) {
        const std::string uri = fileURI(item.target);
        if (item.appBundle && workspace_->applicationName(*item.appBundle) && workspace_->openWith(*item.appBundle, {uri}))
            return;
        workspace_->openDefault(uri);
        return;
    }
    openFileSafely(item.target, item.appBundle);
}

void AppState::openFileSafely(const std::string& path, const std::optional<std::string>& with) {
    if (wouldRun(path)) {
        if (!workspace_->reveal(path)) workspace_->openDefault(fileURI(fs::path(path).parent_path().string()));
        return;
    }
    const std::string uri = fileURI(path);
    if (with && workspace_->applicationName(*with) && workspace_->openWith(*with, {uri})) return;
    workspace_->openDefault(uri);
}

void AppState::openGraphItem(const std::string& uri) {
    if (uri.starts_with("recording:")) {
        openRecordingText(uri);
        return;
    }
    const auto address = URINormalizer::openableURL(uri, Paths::home().string());
    if (!address) return;
    const QUrl url(QString::fromStdString(*address));
    const QString scheme = url.scheme().toLower();
    if (scheme == "file") {
        const std::string path = url.toLocalFile().toStdString();
        if (!exists(path)) {
            AppLog::write("열기 실패: " + uri);
            return;
        }
        if (fs::is_directory(path)) {
            if (!workspace_->openDefault(fileURI(path))) AppLog::write("열기 실패: " + uri);
            return;
        }
        openFileSafely(path, std::nullopt);
        return;
    }
    if (scheme != "http" && scheme != "https" && scheme != "mailto") return;
    if (!workspace_->openDefault(url.toString(QUrl::FullyEncoded).toStdString())) AppLog::write("열기 실패: " + uri);
}

void AppState::openApp(const std::string& bundle) {
    if (bundle == "excluded") return;
    if (!workspace_->applicationName(bundle)) {
        AppLog::write("앱을 찾지 못함: " + bundle);
        return;
    }
    workspace_->launch(bundle);
}

}  // namespace tessaloom
