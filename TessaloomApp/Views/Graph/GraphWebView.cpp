#include "TessaloomApp/Views/Graph/GraphWebView.hpp"

#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/EraseState.hpp"
#include "TessaloomApp/State/GraphState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomApp/Views/Web/PageFolder.hpp"
#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/BundledResources.hpp"
#include "TessaloomCore/Upkeep/NodeEraser.hpp"

#include <fmt/format.h>

#include <QCursor>
#include <QJsonObject>
#include <QMenu>
#include <QTimer>
#include <QUrlQuery>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <utility>

namespace tessaloom {
namespace {

constexpr const char* kScheme = "ombrik-graph";
// The most links of one node the page draws when it is opened.
constexpr int kNeighbours = 150;

// Only the page's own files and Qt's channel script ever load: no request
// leaves the machine, whatever a graph's texts hold.
class LocalOnly : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        if (url.scheme() == QLatin1String("qrc") && url.path().startsWith(QLatin1String("/qtwebchannel/"))) return;
        if (url.scheme() == QLatin1String("data")) return;
        if (url.scheme() == QLatin1String(kScheme) && url.host() == QLatin1String("page")) return;
        info.block(true);
    }
};

// The page stays where it was loaded: links, form posts and scripts that
// try to go elsewhere are refused, and it opens no windows.
class GraphPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;
    QUrl home;
    bool fallback = false;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        if (!isMainFrame) return false;
        if (fallback) return url.scheme() == QLatin1String("data");
        return url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery) == home;
    }
};

