#include "TessaloomApp/State/Navigation.hpp"

#include "TessaloomApp/Model/AppFeatures.hpp"

#include <cstdlib>

namespace tessaloom {
namespace {
std::optional<QString> environment(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return QString::fromUtf8(v);
}
}  // namespace

QString MainTabs::rawValue(MainTab tab) {
    switch (tab) {
    case MainTab::graph: return QStringLiteral("그래프");
    case MainTab::chat: return QStringLiteral("채팅");
    case MainTab::records: return QStringLiteral("정리");
    case MainTab::connectors: return QStringLiteral("커넥터");
    case MainTab::settings: return QStringLiteral("설정");
    case MainTab::calendar: return QStringLiteral("캘린더");
    }
    return {};
}

std::optional<MainTab> MainTabs::fromRaw(const QString& raw) {
    for (auto tab : visible(true))
        if (rawValue(tab) == raw) return tab;
    return std::nullopt;
}

std::vector<MainTab> MainTabs::visible(bool calendar) {
    std::vector<MainTab> tabs{MainTab::graph, MainTab::chat, MainTab::records, MainTab::connectors, MainTab::settings};
    if (calendar) tabs.push_back(MainTab::calendar);
    return tabs;
}

QString MainTabs::rawValue(RecordsSection section) {
    return section == RecordsSection::files ? QStringLiteral("파일") : QStringLiteral("지난 기록");
}

MainTab MainTabs::initialTabFor(const std::optional<QString>& value, bool calendar) {
    if (!value) return MainTab::graph;
    const QString& v = *value;
    if (v == "settings" || v == "ai" || v == "activity") return MainTab::settings;
    if (v == "chat" || v == "results" || v == "library") return MainTab::chat;
    if (v == "connectors" || v == "plugins" || v == "skills") return MainTab::connectors;
    if (v == "records" || v == "files" || v == "history") return MainTab::records;
    if (v == "calendar") return calendar ? MainTab::calendar : MainTab::graph;
    return MainTab::graph;
}

RecordsSection MainTabs::initialRecordsSectionFor(const std::optional<QString>& value) {
    return value == QStringLiteral("history") ? RecordsSection::history : RecordsSection::files;
}

SettingsSection MainTabs::initialSettingsSectionFor(const std::optional<QString>& value) {
    if (value == QStringLiteral("ai")) return SettingsSection::ai;
    if (value == QStringLiteral("activity")) return SettingsSection::activity;
    return SettingsSection::general;
}

CustomizeSection MainTabs::initialCustomizeSectionFor(const std::optional<QString>& value) {
    return value == QStringLiteral("skills") ? CustomizeSection::skills : CustomizeSection::connectors;
}

bool MainTabs::showsChatResultsOnOpenFor(const std::optional<QString>& value) {
    return value == QStringLiteral("results") || value == QStringLiteral("library");
}

MainTab MainTabs::initialTab() {
    static const MainTab tab = initialTabFor(environment("TESSALOOM_TAB"), AppFeatures::calendarOn());
    return tab;
}
RecordsSection MainTabs::initialRecordsSection() {
    static const RecordsSection section = initialRecordsSectionFor(environment("TESSALOOM_TAB"));
    return section;
}
SettingsSection MainTabs::initialSettingsSection() {
    static const SettingsSection section = initialSettingsSectionFor(environment("TESSALOOM_TAB"));
    return section;
}

CustomizeSection MainTabs::initialCustomizeSection() {
    static const CustomizeSection section = initialCustomizeSectionFor(environment("TESSALOOM_TAB"));
    return section;
}
bool MainTabs::showsChatResultsOnOpen() {
    static const bool shows = showsChatResultsOnOpenFor(environment("TESSALOOM_TAB"));
    return shows;
}

WindowOpener& WindowOpener::shared() {
    static WindowOpener opener;
    return opener;
}

}  // namespace tessaloom
