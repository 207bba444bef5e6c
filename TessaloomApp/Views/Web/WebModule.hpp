#pragma once
#include <cstdint>
#include <optional>
#include <string>

class QDialog;
class QWidget;

namespace tessaloom {

class AppState;
class CalendarState;
class UserDefaults;
struct ChatArtifact;

// The graph tab's web view as the window sees it: a widget that follows the
// app state's graph version.
class GraphCanvas {
public:
    virtual ~GraphCanvas() = default;
    virtual QWidget* widget() = 0;
    virtual void apply(std::int64_t version) = 0;
};

// Makes the screens' web views. Lives in the web module, so that a program
// that never shows one never loads the web engine.
class WebViewFactory {
public:
    virtual ~WebViewFactory() = default;
    virtual GraphCanvas* graph(AppState& state, QWidget* parent) = 0;
    virtual QWidget* calendar(CalendarState& calendar, UserDefaults& defaults, QWidget* parent) = 0;
    // The sheet that shows one result (or a library page) as a rendered page.
    virtual QDialog* artifactPreview(const ChatArtifact& artifact, QWidget* parent) = 0;
};

namespace WebModule {

// A web view whose page is still on its way carries this property as false;
// it turns true once the page says it has drawn what it was given. The
// snapshot mode waits for it before it takes the picture.
inline constexpr const char* drawnProperty = "webPageDrawn";
// Marks `view` as waiting for its page, where pages are drawn at all (Qt
// WebEngine draws nothing on the offscreen platform).
void expectDrawing(QWidget& view);

// The module's file name and its entry point, an extern "C" function
// returning the process's one factory.
inline constexpr const char* fileName = "libombrik-web.so";
inline constexpr const char* entryPoint = "tessaloomWebViewFactory";

// The factory, loading the module on the first call. A program (or test)
// that has the module linked in uses that copy. Null when the module cannot
// be loaded; `error()` then says why, and later calls do not try again.
WebViewFactory* factory();
std::optional<std::string> error();

// Readies a window that is about to be made and will hold a web view: the
// web engine's shared GL context is made first, so that the window's own
// context shares with it. False where no web view can come (the module is
// missing, or refused under root) or no GL context can be had: the window
// then draws as any other.
bool prepareComposition();

// Where a program looks for the module: beside its executable, or, for a
// program installed in <prefix>/bin, in the module folder under <prefix>.
std::string path(const std::string& executable);

// Shown in place of a web view when the module cannot be loaded.
QWidget* unavailable(QWidget* parent);

// The result sheet from the module, or without it a sheet that says so and
// closes.
QDialog* artifactPreview(const ChatArtifact& artifact, QWidget* parent);

}  // namespace WebModule

}  // namespace tessaloom
