// Resuming a task or a session: the plan becomes a request the resume sheet
// shows, and a confirmed plan reopens its ticked items in a fixed order.
// Paths and addresses come from observed activity, so what is opened is
// checked first: only web, mail and file addresses open, and a file that
// would run is only shown in the file manager.
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomApp/Desktop/Workspace.hpp"

#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Models/URINormalizer.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

// GLib names a structure member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace tessaloom {
namespace {

namespace fs = std::filesystem;

constexpr int kAfterFoldersMs = 1200;

std::string fileURI(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded).toStdString();
}

// What opening a path with its default handler amounts to.
enum class Opening { opens, runs, refused };

// Programs of this system. Matched exactly: the shared MIME database files
// JSON, JavaScript and others under "application/x-executable" too, and
// those open in an editor like any document.
constexpr std::string_view kProgramTypes[] = {"application/x-executable", "application/x-pie-executable",
                                              "application/x-sharedlib"};

// Content types whose handlers run or install what they are given: scripts,
// programs of other systems, installers and packages. Subtypes count too.
constexpr std::string_view kRunningTypes[] = {
    "application/x-desktop",      "application/x-java-archive",    "application/x-java-jnlp-file",
    "application/x-ms-dos-executable", "application/vnd.microsoft.portable-executable",
    "application/x-msdownload",   "application/x-msi",             "application/x-ms-shortcut",
    "application/x-shellscript",  "application/x-csh",             "text/x-python",
    "text/x-python3",             "application/x-perl",            "application/x-ruby",
    "application/x-powershell",   "text/vbscript",                 "text/vbscript.encode",
    "application/x-bat",          "text/x-msdos-batch",            "application/x-msdos-program",
    "application/vnd.flatpak.ref", "application/vnd.flatpak",      "application/vnd.flatpak.repo",
    "application/vnd.debian.binary-package", "application/x-rpm", "application/vnd.snap",
    "application/vnd.appimage",   "application/x-iso9660-appimage",
};

// Windows commands and scripts that Wine runs but that an older shared MIME
// database files as plain text. Wine's own registrations show up as types of
// their own and are caught by type.
constexpr std::string_view kWindowsCommands[] = {".bat", ".cmd", ".ps1", ".psm1", ".vbe", ".wsf", ".com", ".scr", ".pif"};

// How much of a file the content sniffing reads: enough for the magic of the
// shared MIME database, the ISO-based AppImage at 32 KiB included.
constexpr std::size_t kSniffBytes = 64 * 1024;

bool runningType(const std::string& type, bool executableBit) {
    if (type.starts_with("application/x-wine-extension-")) return true;
    for (const auto program : kProgramTypes)
        if (g_content_type_equals(type.c_str(), std::string(program).c_str())) return true;
    for (const auto running : kRunningTypes)
        if (g_content_type_is_a(type.c_str(), std::string(running).c_str())) return true;
    // The execute bit runs what can be executed (scripts are text), and a
    // file whose content nothing recognises is not given the benefit of the
    // doubt.
    return executableBit && (g_content_type_can_be_executable(type.c_str()) || g_content_type_is_unknown(type.c_str()));
}

std::string guessType(const char* name, const std::string& head) {
    gchar* type = g_content_type_guess(name, reinterpret_cast<const guchar*>(head.data()), head.size(), nullptr);
    std::string out = type ? type : "";
    g_free(type);
    return out;
}

// Judges a path as the desktop would before handing it to a default
// handler: by the content types guessed from the name and from the content,
// each on its own, so that neither a harmless name nor a harmless-looking
// start hides a program. A symlink is judged by its target (its name and
// the link's both count); anything but a regular file or a folder (a FIFO,
// a device, a socket) is refused, since reading or opening it may block or
// reach hardware.
Opening judge(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? Opening::opens : Opening::refused;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        ::close(fd);
        return Opening::refused;
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return Opening::opens;
    }
    std::string head(kSniffBytes, '\0');
    std::size_t got = 0;
    while (got < head.size()) {
        const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    head.resize(got);
    const bool executableBit = st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH);

    std::vector<std::string> names = {fs::path(path).filename().string()};
    std::error_code ec;
    const fs::path target = fs::canonical(path, ec);
    if (!ec && target.filename() != names.front()) names.push_back(target.filename().string());
    std::vector<std::string> types = {guessType(nullptr, head)};
    for (const auto& name : names) {
        types.push_back(guessType(name.c_str(), head));
        std::string ext = fs::path(name).extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (std::ranges::find(kWindowsCommands, ext) != std::end(kWindowsCommands)) return Opening::runs;
    }
    for (const auto& type : types)
        if (runningType(type, executableBit)) return Opening::runs;
    return Opening::opens;
}

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace

