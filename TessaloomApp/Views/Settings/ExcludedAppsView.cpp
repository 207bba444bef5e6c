#include "TessaloomApp/Views/Settings/ExcludedAppsView.hpp"

#include "TessaloomApp/Desktop/RunningApps.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Settings/SettingsEdit.hpp"
#include "TessaloomApp/Views/Kit/SettingsKit.hpp"
#include "TessaloomCollectors/PrivacyFilter.hpp"
#include "TessaloomCollectors/X11/AppIdentity.hpp"

#include <QCollator>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

namespace tessaloom {

namespace {

QIcon themeIcon(const std::string& name) {
    if (name.empty()) return {};
    const QString n = QString::fromStdString(name);
    if (n.startsWith(QLatin1Char('/'))) return QIcon(n);
    return QIcon::fromTheme(n);
}

template <class T>
void sortByName(std::vector<T>& items) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(items.begin(), items.end(),
                     [&](const T& a, const T& b) { return collator.compare(a.name, b.name) < 0; });
}

QAbstractButton* textButton(const QString& text, qreal size, const QColor& color, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setAccessibleName(text);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(BrandFonts::face("SUIT-Regular", size));
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; padding: 2px; }")
                         .arg(color.name()));
    return b;
}

}  // namespace

// MARK: desktop applications

std::optional<DesktopApp> DesktopApps::installed(const std::string& id) {
    const auto entry = AppIdentityResolver::entry(id);
    if (!entry) return std::nullopt;
    return DesktopApp{entry->id, QString::fromStdString(entry->name), themeIcon(entry->icon)};
}

std::vector<DesktopApp> DesktopApps::allInstalled() {
    std::vector<DesktopApp> out;
    for (const auto& e : AppIdentityResolver::installed())
        out.push_back({e.id, QString::fromStdString(e.name.empty() ? e.id : e.name), themeIcon(e.icon)});
    sortByName(out);
    return out;
}

std::vector<DesktopApp> DesktopApps::running() {
    std::vector<DesktopApp> out;
    for (const auto& app : RunningApps::list()) out.push_back({app.id, QString::fromStdString(app.name), {}});
    return out;
}

// MARK: list

ExcludedAppsView::ExcludedAppsView(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new SectionLabel(QStringLiteral("기록하지 않을 앱"), 26, 4, 8, std::nullopt, this));
    card_ = new SettingCard(this);
    auto* rowsHolder = new QWidget(card_);
    rows_ = new QVBoxLayout(rowsHolder);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    card_->addRow(rowsHolder);

    auto* footer = new QWidget(card_);
    footer->setFixedHeight(44);
    auto* bar = new QHBoxLayout(footer);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(12);
    auto* running = textButton(QStringLiteral("실행 중인 앱에서 추가"), 12, Brand::tabText, footer);
    static_cast<QToolButton*>(running)->setIcon(
        QIcon(SystemSymbol::pixmap(QStringLiteral("plus"), 12, Brand::tabText, SystemSymbol::Weight::regular,
                                   devicePixelRatioF())));
    static_cast<QToolButton*>(running)->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(running, &QAbstractButton::clicked, this, [this, running] { offerRunning(running); });
    auto* pickButton = textButton(QStringLiteral("앱 선택…"), 12, Brand::tabText, footer);
    connect(pickButton, &QAbstractButton::clicked, this, &ExcludedAppsView::pick);
    auto* resetButton = textButton(QStringLiteral("기본값으로"), 11, Brand::gray, footer);
    connect(resetButton, &QAbstractButton::clicked, this, &ExcludedAppsView::reset);
    bar->addWidget(running);
    bar->addWidget(pickButton);
    bar->addStretch();
    bar->addWidget(resetButton);
    card_->addRow(footer);
    column->addWidget(card_);
    column->addWidget(new InfoLine(
        QStringLiteral("제외한 앱은 이름과 시간만 남고 창 제목, 주소, 화면 텍스트, 스크린샷은 기록되지 않아요."), this));

    connect(&state_, &AppState::changed, this, &ExcludedAppsView::apply);
    apply();
}

std::vector<ExcludedAppsView::Entry> ExcludedAppsView::entries() const {
    const auto& names = PrivacyFilter::defaultNames();
    std::vector<Entry> out;
    for (const auto& id : state_.settings.excludedBundles) {
        const auto app = state_.isPreview() ? std::nullopt : DesktopApps::installed(id);
        Entry e{id, QString::fromStdString(id), app ? app->icon : QIcon()};
        if (auto it = names.find(id); it != names.end()) e.name = QString::fromStdString(it->second);
        else if (app && !app->name.isEmpty()) e.name = app->name;
        out.push_back(std::move(e));
    }
    sortByName(out);
    return out;
}

