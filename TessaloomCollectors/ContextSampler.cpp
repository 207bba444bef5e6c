#include "TessaloomCollectors/ContextSampler.hpp"

#include "TessaloomCollectors/AX/Atspi.hpp"
#include "TessaloomCollectors/WindowTitle.hpp"
#include "TessaloomCollectors/X11/X11Display.hpp"
#include "TessaloomCore/Support/Text.hpp"
#include "TessaloomCore/Support/URLCredentials.hpp"

#include <glib.h>

#include <chrono>
#include <unistd.h>

namespace tessaloom {
namespace {

constexpr double kSampleTimeout = 0.25;
constexpr double kTextTimeout = 0.2;

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::optional<std::string> pathOfFileURL(const std::string& value) {
    GError* error = nullptr;
    gchar* path = g_filename_from_uri(value.c_str(), nullptr, &error);
    if (error) g_error_free(error);
    if (!path) return std::nullopt;
    std::string out(path);
    g_free(path);
    return out;
}

// Browsers run private windows in the same process as the others, so the
// accessibility window chosen for a process is checked as the X window is.
bool isPrivateAXWindow(AXNode& window) { return PrivacyFilter::isPrivateWindow(window.name()); }

}  // namespace

ContextSampler::ContextSampler(X11Display& display, AXTextReader textReader, DocumentLocator::Places places)
    : display_(&display), textReader_(textReader), documents_(std::move(places)) {}

std::optional<ContextSnapshot> ContextSampler::sample(bool enableWebAccessibility, bool identifyScreenWindow,
                                                      const PrivacyFilter* filter) {
    // Web content follows the desktop's one accessibility switch on Linux,
    // which the trust test below already requires; there is no per-process
    // switch to flip.
    (void)enableWebAccessibility;
    if (!display_->ensureConnected()) return std::nullopt;
    const auto active = display_->activeWindow();
    if (!active) return std::nullopt;
    const auto window = display_->window(*active);
    if (!window) return std::nullopt;

    ContextSnapshot snapshot;
    snapshot.pid = window->pid;
    if (window->pid > 0 && window->pid == static_cast<std::int32_t>(::getpid())) {
        snapshot.appBundle = PrivacyFilter::selfBundle();
        snapshot.appName = "OMBRIK";
        return snapshot;
    }
    const AppIdentity identity = identities_.resolve(*window);
    // Titles and names come from other programs and are stored: bytes that
    // are no UTF-8 become U+FFFD here, where they enter, and a title is made
    // one line of text. Every desktop's title passes here.
    snapshot.appBundle = Text::sanitizedUTF8(identity.bundle);
    snapshot.appName = Text::sanitizedUTF8(identity.name);
    if (filter && filter->isExcluded(snapshot.appBundle)) return snapshot;

    snapshot.windowTitle = window->title ? WindowTitle::cleaned(*window->title) : std::nullopt;
    snapshot.windowFrame = window->frame;
    if (identifyScreenWindow) snapshot.screenWindowID = window->id;
    if (PrivacyFilter::isPrivateWindow(snapshot.appBundle, snapshot.windowTitle)) return snapshot;

    // A document the accessibility tree does not name is sought by what the
    // title says; a browser's title names a page, never a file.
    const auto withDocument = [&]() -> ContextSnapshot& {
        if (!snapshot.docPath && !snapshot.url && snapshot.windowTitle && !BrowserURL::isBrowser(snapshot.appBundle))
            snapshot.docPath = documents_.locate(snapshot.pid, snapshot.appName, *snapshot.windowTitle, steadySeconds());
        if (snapshot.docPath) snapshot.docPath = Text::sanitizedUTF8(*snapshot.docPath);
        return snapshot;
    };
    if (window->pid <= 0 || !Atspi::isTrusted()) return withDocument();
    Atspi::setTimeout(kSampleTimeout);
    const AXNodePtr app = Atspi::application(window->pid);
    if (!app) return withDocument();
    const AXNodePtr focused = Atspi::focusedWindow(*app, snapshot.windowTitle);
    if (!focused) return withDocument();
    if (isPrivateAXWindow(*focused)) return snapshot;

    auto document = axDocument(*focused);
    if (document) document = Text::sanitizedUTF8(*document);
    if (document) {
        const std::string lower = Text::lowercased(document->substr(0, 8));
        if (lower.starts_with("http://") || lower.starts_with("https://")) {
            snapshot.url = URLCredentials::stripped(*document);
            return snapshot;
        }
        if (document->starts_with("file://")) snapshot.docPath = pathOfFileURL(*document);
        if (!snapshot.docPath && document->starts_with("/")) snapshot.docPath = document;
    }
    if (BrowserURL::isBrowser(snapshot.appBundle)) snapshot.url = BrowserURL::find(*focused);
    if (snapshot.url) snapshot.url = URLCredentials::stripped(Text::sanitizedUTF8(*snapshot.url));
    return withDocument();
}

std::optional<AXTextReader::Result> ContextSampler::readText(std::int32_t pid, const std::optional<std::string>& title) {
    if (pid <= 0 || !Atspi::isTrusted()) return std::nullopt;
    Atspi::setTimeout(kTextTimeout);
    const AXNodePtr app = Atspi::application(pid);
    if (!app) return std::nullopt;
    const AXNodePtr window = Atspi::focusedWindow(*app, title);
    if (!window || isPrivateAXWindow(*window)) return std::nullopt;
    auto result = textReader_.read(*window);
    result.text = Text::sanitizedUTF8(result.text);
    return result;
}

namespace IdleMonitor {
double secondsSinceLastInput(X11Display& display) {
    if (!display.ensureConnected()) return 0;
    return display.idleSeconds().value_or(0);
}
}  // namespace IdleMonitor

}  // namespace tessaloom
