#include "TessaloomApp/Views/Connectors/ConnectorCatalogView.hpp"

#include "TessaloomApp/Desktop/ConnectorSignIns.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandAlert.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/CatalogKit.hpp"
#include "TessaloomApp/Views/Files/FilesKit.hpp"
#include "TessaloomApp/Views/Kit/PageHeader.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomCore/Models/ChatRecords.hpp"
#include "TessaloomCore/Chat/ChatTools.hpp"
#include "TessaloomCore/Connectors/ConnectorAuth.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Error.hpp"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tessaloom {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QString failureText(const std::exception& e) {
    if (const auto* error = dynamic_cast<const Error*>(&e)) return q(error->description());
    return q(e.what());
}

std::string notAvailable(const std::string& name) {
    return "이 빌드에는 " + name + " 연결 정보가 아직 없습니다. 앱 제공자가 OAuth 앱을 등록해야 사용할 수 있습니다.";
}

bool isRemote(const std::string& id) { return id == "notion" || id == "higgsfield" || id == "lovable"; }
bool isExternal(const std::string& id) {
    const auto& ids = ConnectorAuth::externalIDs();
    return std::ranges::find(ids, id) != ids.end();
}

QToolButton* plainSymbolButton(const QString& symbol, const QString& name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setIcon(QIcon(SystemSymbol::pixmap(symbol, 13, Brand::tabText)));
    b->setAccessibleName(name);
    b->setToolTip(name);
    b->setFixedSize(28, 28);
    return b;
}

QPushButton* capsule(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setAccessibleName(text);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(BrandFonts::face("SUIT-Medium", 12));
    // Qt draws the corners square when their radius exceeds half the
    // height, and rounds a styled background only where a border is drawn.
    b->setFixedHeight(30);
    b->setStyleSheet("QPushButton { background: rgb(138,117,102); color: white; border: 1px solid rgb(138,117,102);"
                     " border-radius: 15px; padding: 0 16px; }"
                     " QPushButton:disabled { background: rgb(170,155,145); border-color: rgb(170,155,145); }");
    return b;
}

struct SheetTexts {
    const char* help;
    const char* resource;
    const char* secret;
};
SheetTexts sheetTexts(const std::string& id) {
    if (id == "discord")
        return {"채널 보기, 메시지 기록 읽기, Message Content 권한이 있는 Discord 봇 토큰을 입력하세요.", "채널 ID",
                "토큰 또는 API 키"};
    if (id == "canva")
        return {"Canva 개발자 화면에서 OMBRIK의 클라이언트 ID와 비밀키를 확인한 뒤 브라우저에서 디자인 기본 정보 읽기를 "
                "승인하세요.",
                "클라이언트 ID", "클라이언트 비밀키"};
    return {"Figma에서 folders:read와 file_content:read 권한을 넣은 개인 액세스 토큰을 발급하세요.", "폴더 ID",
            "토큰 또는 API 키"};
}

}  // namespace

ConnectorCatalogView::ConnectorCatalogView(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), auth_(state.connectors()) {
    setObjectName("connectorCatalog");
    FilesText::fill(this, Qt::white);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    column->addWidget(scroll_);
    header_ = new CatalogHeader(QStringLiteral("커넥터"), QStringLiteral("외부 서비스를 연결해 채팅에서 내 자료를 활용해요."));
    connect(header_, &CatalogHeader::queryChanged, this, [this](const QString& text) {
        query = text;
        apply();
    });
    connect(&state_.signIns(), &ConnectorSignIns::changed, this, &ConnectorCatalogView::signInsRead);
    apply();
}

ConnectorCatalogView::~ConnectorCatalogView() {
    // The page's sign-in or check stops with it, before the page goes.
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
    if (header_ && !header_->parent()) delete header_;
}

std::optional<ConnectorEntry> ConnectorCatalogView::selected() const {
    return selectedID ? ConnectorEntry::find(*selectedID) : std::nullopt;
}