void TaskState::prepareResume(const std::string& label, const std::string& key) {
    TLDatabase* db = options_.database();
    if (!db) return;
    std::optional<GraphNode> node;
    try {
        node = db->read([&](Connection& c) { return GraphTx(c).node(label, key); });
    } catch (const std::exception&) {
        return;
    }
    if (node) prepareResumeNode(*node);
}

void TaskState::prepareResumeTask(std::int64_t taskId) {
    TLDatabase* db = options_.database();
    if (!db) return;
    std::optional<GraphNode> node;
    try {
        node = db->read([&](Connection& c) { return GraphTx(c).node(taskId); });
    } catch (const std::exception&) {
        return;
    }
    if (node) prepareResumeNode(*node);
}

void TaskState::prepareResumeSession(std::int64_t sessionId) {
    prepareResumeTask(sessionId);  // the node's label picks the plan
}

void TaskState::prepareResumeNode(const GraphNode& node) {
    TLDatabase* db = options_.database();
    if (!db || (node.label != NodeLabel::task && node.label != NodeLabel::session)) return;
    const std::string home = Paths::home().string();
    const auto fileExists = [](const std::string& path) { return exists(path); };
    std::optional<ResumePlan> plan;
    try {
        plan = db->read([&](Connection& c) {
            GraphTx tx(c);
            return node.label == NodeLabel::task ? ResumePlanner::plan(node, tx, home, fileExists)
                                                 : ResumePlanner::planSession(node, tx, home, fileExists);
        });
    } catch (const std::exception&) {
        return;
    }
    resumeRequest = ResumeRequest{QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), std::move(*plan)};
    publish();
    if (options_.bringForward) options_.bringForward();
}

void TaskState::dismissResume() {
    if (!resumeRequest) return;
    resumeRequest.reset();
    publish();
}

void TaskState::runResume(const ResumePlan& plan) {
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
    QPointer<TaskState> self(this);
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
        Workspace& ws = self->workspace();
        for (const auto& [browser, uris] : pages) {
            if (!browser.empty() && ws.applicationName(browser) && ws.openWith(browser, uris)) continue;
            for (const auto& uri : uris) ws.openDefault(uri);
        }
        for (const auto& item : chosen)
            if (item.kind == Kind::app && ws.applicationName(item.target)) ws.launch(item.target);
    });
}

void TaskState::openPlanned(const ResumePlan::Item& item) {
    if (!exists(item.target)) return;
    // The plan was made earlier: a folder is opened as one only while it
    // still is one; whatever took its place is judged as a file.
    std::error_code ec;
    if (item.kind == ResumePlan::Kind::folder && !fs::is_directory(item.target, ec)) {
        openFileSafely(item.target, std::nullopt);
        return;
    }
    if (item.kind == ResumePlan::Kind::folder) {
        const std::string uri = fileURI(item.target);
        if (item.appBundle && workspace().applicationName(*item.appBundle) && workspace().openWith(*item.appBundle, {uri}))
            return;
        workspace().openDefault(uri);
        return;
    }
    openFileSafely(item.target, item.appBundle);
}

void TaskState::openFileSafely(const std::string& path, const std::optional<std::string>& with) {
    switch (judge(path)) {
    case Opening::refused: return;
    case Opening::runs:
        if (!workspace().reveal(path)) workspace().openDefault(fileURI(fs::path(path).parent_path().string()));
        return;
    case Opening::opens: break;
    }
    const std::string uri = fileURI(path);
    if (with && workspace().applicationName(*with) && workspace().openWith(*with, {uri})) return;
    workspace().openDefault(uri);
}

void TaskState::openGraphItem(const std::string& uri) {
    if (uri.starts_with("recording:")) {
        if (options_.openRecordingText) options_.openRecordingText(uri);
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
            if (!workspace().openDefault(fileURI(path))) AppLog::write("열기 실패: " + uri);
            return;
        }
        openFileSafely(path, std::nullopt);
        return;
    }
    if (scheme != "http" && scheme != "https" && scheme != "mailto") return;
    if (!workspace().openDefault(url.toString(QUrl::FullyEncoded).toStdString())) AppLog::write("열기 실패: " + uri);
}

void TaskState::openApp(const std::string& bundle) {
    if (bundle == "excluded") return;
    if (!workspace().applicationName(bundle)) {
        AppLog::write("앱을 찾지 못함: " + bundle);
        return;
    }
    workspace().launch(bundle);
}

void TaskState::openLink(const std::string& url) {
    const QString scheme = QUrl(QString::fromStdString(url)).scheme().toLower();
    if (scheme == "http" || scheme == "https" || scheme == "mailto") workspace().openDefault(url);
}

std::optional<std::string> TaskState::applicationName(const std::string& desktopId) const {
    return workspace().applicationName(desktopId);
}

}  // namespace tessaloom
