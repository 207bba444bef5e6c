#pragma once
#include <QWidget>

class QStackedWidget;
class QVBoxLayout;

namespace tessaloom {

class AppState;
class ConnectorCatalogView;

// The connectors tab: a left column of its two sections and the installed
// connectors, and the chosen section's page on the right.
class CustomizeView : public QWidget {
    Q_OBJECT
public:
    explicit CustomizeView(AppState& state, QWidget* parent = nullptr);
    void apply();
    ConnectorCatalogView* catalog() const { return catalog_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildInstalled();
    AppState& state_;
    ConnectorCatalogView* catalog_;
    QStackedWidget* pages_;
    QVBoxLayout* installed_;
    QList<QWidget*> sectionRows_;
};

}  // namespace tessaloom
