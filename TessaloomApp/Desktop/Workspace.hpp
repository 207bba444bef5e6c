#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaloom {

// The desktop's way of opening things: addresses with their default handler
// or with a named application, applications by their desktop-file id, and a
// file shown selected in the file manager. Nothing goes through a shell, and
// nothing waits for an answer: the screen thread may call it.
class Workspace {
public:
    virtual ~Workspace() = default;
    // The installed application's display name; none when it is not installed.
    virtual std::optional<std::string> applicationName(const std::string& desktopId) = 0;
    virtual bool openDefault(const std::string& uri) = 0;
    // All addresses in one launch of that application.
    virtual bool openWith(const std::string& desktopId, const std::vector<std::string>& uris) = 0;
    virtual bool launch(const std::string& desktopId) = 0;
    // Shows the file selected in the file manager, never opening it; false
    // when it cannot be asked. It waits for no answer: where no file manager
    // answers, the desktop's own opens the file's folder instead.
    virtual bool reveal(const std::string& path) = 0;

    // The desktop's own, through GIO and the session bus.
    static std::shared_ptr<Workspace> desktop();
};

// Opens a web page in the user's browser: http and https addresses alone
// (they may come from a server), any other is refused with false.
bool openWebPage(const std::string& address);

}  // namespace tessaloom