std::vector<ConnectorEntry> ConnectorCatalogView::filtered() const {
    const QString trimmed = query.trimmed();
    std::vector<ConnectorEntry> out;
    for (const ConnectorEntry& e : ConnectorEntry::all()) {
        if (connectedOnly && !connected.contains(e.id)) continue;
        if (!trimmed.isEmpty() && !q(e.name).contains(trimmed, Qt::CaseInsensitive) &&
            !q(e.summary).contains(trimmed, Qt::CaseInsensitive))
            continue;
        out.push_back(e);
    }
    return out;
}

void ConnectorCatalogView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void ConnectorCatalogView::refresh() {
    // A preview never reads the user's own keyring.
    if (!state_.isPreview()) {
        refreshing_ = true;
        state_.signIns().refresh();
    }
    apply();
}

void ConnectorCatalogView::signInsRead() {
    const ConnectorSignIns& signIns = state_.signIns();
    // A failure is told for the page's own read; the list stays as it was.
    if (const auto& failure = signIns.failure()) {
        if (std::exchange(refreshing_, false)) showNotice(q(*failure));
        apply();
        return;
    }
    refreshing_ = false;
    if (signIns.connected() != connected) {
        connected = signIns.connected();
        if (onConnectedChanged) onConnectedChanged();
    }
    apply();
}

void ConnectorCatalogView::select(std::optional<std::string> id) {
    selectedID = std::move(id);
    apply();
}

BrandAlert* ConnectorCatalogView::noticeBox() const { return noticeBox_; }

void ConnectorCatalogView::showNotice(const QString& text) {
    notice = text;
    if (noticeBox_ && noticeBox_->isVisible()) {
        noticeBox_->setMessage(text);
        return;
    }
    noticeBox_ = new BrandAlert(this, QStringLiteral("커넥터 연결"), text);
    noticeBox_->setDefaultButton(noticeBox_->addButton(QStringLiteral("확인"), BrandAlert::Role::cancel));
    noticeBox_->open();
}

void ConnectorCatalogView::run(std::function<void(std::stop_token)> work,
                               std::function<void(std::optional<QString>)> done) {
    if (worker_.joinable()) worker_.join();
    QPointer<ConnectorCatalogView> self(this);
    worker_ = std::jthread([self, work = std::move(work), done = std::move(done)](std::stop_token stop) {
        std::optional<QString> failure;
        try {
            work(stop);
        } catch (const std::exception& e) {
            failure = failureText(e);
        }
        if (stop.stop_requested()) return;
        QMetaObject::invokeMethod(self.data(), [self, done, failure] {
            if (self) done(failure);
        }, Qt::QueuedConnection);
    });
}

void ConnectorCatalogView::install(const ConnectorEntry& entry) {
    if (connecting) return;
    const std::string id = entry.id;
    const auto finish = [this, id](bool ok) {
        connecting = false;
        if (ok) {
            connected.insert(id);
            if (onConnectedChanged) onConnectedChanged();
            state_.signIns().refresh();
        }
        apply();
    };
    if (isRemote(id)) {
        connecting = true;
        apply();
        run([this, id](std::stop_token stop) { auth_.connectRemote(id, stop); },
            [this, finish, entry](std::optional<QString> failure) {
                finish(!failure);
                showNotice(failure ? *failure
                                   : q(entry.name) + " 계정을 연결했어요. ‘검색·읽기 확인’으로 실제 자료를 읽을 수 있는지 검사할 수 "
                                                     "있어요.");
            });
        return;
    }
    if (id == "slack") {
        connecting = true;
        apply();
        run([this](std::stop_token stop) { auth_.connectSlack(stop); }, [this, finish](std::optional<QString> failure) {
            finish(!failure);
            if (failure) showNotice(*failure);
        });
        return;
    }
    if (isExternal(id)) {
        prepareCredentials(entry);
        return;
    }
    if (ConnectorAuth::googleIDs().contains(id)) {
        googleSelection = {id};
        openGoogleSheet();
        return;
    }
    connecting = true;
    apply();
    QPointer<ConnectorCatalogView> self(this);
    run(
        [this, self, id, name = entry.name](std::stop_token stop) {
            // Whether this build can sign in is the keyring's to say, off the screen.
            if (!auth_.isAvailable(id)) throw std::runtime_error(notAvailable(name));
            const std::string client = auth_.configuration("github-client", "TESSALOOM_GITHUB_CLIENT_ID");
            auth_.connectGitHub(
                client,
                [self](const std::string& code) {
                    QMetaObject::invokeMethod(self.data(), [self, code] {
                        if (!self) return;
                        self->verificationCode = q(code);
                        self->apply();
                    }, Qt::QueuedConnection);
                },
                stop);
        },
        [this, finish](std::optional<QString> failure) {
            verificationCode.reset();
            finish(!failure);
            if (failure) showNotice(*failure);
        });
}

