#pragma once
#include "TessaloomCore/LLM/Codex/CodexModels.hpp"

#include <QAbstractButton>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QMenu;

namespace tessaloom {

class AppState;

// The pull-down that names the chat's model and, with the ChatGPT account,
// switches it among the models verified for the account; it always ends
// with the way into the model settings.
class ChatModelMenu : public QAbstractButton {
    Q_OBJECT
public:
    struct Option {
        std::string slug;
        QString title;
        bool operator==(const Option&) const = default;
    };

    ChatModelMenu(AppState& state, const QString& name, qreal fontSize, std::function<void()> openSettings,
                  QWidget* parent = nullptr);

    // The verified models, led by the current model marked unverified when
    // the account no longer offers it.
    static std::vector<Option> options(const std::vector<CodexModel>& models, const std::string& current);
    // The chat's provider and model in effect.
    static std::string provider(const AppState& state);
    static std::string model(const AppState& state);

    void setName(const QString& name);
    // The menu as it would open now; the caller owns it.
    QMenu* buildMenu(QWidget* parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppState& state_;
    QString name_;
    qreal fontSize_;
    std::function<void()> openSettings_;
};

}  // namespace tessaloom
