#pragma once
#include "TessaloomCore/LLM/Codex/CodexModels.hpp"

#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace tessaloom {

class AppState;
struct AppSettings;

// The small panel of the rail's account button: who is signed in to
// ChatGPT, how organizing and chat are connected, their models and the
// account's usage, and the sign-out. Rebuilt from the app state each time
// it changes; it keeps no copy.
class AccountPopover : public QWidget {
    Q_OBJECT
public:
    explicit AccountPopover(AppState& state, QWidget* parent = nullptr);
    void apply();

    // The texts it shows, computed from the app state.
    static QString initials(const AppState& state);
    static QString name(const AppState& state);
    static QString connection(const AppSettings& settings);
    static QString chatModel(const AppSettings& settings);
    static QString cleanupModel(const AppSettings& settings);
    // Empty when there is no window to show.
    static QString usageText(const std::optional<CodexUsage>& usage);

signals:
    // "설정에서 연결": the window shows where an AI connection is chosen.
    void connectRequested();

private:
    // The signed-in account: initials, name, e-mail and the sign-out.
    void addAccountHeader();

    AppState& state_;
    QVBoxLayout* column_;
};

}  // namespace tessaloom