void ConnectorCatalogView::disconnect(const std::string& id) {
    if (connecting) return;
    connecting = true;
    apply();
    run([this, id](std::stop_token) { auth_.disconnect(id); },
        [this, id](std::optional<QString> failure) {
            connecting = false;
            if (failure) {
                showNotice(*failure);
            } else {
                connected.erase(id);
                if (onConnectedChanged) onConnectedChanged();
                state_.signIns().refresh();
            }
            apply();
        });
}

void ConnectorCatalogView::checkConnection(const ConnectorEntry& entry) {
    if (connecting) return;
    connecting = true;
    apply();
    auto result = std::make_shared<bool>(false);
    run(
        [this, id = entry.id, result](std::stop_token stop) {
            // A throw-away database: the check never touches the user's records.
            auto db = TLDatabase::inMemory();
            ChatToolAccess access;
            access.connectorToken = [this, stop](const std::string& c) { return auth_.token(c, stop); };
            access.connectorResource = [this](const std::string& c) { return auth_.resource(c).value_or(""); };
            access.remoteConnectors = auth_.remoteIDs();
            access.stop = stop;
            *result = ChatTools(*db, ChatScope(), access).checkConnector(id);
        },
        [this, entry, result](std::optional<QString> failure) {
            connecting = false;
            const QString name = q(entry.name);
            if (failure) showNotice(name + " 검사 실패 · " + *failure);
            else if (*result)
                showNotice(name + "에서 " + (entry.id == "github" ? QStringLiteral("저장소 검색과 PR 목록 조회") : q(entry.summary)) +
                           " 응답을 확인했어요.");
            else showNotice(name + " 검색 응답을 받았어요. 읽을 내용은 확인되지 않았어요.");
            apply();
        });
}

// MARK: pasted credentials

void ConnectorCatalogView::prepareCredentials(const ConnectorEntry& entry) {
    externalCredential.clear();
    externalResource = q(state_.signIns().resource(entry.id));
    externalError.reset();
    externalConnector = entry;
    openExternalSheet();
}

void ConnectorCatalogView::connectExternal(const ConnectorEntry& entry) {
    if (connecting) return;
    connecting = true;
    externalError.reset();
    apply();
    const std::string token = externalCredential.toStdString();
    const std::string resource = externalResource.toStdString();
    run(
        [this, id = entry.id, token, resource](std::stop_token stop) {
            if (id == "canva") auth_.connectCanva(resource, token, stop);
            else auth_.connectExternal(id, token, resource);
        },
        [this, id = entry.id](std::optional<QString> failure) {
            connecting = false;
            if (failure) {
                externalError = *failure;
            } else {
                connected.insert(id);
                if (onConnectedChanged) onConnectedChanged();
                state_.signIns().refresh();
                closeExternalSheet();
            }
            apply();
        });
}

void ConnectorCatalogView::closeExternalSheet() {
    externalConnector.reset();
    externalCredential.clear();
    if (externalSheet_) externalSheet_->deleteLater();
    externalSheet_ = nullptr;
}

// A dialog that the user cannot close while the page is connecting.
class GuardedSheet : public QDialog {
public:
    GuardedSheet(QWidget* parent, std::function<bool()> busy) : QDialog(parent), busy_(std::move(busy)) {}
    void reject() override {
        if (!busy_()) QDialog::reject();
    }

private:
    std::function<bool()> busy_;
};