std::vector<DesktopApp> ExcludedAppsView::runningCandidates(std::vector<DesktopApp> running) const {
    const auto& list = state_.settings.excludedBundles;
    const PrivacyFilter excluded({list.begin(), list.end()});
    std::vector<DesktopApp> out;
    for (auto& app : running) {
        // Already excluded, under this id or another of the same application.
        if (excluded.isExcluded(app.id)) continue;
        if (app.icon.isNull())
            if (auto entry = AppIdentityResolver::entry(app.id)) app.icon = themeIcon(entry->icon);
        out.push_back(std::move(app));
    }
    sortByName(out);
    return out;
}

// The desktop's windows are read on a worker (on Wayland the compositor may
// take its time): the menu opens at once and says that it is looking.
void ExcludedAppsView::offerRunning(QWidget* anchor) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(QStringLiteral("실행 중인 앱"));
    menu->addAction(QStringLiteral("실행 중인 앱을 찾는 중…"))->setEnabled(false);
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
    if (!runningSource) return;
    QPointer<QMenu> shown(menu);
    jobs_.start([this, shown, source = runningSource](std::stop_token stop) {
        auto running = source();
        if (stop.stop_requested()) return;
        QMetaObject::invokeMethod(this, [this, shown, running = std::move(running)] {
            if (!shown) return;
            shown->clear();
            const auto candidates = runningCandidates(running);
            if (candidates.empty()) shown->addAction(QStringLiteral("추가할 앱 없음"))->setEnabled(false);
            for (const auto& app : candidates) {
                QString title = app.name;
                title.replace(QLatin1Char('&'), QLatin1String("&&"));
                connect(shown->addAction(app.icon, title), &QAction::triggered, this, [this, id = app.id] { add(id); });
            }
            shown->adjustSize();
        }, Qt::QueuedConnection);
    });
}

void ExcludedAppsView::apply() {
    if (shown_ == state_.settings.excludedBundles) return;
    shown_ = state_.settings.excludedBundles;
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto list = entries();
    for (const auto& e : list) {
        auto* remove = textButton(QStringLiteral("제거"), 11, Brand::gray, nullptr);
        remove->setAccessibleName(e.name + QStringLiteral(" 제거"));
        connect(remove, &QAbstractButton::clicked, this, [this, id = e.id] { this->remove(id); });
        SettingRow::Icon icon;
        if (!e.icon.isNull()) icon.image = e.icon.pixmap(36, 36).toImage();
        else icon.symbol = QStringLiteral("app.dashed");
        rows_->addWidget(new SettingRow(e.name, std::nullopt, icon, 10, 10, remove));
    }
    if (list.empty()) rows_->addWidget(new SettingRow(QStringLiteral("없음"), std::nullopt, {}, 10, 10, nullptr));
}

void ExcludedAppsView::add(const std::string& id) {
    if (id.empty()) return;
    changeSettings(state_, [&](AppSettings& s) {
        s.excludedBundles.push_back(id);
        s.excludedBundles = PrivacyFilter::tidiedList(s.excludedBundles);
    });
}

void ExcludedAppsView::remove(const std::string& id) {
    changeSettings(state_, [&](AppSettings& s) { std::erase(s.excludedBundles, id); });
}

void ExcludedAppsView::reset() {
    changeSettings(state_, [](AppSettings& s) {
        const auto& defaults = PrivacyFilter::defaultExcludedBundles();  // ascending already
        s.excludedBundles.assign(defaults.begin(), defaults.end());
    });
}

void ExcludedAppsView::pick() {
    InstalledAppsDialog dialog(installedSource ? installedSource() : std::vector<DesktopApp>{}, this);
    if (dialog.exec() != QDialog::Accepted) return;
    for (const auto& id : dialog.chosen()) add(id);
}

// MARK: picker

InstalledAppsDialog::InstalledAppsDialog(const std::vector<DesktopApp>& apps, QWidget* parent)
    : QDialog(parent), list_(new QListWidget(this)) {
    setWindowTitle(QStringLiteral("기록하지 않을 앱을 고르세요"));
    auto* column = new QVBoxLayout(this);
    auto* message = new QLabel(QStringLiteral("기록하지 않을 앱을 고르세요"), this);
    message->setTextFormat(Qt::PlainText);
    message->setFont(BrandFonts::face("SUIT-Medium", 13));
    column->addWidget(message);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setAccessibleName(QStringLiteral("설치된 앱"));
    list_->setIconSize(QSize(20, 20));
    for (const auto& app : apps) {
        auto* item = new QListWidgetItem(app.icon, app.name, list_);
        item->setData(Qt::UserRole, QString::fromStdString(app.id));
        item->setToolTip(QString::fromStdString(app.id));
    }
    column->addWidget(list_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("추가"), QDialogButtonBox::AcceptRole)->setAccessibleName(QStringLiteral("추가"));
    buttons->addButton(QStringLiteral("취소"), QDialogButtonBox::RejectRole)->setAccessibleName(QStringLiteral("취소"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    resize(420, 520);
}

std::vector<std::string> InstalledAppsDialog::chosen() const {
    std::vector<std::string> out;
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->isSelected()) out.push_back(list_->item(i)->data(Qt::UserRole).toString().toStdString());
    return out;
}

}  // namespace tessaloom
