#pragma once
#include "TessaloomCore/Connectors/ConnectorEntry.hpp"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <set>
#include <thread>

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tessaloom {

class AppState;
class BrandAlert;
class CatalogHeader;
class ConnectorAuth;

// The connectors page: the catalogue with each service's connection state,
// a search and a "connected only" filter, one connector's detail, and every
// connector action (connect, check, reconnect, disconnect, use in chat).
// Sign-ins and checks run one at a time on a worker thread; their outcome
// comes back to this page on the GUI thread.
class ConnectorCatalogView : public QWidget {
    Q_OBJECT
public:
    ConnectorCatalogView(AppState& state, QWidget* parent = nullptr);
    ~ConnectorCatalogView() override;

    // Set by the customize page.
    std::function<void(const std::string& id, const std::string& prompt)> onUseInChat;
    std::function<void()> onConnectedChanged;

    // --- page state
    std::optional<std::string> selectedID;
    std::set<std::string> connected;
    QString query;
    bool connectedOnly = false;
    std::set<std::string> googleSelection;
    bool connecting = false;
    std::optional<QString> verificationCode;
    std::optional<QString> notice;

    std::optional<ConnectorEntry> selected() const;
    std::vector<ConnectorEntry> filtered() const;

    // --- operations
    void refresh();
    void install(const ConnectorEntry& entry);
    void disconnect(const std::string& id);
    void checkConnection(const ConnectorEntry& entry);
    void select(std::optional<std::string> id);
    void apply();

    // --- the pasted-credential sheet
    void prepareCredentials(const ConnectorEntry& entry);
    void connectExternal(const ConnectorEntry& entry);
    std::optional<ConnectorEntry> externalConnector;
    QString externalCredential;
    QString externalResource;
    std::optional<QString> externalError;
    QDialog* externalSheet() const { return externalSheet_; }

    // --- the Google install sheet
    void connectGoogle();
    QDialog* googleSheet() const { return googleSheet_; }

    BrandAlert* noticeBox() const;
    CatalogHeader* header() const { return header_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Runs `work` on the page's worker; `done` receives its failure text
    // (none on success) back on the GUI thread.
    void run(std::function<void(std::stop_token)> work, std::function<void(std::optional<QString>)> done);
    // The keyring's answer to a read of the sign-ins, this page's or another's.
    void signInsRead();
    void showNotice(const QString& text);
    QWidget* list();
    QWidget* detail(const ConnectorEntry& entry);
    QWidget* moreMenu(const ConnectorEntry& entry, bool showsChatAction);
    QWidget* section(const QString& title, const std::vector<ConnectorEntry>& entries);
    void openExternalSheet();
    void openGoogleSheet();
    void closeExternalSheet();

    AppState& state_;
    ConnectorAuth& auth_;
    CatalogHeader* header_;
    QScrollArea* scroll_;
    QWidget* content_ = nullptr;
    QPointer<BrandAlert> noticeBox_;
    QPointer<QDialog> externalSheet_;
    QPointer<QDialog> googleSheet_;
    std::function<void()> sheetUpdate_;
    bool refreshing_ = false;  // this page asked for the sign-ins last read
    std::jthread worker_;
};

}  // namespace tessaloom