void ConnectorCatalogView::openExternalSheet() {
    if (externalSheet_) externalSheet_->deleteLater();
    const ConnectorEntry entry = *externalConnector;
    const SheetTexts texts = sheetTexts(entry.id);
    auto* sheet = new GuardedSheet(this, [this] { return connecting; });
    externalSheet_ = sheet;
    sheet->setObjectName("externalSheet");
    sheet->setWindowTitle(q(entry.name) + " 연결");
    sheet->setFixedWidth(440);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addWidget(FilesText::label(q(entry.name) + " 연결", "SUIT-Bold", 20, Brand::ink, sheet));
    auto* help = FilesText::label(QString::fromUtf8(texts.help), "SUIT-Regular", 12, Brand::tabText, sheet);
    help->setWordWrap(true);
    column->addWidget(help);
    auto* resource = new QLineEdit(externalResource, sheet);
    resource->setPlaceholderText(QString::fromUtf8(texts.resource));
    resource->setAccessibleName(QString::fromUtf8(texts.resource));
    column->addWidget(resource);
    auto* secret = new QLineEdit(sheet);
    secret->setEchoMode(QLineEdit::Password);
    secret->setPlaceholderText(QString::fromUtf8(texts.secret));
    secret->setAccessibleName(QString::fromUtf8(texts.secret));
    column->addWidget(secret);
    column->addWidget(FilesText::label(QStringLiteral("연결을 확인한 뒤 이 컴퓨터의 키링에 저장해요."), "SUIT-Regular", 11,
                                       Brand::gray, sheet));
    auto* error = FilesText::label({}, "SUIT-Regular", 12, QColor(200, 40, 40), sheet);
    error->setObjectName("externalError");
    error->setWordWrap(true);
    column->addWidget(error);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("취소"), sheet);
    cancel->setAccessibleName(QStringLiteral("취소"));
    auto* go = new QPushButton(QStringLiteral("연결"), sheet);
    go->setObjectName("externalConnect");
    go->setAccessibleName(QStringLiteral("연결"));
    go->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(go);
    column->addLayout(buttons);

    const auto update = [this, sheet, resource, secret, error, cancel, go] {
        if (externalSheet_ != sheet) return;
        error->setVisible(externalError.has_value());
        error->setText(externalError.value_or(QString()));
        cancel->setEnabled(!connecting);
        go->setText(connecting ? QStringLiteral("확인 중…") : QStringLiteral("연결"));
        go->setEnabled(!connecting && !externalCredential.trimmed().isEmpty() && !externalResource.trimmed().isEmpty());
        resource->setEnabled(!connecting);
        secret->setEnabled(!connecting);
    };
    connect(resource, &QLineEdit::textChanged, sheet, [this, update](const QString& t) {
        externalResource = t;
        update();
    });
    connect(secret, &QLineEdit::textChanged, sheet, [this, update](const QString& t) {
        externalCredential = t;
        update();
    });
    connect(cancel, &QPushButton::clicked, sheet, [this] {
        if (!connecting) closeExternalSheet();
    });
    connect(sheet, &QDialog::rejected, this, [this, sheet] {
        if (externalSheet_ == sheet) closeExternalSheet();
    });
    connect(go, &QPushButton::clicked, sheet, [this, entry, go] {
        if (go->isEnabled()) connectExternal(entry);
    });
    sheetUpdate_ = update;
    update();
    sheet->open();
}

// MARK: Google

