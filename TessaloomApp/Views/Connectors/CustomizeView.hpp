#pragma once
#include <QWidget>

#include <string>

class QStackedWidget;
class QVBoxLayout;

namespace tessaloom {

class AppState;
class ConnectorCatalogView;
class SkillCatalogView;

// The connectors tab: a left column of its two sections and the installed
// connectors, and the chosen section's page on the right.
class CustomizeView : public QWidget {
    Q_OBJECT
public:
    explicit CustomizeView(AppState& state, QWidget* parent = nullptr);
    void apply();
    ConnectorCatalogView* catalog() const { return catalog_; }
    // The skills page; null without a chat controller.
    SkillCatalogView* skills() const { return skills_; }
    // Opens a new conversation with that one skill chosen, in the chat tab.
    void startSkill(const std::string& skillID);
    // Opens a new conversation that may read the connector, with the prompt
    // in the composer (not sent), in the chat tab.
    void useInChat(const std::string& connectorID, const std::string& prompt);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildInstalled();
    AppState& state_;
    ConnectorCatalogView* catalog_;
    QStackedWidget* pages_;
    QVBoxLayout* installed_;
    QList<QWidget*> sectionRows_;
    SkillCatalogView* skills_ = nullptr;
};

}  // namespace tessaloom