// The page's text fields: none unless present and text.
std::optional<QString> field(const QJsonObject& body, const char* name) {
    const QJsonValue v = body.value(QLatin1String(name));
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

// A text as a script string literal: nothing in it can end the string or
// the statement.
std::string literal(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

QString script(std::string_view before, std::string_view text, std::string_view after) {
    std::string s(before);
    s += literal(text);
    s += after;
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

// Serves the page's folder, the current graph document and, read from the
// database when the page asks, a node's neighbourhood, all under
// ombrik-graph://page/. Only files inside the folder are read.
class GraphPageFiles : public QWebEngineUrlSchemeHandler {
public:
    using Neighbourhood = std::function<void(std::int64_t id, std::function<void(GraphDocument)> then)>;

    GraphPageFiles(std::filesystem::path root, Neighbourhood neighbourhood, QObject* parent)
        : QWebEngineUrlSchemeHandler(parent), root_(std::move(root)), neighbourhood_(std::move(neighbourhood)) {}

    void setDocument(QByteArray doc) { doc_ = std::move(doc); }
    void dropDocument() { doc_ = QByteArray(); }

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const QUrl url = job->requestUrl();
        if (url.host() != QLatin1String("page")) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        const QString path = url.path();
        if (path == QLatin1String("/graph.json")) {
            answerWith(job, "application/json", doc_);
            return;
        }
        if (path == QLatin1String("/node.json")) {
            bool ok = false;
            const qint64 id = QUrlQuery(url).queryItemValue(QStringLiteral("id")).toLongLong(&ok);
            if (!ok) {
                job->fail(QWebEngineUrlRequestJob::UrlInvalid);
                return;
            }
            // Answered when the read is done; the page may have gone by then.
            QPointer<QWebEngineUrlRequestJob> pending(job);
            neighbourhood_(id, [pending](GraphDocument doc) {
                if (!pending) return;
                // A failed read is a failed request: the page may ask again.
                if (!doc) pending->fail(QWebEngineUrlRequestJob::RequestFailed);
                else answerWith(pending, "application/json", QByteArray(doc->data(), static_cast<qsizetype>(doc->size())));
            });
            return;
        }
        answerFromFolder(job, root_, path);
    }

private:
    std::filesystem::path root_;
    Neighbourhood neighbourhood_;
    QByteArray doc_;
};

void GraphWebView::registerScheme() {
    registerPageScheme(kScheme);
}

GraphBridge::GraphBridge(AppState& state, GraphWebView& view) : QObject(&view), state_(state), view_(view) {}

void GraphBridge::postMessage(const QJsonValue& message) {
    if (!message.isObject()) return;
    const QJsonObject body = message.toObject();
    const auto type = field(body, "type");
    if (!type) return;
    // Each action runs after this call has returned to the page.
    const auto later = [this](std::function<void()> action) {
        QTimer::singleShot(0, this, std::move(action));
    };
    const auto node = [&]() -> std::optional<NodeRef> {
        const auto label = field(body, "label");
        const auto key = field(body, "key");
        if (!label || !key) return std::nullopt;
        return NodeRef{label->toStdString(), key->toStdString()};
    };

    if (*type == QLatin1String("ready")) {
        view_.pageReady();
    } else if (*type == QLatin1String("drawn")) {
        view_.setProperty(WebModule::drawnProperty, true);
    } else if (*type == QLatin1String("log")) {
        if (const auto m = field(body, "message")) AppLog::write(m->toStdString());
    } else if (*type == QLatin1String("resume")) {
        if (const auto n = node()) later([this, n = *n] { state_.tasks().prepareResume(n.label, n.key); });
    } else if (*type == QLatin1String("retry")) {
        later([this] { view_.retryNow(); });
    } else if (*type == QLatin1String("runBatch")) {
        later([this] { state_.runBatch(true); });
    } else if (*type == QLatin1String("open")) {
        if (const auto uri = field(body, "uri"))
            later([this, uri = uri->toStdString()] { state_.tasks().openGraphItem(uri); });
    } else if (*type == QLatin1String("openApp")) {
        if (const auto b = field(body, "bundle")) later([this, b = b->toStdString()] { state_.tasks().openApp(b); });
    } else if (*type == QLatin1String("ask")) {
        if (const auto q = field(body, "q")) later([this, q = q->toStdString()] { state_.askInChat(q); });
    } else if (*type == QLatin1String("closeTask")) {
        later([this] { state_.tasks().setTaskDetailOpen(false); });
    } else if (*type == QLatin1String("task")) {
        if (const auto k = field(body, "key"))
            later([this, k = k->toStdString()] { state_.tasks().openTaskDetail(k); });
    } else if (*type == QLatin1String("node")) {
        const auto n = node();
        if (n && !n->label.empty() && !n->key.empty())
            later([this, n = *n] { state_.tasks().openNodeDetail(n, false); });
    } else if (*type == QLatin1String("nodeMenu")) {
        const auto n = node();
        if (n && !n->label.empty() && !n->key.empty()) later([this, n = *n] { view_.showNodeMenu(n); });
    }
}

QMenu* GraphBridge::nodeMenu(const NodeRef& node, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(QString::fromStdString(node.label + " " + node.key));
    QAction* detail = menu->addAction(QStringLiteral("상세 보기"));
    connect(detail, &QAction::triggered, this, [this, node] { state_.tasks().openNodeDetail(node, false); });
    menu->addSeparator();
    QAction* erase = menu->addAction(QStringLiteral("지우기…"));
    erase->setEnabled(NodeEraser::canErase(node.label) && !state_.eraser().erasing);
    connect(erase, &QAction::triggered, this, [this, node] { state_.eraser().askErase(node); });
    return menu;
}

GraphWebView::GraphWebView(AppState& state, std::optional<std::filesystem::path> folder, QWidget* parent)
    : QWebEngineView(parent), state_(state), profile_(new QWebEngineProfile(this)), channel_(new QWebChannel(this)),
      bridge_(new GraphBridge(state, *this)) {
    setAccessibleName(QStringLiteral("작업 그래프"));
    setContextMenuPolicy(Qt::NoContextMenu);
    retry_ = new QTimer(this);
    retry_->setSingleShot(true);
    connect(retry_, &QTimer::timeout, this, &GraphWebView::retryNow);
    release_ = new QTimer(this);
    release_->setSingleShot(true);
    release_->setInterval(std::chrono::minutes(5));
    connect(release_, &QTimer::timeout, this, &GraphWebView::release);
    if (!folder) folder = BundledResources::url("graph");
    QString root;
    if (folder && std::filesystem::is_regular_file(*folder / "index.html"))
        root = QString::fromStdString(std::filesystem::weakly_canonical(*folder).string());
    profile_->setUrlRequestInterceptor(new LocalOnly(profile_));
    if (!root.isEmpty()) {
        files_ = new GraphPageFiles(
            root.toStdString(),
            [&state](std::int64_t id, std::function<void(GraphDocument)> then) {
                state.graph().nodeJSON(id, kNeighbours, std::move(then));
            },
            profile_);
        profile_->installUrlSchemeHandler(kScheme, files_);
    }
    auto* page = new GraphPage(profile_, this);
    page->setBackgroundColor(Qt::transparent);
    channel_->registerObject(QStringLiteral("tl"), bridge_);
    page->setWebChannel(channel_);
    setPage(page);
    if (root.isEmpty()) {
        page->fallback = true;
        page->setHtml(QStringLiteral("<body style='background:#1e1e1e;color:#ddd;font:14px sans-serif;padding:40px'>"
                                     "그래프 화면 리소스를 찾지 못했습니다.</body>"));
        return;
    }
    page->home = QUrl(QStringLiteral("ombrik-graph://page/index.html"));
    WebModule::expectDrawing(*this);
    page->load(page->home);
}

GraphWebView::~GraphWebView() {
    // The page goes before the profile it was made with.
    delete page();
}

void GraphWebView::pageReady() {
    ready_ = true;
    // Made inside a window already on screen, the view gets its surface
    // before Qt moves the window onto a GL surface for it, and what the page
    // draws on that first surface never reaches the screen until the view
    // is resized. A resize by a point and back, once the page is up, gives
    // the page a surface on the window's.
    const QSize at = size();
    resize(at.width(), at.height() + 1);
    QTimer::singleShot(100, this, [this, at] {
        if (size() == QSize(at.width(), at.height() + 1)) resize(at);
    });
    // A document written while the page loaded goes to it at once, and a
    // newer version follows.
    if (prepared_) hand(*std::exchange(prepared_, std::nullopt));
    // A page that loaded again gets the document it had.
    else if (pushedVersion_ >= 0 && pushedVersion_ == askedVersion_ && !exporting_) hand(pushedVersion_);
    if (state_.graphVersion != pushedVersion_) push(state_.graphVersion);
    // A selection sent while the page was still loading went nowhere: a view
    // made while a task is open shows it once the page is up.
    sentSel_.reset();
    drawerOpen_ = false;
    apply(state_.graphVersion);
}

void GraphWebView::apply(std::int64_t version) {
    if (version != askedVersion_) push(version);
    const bool open = state_.tasks().taskDetailOpen();
    if (drawerOpen_ && !open) call(QStringLiteral("window.TL && window.TL.detailClosed && window.TL.detailClosed()"));
    drawerOpen_ = open;
    if (!open) {
        sentSel_.reset();
        return;
    }
    // The sheet shows the node opened in it, or else the chosen task.
    std::optional<NodeRef> shown = state_.tasks().openNode;
    if (!shown) {
        const auto selected = state_.tasks().selectedTaskId;
        if (!selected) return;
        const auto& tasks = state_.tasks().taskList;
        const auto task = std::ranges::find(tasks, *selected, &TaskSummary::id);
        if (task == tasks.end()) return;
        shown = NodeRef{std::string(NodeLabel::task), task->key};
    }
    if (shown == sentSel_) return;
    sentSel_ = shown;
    call(QString::fromStdString("window.TL && window.TL.select && window.TL.select(" + literal(shown->label) + ", " +
                                literal(shown->key) + ")"));
}

// The document is written while the page is still loading, too: the two
// take about as long on a year's store, one beside the other.
void GraphWebView::push(std::int64_t version) {
    if (!files_ || released_) return;
    askedVersion_ = version;
    if (!exporting_) exportAsked();
}

// Writing a year's document takes seconds, and the graph may change again
// meanwhile, over and over while a batch is organised: a document is never
// thrown away for a newer one still to be written, or the page would wait
// for as long as the changes go on. The finished one goes to the page, and
// the newest version asked for since is written next.
void GraphWebView::exportAsked() {
    const std::int64_t version = askedVersion_;
    exporting_ = true;
    QPointer<GraphWebView> self(this);
    // The page draws the tasks, projects and themes at once and asks for a
    // node's neighbourhood when the user opens it: a year's 1.5 M links
    // would take the page seconds to take in and could never be drawn.
    state_.graph().coreJSON([self, version](GraphDocument doc) {
        if (!self) return;
        self->exporting_ = false;
        const bool again = std::exchange(self->retryAsked_, false);
        // A page discarded meanwhile asks again once it is loaded.
        if (self->released_) return;
        if (!doc) {
            // What the page shows stays: an empty graph in its place would
            // look like a store that lost its work.
            const auto wait = std::min<std::chrono::milliseconds>(self->retryDelay_ * (1 << std::min(self->failures_, 6)),
                                                                  std::chrono::minutes(10));
            ++self->failures_;
            if (self->ready_) self->call(script("window.TL.failed(", doc.error() + " 잠시 뒤 다시 읽어요.", ")"));
            emit self->graphFailed();
            if (again) self->exportAsked();
            else self->retry_->start(wait);
            return;
        }
        self->failures_ = 0;
        self->retry_->stop();
        // The page fetches the bytes and hands them to its setGraph through
        // JSON.parse: a script call carrying the text itself would make the
        // engine copy and parse it as source.
        self->files_->setDocument(QByteArray(doc->data(), static_cast<qsizetype>(doc->size())));
        std::string().swap(*doc);
        if (self->ready_) self->hand(version);
        else self->prepared_ = version;
        if (self->askedVersion_ != version) self->exportAsked();
    });
}

void GraphWebView::hand(std::int64_t version) {
    pushedVersion_ = version;
    call(QStringLiteral("window.TL.load('ombrik-graph://page/graph.json?v=%1')").arg(version));
    emit graphSent(version);
}

// The user's "다시 시도", or the timer after a failed read.
void GraphWebView::retryNow() {
    retry_->stop();
    if (!files_ || released_) return;
    // The read under way may have started before what the user mended:
    // the press is answered by a read after it.
    if (exporting_) {
        retryAsked_ = true;
        return;
    }
    exportAsked();
}

void GraphWebView::setReleaseDelay(std::chrono::milliseconds delay) { release_->setInterval(delay); }

void GraphWebView::showEvent(QShowEvent* event) {
    QWebEngineView::showEvent(event);
    release_->stop();
    if (!released_) return;
    // The page loads again and, once it reports ready, gets the current
    // graph and selection as a new page would.
    released_ = false;
    page()->setLifecycleState(QWebEnginePage::LifecycleState::Active);
}

void GraphWebView::hideEvent(QHideEvent* event) {
    QWebEngineView::hideEvent(event);
    if (files_ && !released_) release_->start();
}

void GraphWebView::release() {
    if (isVisible() || released_) return;
    ready_ = false;
    released_ = true;
    retry_->stop();
    retryAsked_ = false;
    pushedVersion_ = askedVersion_ = -1;
    prepared_.reset();
    if (files_) files_->dropDocument();
    page()->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
}

void GraphWebView::call(const QString& script) {
    page()->runJavaScript(script);
}

void GraphWebView::showNodeMenu(const NodeRef& node) {
    if (!isVisible() || !window()) return;
    if (menu_) menu_->close();
    menu_ = bridge_->nodeMenu(node, this);
    menu_->popup(QCursor::pos());
}

}  // namespace tessaloom
