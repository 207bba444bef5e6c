#include "TessaloomApp/Views/Calendar/CalendarWebView.hpp"
#include "TessaloomApp/Views/Web/WebModule.hpp"
#include "TessaloomApp/Views/Chat/ArtifactPreview.hpp"
#include "TessaloomApp/Views/Graph/GraphWebView.hpp"

#include <QQuickWindow>

namespace tessaloom {
namespace {

class Factory final : public WebViewFactory {
public:
    Factory() {
        // What the engine sets up for itself when it starts with the
        // program; loaded later, it expects them done.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGLRhi);
        GraphWebView::registerScheme();
        CalendarWebView::registerScheme();
    }

    GraphCanvas* graph(AppState& state, QWidget* parent) override {
        return new GraphWebView(state, std::nullopt, parent);
    }
    QWidget* calendar(CalendarState& calendar, UserDefaults& defaults, QWidget* parent) override {
        return new CalendarWebView(calendar, defaults, parent);
    }
    QDialog* artifactPreview(const ChatArtifact& artifact, QWidget* parent) override {
        return new ArtifactPreview(artifact, parent);
    }
};

}  // namespace
}  // namespace tessaloom

extern "C" __attribute__((visibility("default"))) tessaloom::WebViewFactory* tessaloomWebViewFactory() {
    static tessaloom::Factory factory;
    return &factory;
}
