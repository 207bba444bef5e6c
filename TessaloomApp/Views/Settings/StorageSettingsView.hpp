#pragma once
#include "TessaloomCore/Storage/RetentionPolicy.hpp"
#include "TessaloomCore/Memory/ConsolidationStore.hpp"
#include "TessaloomCore/Storage/StorageUsage.hpp"

#include <QWidget>

#include <functional>
#include <optional>

class QDialog;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tessaloom {

class AppState;
class BrandMenu;
class BrandSwitch;

// The storage and retention page: how much space the recorded data takes by
// category and how fast it grows, how long each kind of raw record is kept,
// and the cleanup section with the last run, the tidy-up review and the
// pins. It measures and stores nothing itself: it shows the app state's
// published values and hands every change to its operations.
class StorageSettingsView : public QWidget {
    Q_OBJECT
public:
    StorageSettingsView(AppState& state, bool advanced, QWidget* parent = nullptr);
    void apply();

    // "1% 미만" under one percent, else the rounded percentage.
    static QString percentText(double fraction);
    // Decimal units, as file sizes are written ("38.4 MB").
    static QString byteCount(std::int64_t bytes);
    // The preset menu's entries: the four presets and, for a policy that
    // matches none, its own "custom" entry.
    static std::vector<std::pair<QString, QString>> presetOptions(const RetentionPolicy& policy);
    // "기간, 2026-09-15" or "기간, 2026-09-01 ~ 2026-09-03"; "업무, " and the
    // task's title for a task pin, or its key when the task is not listed.
    static QString pinTitle(const RetentionPin& pin, const std::optional<QString>& taskTitle = std::nullopt);
    // The detail of the cleanup row: the last run, or what cleanup does.
    QString lastRun() const;

    // A day count typed into a field: the value clamped into `lower`…`upper`,
    // with the Korean message shown when it had to be changed; none with a
    // message when the text is no whole number.
    struct DaysInput {
        std::optional<int> days;
        std::optional<QString> message;
    };
    static DaysInput readDays(const QString& text, int lower, int upper, const QString& what);

    bool advanced() const { return advanced_; }
    void setAdvanced(bool advanced);
    QDialog* sheet() const { return sheet_; }
    QLabel* message() const { return message_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildUsage();
    void buildRetention();
    void buildItems();
    // What the cleanup section shows; it is built again only when this
    // changes, so a refresh of unrelated values leaves its buttons (and the
    // focus or a press on them) alone.
    struct CleanupShown {
        bool consolidating = false;
        bool reviewRunning = false;
        std::size_t proposals = 0;
        QString lastRun;
        std::optional<std::string> rawRecordsSince;
        bool pruneConsented = false;
        std::vector<std::string> notes;
        std::vector<std::pair<RetentionPin, QString>> pins;
        bool operator==(const CleanupShown&) const = default;
    };
    CleanupShown cleanupShown() const;
    void buildCleanup();
    void applySheet();
    QWidget* daysField(int value, RetentionPolicy::Range range, const QString& what, std::function<void(int)> write,
                       QWidget* parent);
    void changePolicy(const std::function<void(RetentionPolicy&)>& change, std::optional<RetentionPolicy::Item> item);
    void showMessage(const std::optional<QString>& message);

    AppState& state_;
    bool advanced_;
    std::optional<StorageUsage> shownUsage_;
    bool shownUsageFailed_ = false;
    bool usageBuilt_ = false;
    std::optional<RetentionPolicy> shownPolicy_;
    std::int64_t shownScreenshotDays_ = -1;
    QVBoxLayout* usage_;
    QWidget* usageBody_ = nullptr;
    QVBoxLayout* retention_;
    QWidget* retentionBody_ = nullptr;
    QWidget* items_ = nullptr;
    QLabel* chevron_ = nullptr;
    QLabel* message_;
    QVBoxLayout* cleanup_;
    QWidget* cleanupBody_ = nullptr;
    std::optional<CleanupShown> shownCleanup_;
    QDialog* sheet_ = nullptr;
    std::optional<std::string> sheetFor_;
};

}  // namespace tessaloom
