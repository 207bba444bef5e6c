#pragma once
#include "TessaloomApp/State/EraseAsk.hpp"
#include "TessaloomApp/Views/Web/WebModule.hpp"

#include <QJsonValue>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QWebEngineView>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

class QTimer;
class QWebChannel;
class QWebEngineProfile;

namespace tessaloom {

class AppState;
class GraphWebView;
class GraphPageFiles;

// The page's script message handler "tl": every message is checked field by
// field and anything malformed is dropped without a reply. Actions run on a
// later turn of the event loop, after the page's call has returned.
class GraphBridge : public QObject {
    Q_OBJECT
public:
    GraphBridge(AppState& state, GraphWebView& view);

    Q_INVOKABLE void postMessage(const QJsonValue& body);

    // The node menu: "상세 보기" and "지우기…" for the node (label, key).
    QMenu* nodeMenu(const NodeRef& node, QWidget* parent);

private:
    AppState& state_;
    GraphWebView& view_;
};

// The work graph in the graph tab: our own page, drawn by Qt WebEngine, that
// receives the graph and the node the sheet shows and reports what the user does.
// The page may not navigate anywhere, and nothing but its own files loads.
class GraphWebView : public QWebEngineView, public GraphCanvas {
    Q_OBJECT
public:
    // `folder`: the page's resource folder; none finds the shipped one.
    explicit GraphWebView(AppState& state, std::optional<std::filesystem::path> folder = std::nullopt,
                          QWidget* parent = nullptr);
    ~GraphWebView() override;

    // The page is served under a scheme of its own, so that the graph
    // reaches it as bytes it fetches rather than as script source, and a
    // node's neighbourhood is read from the database when the page asks.
    // Registered before the web engine first starts; again is harmless.
    static void registerScheme();

    QWidget* widget() override { return this; }
    // Follows the app state: pushes a newer graph version, tells the page of
    // the node the sheet shows and of the sheet closing.
    void apply(std::int64_t version) override;

    bool ready() const { return ready_; }
    // The version of the graph the page was last given.
    std::int64_t pushedVersion() const { return pushedVersion_; }
    // The node menu, for the page's "nodeMenu" at the pointer.
    void showNodeMenu(const NodeRef& node);
    QMenu* lastMenu() const { return menu_.data(); }

    // A graph that could not be read is read again after `delay`, twice as
    // long after each failure in a row (at most ten minutes); the page says
    // so and offers to try at once. Ten seconds unless set.
    void setRetryDelay(std::chrono::milliseconds delay) { retryDelay_ = delay; }
    // The page's "다시 시도": reads at once, or after the read under way.
    void retryNow();
    // How long a hidden view keeps its page; then the page is discarded,
    // giving back its renderer's memory, and loaded afresh with the current
    // graph when the view is shown again. Five minutes unless set.
    void setReleaseDelay(std::chrono::milliseconds delay);
    bool released() const { return released_; }

signals:
    // The page has the graph of this version (tests).
    void graphSent(std::int64_t version);
    // The graph could not be read; the page keeps what it shows (tests).
    void graphFailed();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class GraphBridge;
    void pageReady();
    void push(std::int64_t version);
    void exportAsked();
    void hand(std::int64_t version);
    void release();
    void call(const QString& script);

    AppState& state_;
    QWebEngineProfile* profile_;
    QWebChannel* channel_;
    GraphBridge* bridge_;
    GraphPageFiles* files_ = nullptr;
    std::int64_t pushedVersion_ = -1;
    // The newest version asked for, and whether a document is being
    // written: one at a time, each handed to the page when it is done.
    std::int64_t askedVersion_ = -1;
    bool exporting_ = false;
    // "다시 시도" pressed while a read ran: read once more after it.
    bool retryAsked_ = false;
    // A document written before the page was ready, for it once it is.
    std::optional<std::int64_t> prepared_;
    bool drawerOpen_ = false;
    // The node the page was last told the sheet shows.
    std::optional<NodeRef> sentSel_;
    bool ready_ = false;
    QPointer<QMenu> menu_;
    // Reads that failed in a row, and the timer that reads again.
    int failures_ = 0;
    std::chrono::milliseconds retryDelay_ = std::chrono::seconds(10);
    QTimer* retry_;
    QTimer* release_;
    bool released_ = false;
};

}  // namespace tessaloom