void ConnectorCatalogView::openGoogleSheet() {
    if (googleSheet_) googleSheet_->deleteLater();
    auto* sheet = new QDialog(this);
    googleSheet_ = sheet;
    sheet->setObjectName("googleSheet");
    sheet->setWindowTitle(QStringLiteral("설치할 Google 커넥터 선택"));
    sheet->setFixedWidth(560);
    FilesText::fill(sheet, Qt::white);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QHBoxLayout;
    auto* header = new BrandPageHeader(sheet);
    header->apply(QStringLiteral("설치할 Google 커넥터 선택"));
    top->addWidget(header, 1);
    auto* close = plainSymbolButton("xmark", QStringLiteral("닫기"), sheet);
    top->addWidget(close, 0, Qt::AlignTop);
    top->setContentsMargins(0, 0, 16, 0);
    column->addLayout(top);
    // Under the title rather than beside it: beside a title this long the
    // sentence was cut off.
    auto* lead = FilesText::label(QStringLiteral("승인할 자료만 골라 주세요. 연결한 뒤에도 각 커넥터를 해제할 수 있어요."),
                                  "SUIT-Regular", 12, Brand::gray, sheet);
    lead->setWordWrap(true);
    lead->setContentsMargins(32, 0, 32, 8);
    column->addWidget(lead);
    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(32, 4, 32, 0);
    rows->setSpacing(0);
    auto* go = new BrandButton(QStringLiteral("Google에서 계속"), BrandButton::Kind::primary, sheet);
    go->setAccessibleName(go->text());
    for (const ConnectorEntry& e : ConnectorEntry::all()) {
        if (!ConnectorAuth::googleIDs().contains(e.id)) continue;
        auto* row = new QWidget(sheet);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 16, 0, 16);
        line->setSpacing(12);
        line->addWidget(new ConnectorLogo(e, 44, true, row));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(FilesText::label(q(e.name), "SUIT-Medium", 13, Brand::ink, row));
        texts->addWidget(FilesText::label(q(e.summary), "SUIT-Regular", 10, Brand::gray, row));
        line->addLayout(texts, 1);
        auto* toggle = new QCheckBox(row);
        toggle->setAccessibleName(q(e.name));
        toggle->setChecked(googleSelection.contains(e.id));
        connect(toggle, &QCheckBox::toggled, sheet, [this, id = e.id, go](bool on) {
            if (on) googleSelection.insert(id);
            else googleSelection.erase(id);
            go->setEnabled(!googleSelection.empty());
        });
        line->addWidget(toggle);
        // The line goes under the row only, not under each of its parts.
        row->setObjectName("googleRow");
        row->setAttribute(Qt::WA_StyledBackground);
        row->setStyleSheet("#googleRow { border-bottom: 1px solid rgb(229,226,223); }");
        rows->addWidget(row);
    }
    column->addLayout(rows);
    auto* footer = new QWidget(sheet);
    footer->setFixedHeight(63);
    FilesText::fill(footer, Brand::paper);
    auto* bottom = new QHBoxLayout(footer);
    bottom->setContentsMargins(32, 0, 32, 0);
    bottom->addStretch();
    bottom->addWidget(go);
    column->addWidget(footer);
    go->setEnabled(!googleSelection.empty());
    connect(close, &QToolButton::clicked, sheet, &QDialog::reject);
    connect(go, &QAbstractButton::clicked, sheet, [this, sheet] {
        sheet->accept();
        connectGoogle();
    });
    sheet->open();
}

void ConnectorCatalogView::connectGoogle() {
    if (connecting) return;
    const std::set<std::string> chosen = googleSelection;
    connecting = true;
    apply();
    run(
        [this, chosen](std::stop_token stop) {
            if (!auth_.isAvailable("gmail")) throw std::runtime_error(notAvailable("Google"));
            const std::string client = auth_.configuration("google-client", "TESSALOOM_GOOGLE_CLIENT_ID");
            auth_.connectGoogle(chosen, client, stop);
        },
        [this, chosen](std::optional<QString> failure) {
            connecting = false;
            if (failure) {
                showNotice(*failure);
            } else {
                connected.insert(chosen.begin(), chosen.end());
                if (onConnectedChanged) onConnectedChanged();
                state_.signIns().refresh();
            }
            apply();
        });
}

// MARK: layout

