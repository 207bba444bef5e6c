#pragma once
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace tessaloom {

// The six tabs of the main window; their raw values are also their labels.
enum class MainTab { graph, chat, records, connectors, settings, calendar };
enum class RecordsSection { files, history };
enum class SettingsSection { general, ai, activity };
enum class CustomizeSection { connectors, skills };

namespace MainTabs {
QString rawValue(MainTab tab);
std::optional<MainTab> fromRaw(const QString& raw);
std::vector<MainTab> visible(bool calendar);
QString rawValue(RecordsSection section);
// Start values from TESSALOOM_TAB, fixed for the process.
MainTab initialTab();
RecordsSection initialRecordsSection();
SettingsSection initialSettingsSection();
CustomizeSection initialCustomizeSection();
// Whether the chat screen opens on its results pane ("results", "library").
bool showsChatResultsOnOpen();
// For a given TESSALOOM_TAB value (none = unset), without caching.
MainTab initialTabFor(const std::optional<QString>& value, bool calendar);
RecordsSection initialRecordsSectionFor(const std::optional<QString>& value);
SettingsSection initialSettingsSectionFor(const std::optional<QString>& value);
CustomizeSection initialCustomizeSectionFor(const std::optional<QString>& value);
bool showsChatResultsOnOpenFor(const std::optional<QString>& value);
}  // namespace MainTabs

// The one way to bring the main window forward from anywhere; unset until
// the window exists. Main thread only.
class WindowOpener {
public:
    static WindowOpener& shared();
    std::function<void()> open;
};

}  // namespace tessaloom
