#pragma once
#include "TessaloomCollectors/AX/AXTextReader.hpp"
#include "TessaloomCollectors/ContextSnapshot.hpp"
#include "TessaloomCollectors/DocumentLocator.hpp"
#include "TessaloomCollectors/PrivacyFilter.hpp"
#include "TessaloomCollectors/X11/AppIdentity.hpp"

#include <optional>

namespace tessaloom {

class X11Display;

// What is the user looking at? The active window, its application, title and
// frame come from the window manager (EWMH); the address of a browser window
// and the document a window shows come from its accessibility tree, and the
// document, where that tree does not name it, from the title, the process
// and the desktop's recent files (DocumentLocator).
//
// Accessibility requests are answered on the thread that makes them; a
// sampler is used from one thread at a time.
class ContextSampler {
public:
    explicit ContextSampler(X11Display& display, AXTextReader textReader = {},
                            DocumentLocator::Places places = DocumentLocator::userPlaces());

    // Absent when there is no active window or no display. An application
    // the filter excludes is named, nothing more: its window is not asked
    // for anything, not even its title. A private window's address is never
    // looked up.
    std::optional<ContextSnapshot> sample(bool enableWebAccessibility, bool identifyScreenWindow,
                                          const PrivacyFilter* filter = nullptr);

    // The text of the application's focused window; absent without
    // accessibility or without a window.
    std::optional<AXTextReader::Result> readText(std::int32_t pid, const std::optional<std::string>& title = std::nullopt);

    const AXTextReader& textReader() const { return textReader_; }
    X11Display& display() { return *display_; }

private:
    X11Display* display_;
    AXTextReader textReader_;
    AppIdentityResolver identities_;
    DocumentLocator documents_;
};

namespace IdleMonitor {
// Seconds since the last keyboard or pointer input; 0 when the display
// cannot tell.
double secondsSinceLastInput(X11Display& display);
}  // namespace IdleMonitor

}  // namespace tessaloom