QWidget* ConnectorCatalogView::moreMenu(const ConnectorEntry& entry, bool showsChatAction) {
    auto* button = plainSymbolButton("ellipsis", q(entry.name) + " 작업", nullptr);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setStyleSheet("QToolButton::menu-indicator { image: none; }");
    button->setEnabled(!connecting);
    auto* menu = new QMenu(button);
    if (showsChatAction)
        menu->addAction(QStringLiteral("채팅에서 사용해 보기"), this, [this, entry] {
            if (onUseInChat) onUseInChat(entry.id, entry.examples.front());
        });
    menu->addAction(QStringLiteral("검색·읽기 확인"), this, [this, entry] { checkConnection(entry); });
    menu->addAction(QStringLiteral("다시 연결"), this, [this, entry] {
        select(entry.id);
        install(entry);
    });
    menu->addAction(QStringLiteral("연결 해제"), this, [this, id = entry.id] { disconnect(id); });
    button->setMenu(menu);
    return button;
}

QWidget* ConnectorCatalogView::section(const QString& title, const std::vector<ConnectorEntry>& entries) {
    QList<QWidget*> rows;
    for (const ConnectorEntry& e : entries) {
        QWidget* actions;
        if (connected.contains(e.id)) {
            actions = moreMenu(e, true);
        } else {
            auto* plus = plainSymbolButton("plus", q(e.name) + " 연결", nullptr);
            plus->setEnabled(!connecting);
            connect(plus, &QToolButton::clicked, this, [this, e] {
                QMetaObject::invokeMethod(this, [this, e] {
                    select(e.id);
                    install(e);
                }, Qt::QueuedConnection);
            });
            actions = plus;
        }
        auto* row = new CatalogRow(new ConnectorLogo(e, 34, true), q(e.name), q(e.summary), actions);
        connect(row, &CatalogRow::opened, this, [this, id = e.id] {
            QMetaObject::invokeMethod(this, [this, id] { select(id); }, Qt::QueuedConnection);
        });
        rows.push_back(row);
    }
    return new CatalogSection(title, rows);
}

QWidget* ConnectorCatalogView::list() {
    auto* page = new QWidget;
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(34, 24, 34, 24);
    auto* holder = new QWidget(page);
    holder->setMaximumWidth(984);
    outer->addWidget(holder);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    header_->setParent(holder);
    column->addWidget(header_);
    auto* pills = new QHBoxLayout;
    pills->setSpacing(6);
    for (const auto& [label, value] : {std::pair{QStringLiteral("전체"), false}, {QStringLiteral("연결됨"), true}}) {
        auto* pill = new QPushButton(label, holder);
        pill->setAccessibleName(label);
        pill->setCheckable(true);
        pill->setChecked(connectedOnly == value);
        pill->setFont(BrandFonts::face("SUIT-Medium", 12));
        pill->setStyleSheet(connectedOnly == value
                                ? "QPushButton { background: rgb(234,227,220); color: rgb(36,21,15);"
                                  " border: 1px solid rgb(234,227,220); border-radius: 13px; padding: 5px 14px; }"
                                : "QPushButton { background: white; color: rgb(74,69,65); border: 1px solid rgb(229,226,223);"
                                  " border-radius: 13px; padding: 5px 14px; }");
        connect(pill, &QPushButton::clicked, this, [this, v = value] {
            connectedOnly = v;
            QMetaObject::invokeMethod(this, [this] { apply(); }, Qt::QueuedConnection);
        });
        pills->addWidget(pill);
    }
    pills->addStretch();
    column->addLayout(pills);
    if (state_.signIns().reading())
        column->addWidget(FilesText::label(QStringLiteral("키링에서 연결 상태를 읽는 중이에요."), "SUIT-Regular", 12,
                                           Brand::gray, holder));
    const auto entries = filtered();
    const bool searching = !query.trimmed().isEmpty();
    if (entries.empty()) {
        column->addWidget(FilesText::label(searching ? QStringLiteral("맞는 커넥터가 없어요.")
                                                     : QStringLiteral("연결한 커넥터가 없어요."),
                                           "SUIT-Regular", 13, Brand::gray, holder));
    } else if (searching) {
        column->addWidget(section(QStringLiteral("검색 결과"), entries));
    } else {
        std::vector<ConnectorEntry> on, off;
        for (const auto& e : entries) (connected.contains(e.id) ? on : off).push_back(e);
        if (!on.empty()) column->addWidget(section(QStringLiteral("연결한 커넥터"), on));
        if (!off.empty()) column->addWidget(section(QStringLiteral("둘러보기"), off));
    }
    column->addStretch();
    return page;
}

