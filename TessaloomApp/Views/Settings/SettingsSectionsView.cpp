#include "TessaloomApp/Views/Settings/SettingsSectionsView.hpp"

#include "TessaloomApp/Shell/AppState.hpp"
#include "TessaloomApp/Views/ActivityLog/ActivityLogView.hpp"
#include "TessaloomApp/Views/Brand.hpp"
#include "TessaloomApp/Views/PageHeader.hpp"
#include "TessaloomApp/Views/Settings/StorageSettingsView.hpp"
#include "TessaloomApp/Views/Settings/WatchedFoldersSection.hpp"

#include <QScrollArea>
#include <QVBoxLayout>

namespace tessaloom {

SettingsSectionsView::SettingsSectionsView(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setAccessibleName(QStringLiteral("설정"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    tabs_ = new TextTabs({QStringLiteral("일반"), QStringLiteral("활동 로그")}, Brand::paper, this);
    column_->addWidget(tabs_);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* page = new QWidget(scroll);
    page->setAutoFillBackground(true);
    QPalette white = page->palette();
    white.setColor(QPalette::Window, Qt::white);
    page->setPalette(white);
    auto* sections = new QVBoxLayout(page);
    sections->setContentsMargins(34, 0, 34, 40);
    sections->setSpacing(0);
    sections->addWidget(new WatchedFoldersSection(state_, page));
    sections->addWidget(new StorageSettingsView(state_, false, page));
    sections->addStretch();
    scroll->setWidget(page);
    general_ = scroll;
    column_->addWidget(general_, 1);

    connect(tabs_, &TextTabs::selected, this, [this](int index) {
        const SettingsSection section = index == 0 ? SettingsSection::general : SettingsSection::activity;
        if (section == state_.settingsSection) return;
        state_.settingsSection = section;
        emit state_.changed();
    });
    connect(&state_, &AppState::changed, this, &SettingsSectionsView::apply);
    apply();
}

void SettingsSectionsView::apply() {
    const bool activity = state_.settingsSection == SettingsSection::activity;
    tabs_->apply(activity ? 1 : 0, [](int) { return 0; });
    general_->setVisible(!activity);
    if (activity && !log_) {
        log_ = new ActivityLogView(state_, false, this);
        column_->addWidget(log_, 1);
    } else if (!activity && log_) {
        // The log keeps no state beyond its section: it starts afresh on return.
        log_->deleteLater();
        column_->removeWidget(log_);
        log_->hide();
        log_ = nullptr;
    }
}

}  // namespace tessaloom