QWidget* ConnectorCatalogView::detail(const ConnectorEntry& entry) {
    const bool on = connected.contains(entry.id);
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(34, 20, 34, 24);
    outer->setSpacing(18);
    auto* crumbs = new QHBoxLayout;
    crumbs->setSpacing(6);
    auto* back = new QPushButton(QStringLiteral("커넥터"), page);
    back->setFlat(true);
    back->setAccessibleName(QStringLiteral("커넥터"));
    back->setFont(BrandFonts::face("SUIT-Regular", 12));
    back->setStyleSheet("QPushButton { border: none; color: rgb(115,109,104); }");
    connect(back, &QPushButton::clicked, this, [this] {
        QMetaObject::invokeMethod(this, [this] { select(std::nullopt); }, Qt::QueuedConnection);
    });
    crumbs->addWidget(back);
    crumbs->addWidget(FilesText::label(QStringLiteral("›"), "SUIT-Regular", 12, Brand::gray, page));
    crumbs->addWidget(FilesText::label(q(entry.name), "SUIT-Regular", 12, Brand::ink, page));
    crumbs->addStretch();
    outer->addLayout(crumbs);

    auto* centre = new QHBoxLayout;
    auto* body = new QWidget(page);
    body->setMaximumWidth(732);
    centre->addWidget(body);
    outer->addLayout(centre);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* head = new QHBoxLayout;
    head->setSpacing(14);
    head->addWidget(new ConnectorLogo(entry, 52, true, body));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(FilesText::label(q(entry.name), "SUIT-Bold", 18, Brand::ink, body));
    names->addWidget(FilesText::label(q(entry.summary), "SUIT-Regular", 12, Brand::gray, body));
    head->addLayout(names, 1);
    if (on) head->addWidget(moreMenu(entry, false));
    auto* main = capsule(on ? QStringLiteral("채팅에서 사용해 보기")
                            : connecting ? QStringLiteral("연결 중…") : QStringLiteral("커넥터 연결"),
                         body);
    main->setObjectName("connectorMain");
    main->setEnabled(!connecting);
    const auto act = [this, entry, on](const std::string& prompt) {
        return [this, entry, on, prompt] {
            QMetaObject::invokeMethod(this, [this, entry, on, prompt] {
                if (on) {
                    if (onUseInChat) onUseInChat(entry.id, prompt);
                } else {
                    install(entry);
                }
            }, Qt::QueuedConnection);
        };
    };
    connect(main, &QPushButton::clicked, this, act(entry.examples.front()));
    head->addWidget(main);
    column->addLayout(head);

    auto* panel = new QWidget(body);
    panel->setObjectName("examplePanel");
    panel->setStyleSheet("#examplePanel { background: rgb(246,245,244); border-radius: 12px; }");
    auto* examples = new QVBoxLayout(panel);
    examples->setContentsMargins(14, 14, 14, 14);
    examples->setSpacing(8);
    for (const std::string& prompt : entry.examples) {
        auto* b = new QPushButton(panel);
        b->setAccessibleName(q(prompt));
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet("QPushButton { background: rgba(255,255,255,0.8); border: none; border-radius: 9px;"
                         " text-align: left; padding: 8px 12px; }");
        auto* line = new QHBoxLayout(b);
        line->setContentsMargins(12, 8, 12, 8);
        line->setSpacing(8);
        line->addWidget(new ConnectorLogo(entry, 16, false, b));
        line->addWidget(FilesText::label(q(entry.name), "SUIT-Medium", 12, Brand::ink, b));
        auto* text = FilesText::label(q(prompt), "SUIT-Regular", 12, Brand::tabText, b);
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(text, 1);
        line->addWidget(FilesText::symbol("arrow.right", 10, Brand::ink, b));
        for (auto* child : b->findChildren<QWidget*>()) {
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
            // Inside a button a label would take the button's text colour.
            child->setForegroundRole(QPalette::WindowText);
        }
        b->setMinimumHeight(40);
        connect(b, &QPushButton::clicked, this, act(prompt));
        examples->addWidget(b);
    }
    column->addWidget(panel);

    const auto muted = [body, column](const QString& text) {
        auto* l = FilesText::label(text, "SUIT-Regular", 12, Brand::tabText, body);
        l->setWordWrap(true);
        column->addWidget(l);
    };
    muted(q(entry.description));
    static const std::set<std::string> browser{"gmail", "drive", "slack", "notion", "higgsfield", "lovable"};
    if (browser.contains(entry.id))
        muted(QStringLiteral("연결을 누르면 브라우저에서 로그인하고 권한을 승인해요. 키를 직접 발급할 필요가 없어요."));
    if (entry.id == "notion" || entry.id == "higgsfield")
        muted(QStringLiteral("서비스의 승인 화면에는 편집·생성 권한이 함께 포함될 수 있어요. OMBRIK은 검색·읽기 도구만 허용해요. "
                             "승인할 권한은 브라우저에서 확인해 주세요."));
    if (on) {
        auto* check = new BrandButton(QStringLiteral("검색·읽기 확인"), BrandButton::Kind::secondary, body);
        check->setAccessibleName(check->text());
        check->setEnabled(!connecting);
        connect(check, &QAbstractButton::clicked, this, [this, entry] {
            QMetaObject::invokeMethod(this, [this, entry] { checkConnection(entry); }, Qt::QueuedConnection);
        });
        column->addWidget(check);
    }
    if (verificationCode && entry.id == "github") {
        auto* code = FilesText::label("GitHub 승인 코드: " + *verificationCode, "SUIT-Regular", 13, Brand::ink, body);
        code->setObjectName("githubCode");
        code->setFont(QFont("monospace", 13));
        code->setTextInteractionFlags(Qt::TextSelectableByMouse);
        code->setStyleSheet("#githubCode { background: rgb(246,245,244); border-radius: 8px; padding: 10px; }");
        column->addWidget(code);
    }
    column->addWidget(FilesText::label(QStringLiteral("정보"), "SUIT-Medium", 13, Brand::ink, body));
    auto* rule = new QFrame(body);
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet("color: rgb(229,226,223);");
    column->addWidget(rule);
    const bool google = ConnectorAuth::googleIDs().contains(entry.id);
    for (const auto& [label, value] :
         {std::pair{QStringLiteral("OMBRIK에서 실행"), QStringLiteral("검색·읽기만 해요")},
          {QStringLiteral("연결 정보"), QStringLiteral("이 컴퓨터의 키링에 보관해요")},
          {QStringLiteral("제공"), google ? QStringLiteral("Google") : q(entry.name)}}) {
        auto* row = new QHBoxLayout;
        auto* l = FilesText::label(label, "SUIT-Regular", 12, Brand::gray, body);
        l->setFixedWidth(110);
        row->addWidget(l, 0, Qt::AlignTop);
        row->addWidget(FilesText::label(value, "SUIT-Regular", 12, Brand::ink, body), 1, Qt::AlignTop);
        column->addLayout(row);
    }
    muted(QStringLiteral("질문과 조회한 자료는 연결한 AI로 전송돼요."));
    outer->addStretch();
    return page;
}

void ConnectorCatalogView::apply() {
    if (sheetUpdate_) sheetUpdate_();
    // The header keeps its search field (and its focus) across rebuilds.
    if (header_->parent()) header_->setParent(nullptr);
    QWidget* next = selected() ? detail(*selected()) : list();
    scroll_->setWidget(next);
    content_ = next;
}

}  // namespace tessaloom
