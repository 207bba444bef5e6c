#include "TessaloomApp/Views/Settings/StorageSettingsView.hpp"

#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/ReviewState.hpp"
#include "TessaloomApp/State/StorageState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomApp/Views/Kit/PlainLabel.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/SettingsKit.hpp"
#include "TessaloomApp/Views/Settings/CleanupPreviewSheet.hpp"
#include "TessaloomCore/Memory/ConsolidationStore.hpp"
#include "TessaloomCore/Support/KoreanParticle.hpp"

#include <QAbstractButton>
#include <QDateTime>
#include <QDialog>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tessaloom {
namespace {

using ScreenParts::PlainRow;

QLabel* text(const QString& s, const QString& face, qreal size, const QColor& color, QWidget* parent) {
    return PlainLabel::make(s, face, size, color, parent);
}

// The usage bar: a faint track and the category's share on it, at least a
// four-point stub.
class UsageBar : public QWidget {
public:
    UsageBar(double fraction, QWidget* parent) : QWidget(parent), fraction_(fraction) {
        setFixedHeight(16);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF track(0, (height() - 8) / 2.0, width(), 8);
        QPainterPath path;
        path.addRoundedRect(track, 4, 4);
        QColor line = Brand::line;
        line.setAlphaF(0.7);
        p.fillPath(path, line);
        QRectF bar = track;
        bar.setWidth(std::max(4.0, fraction_ * track.width()));
        QPainterPath filled;
        filled.addRoundedRect(bar, 4, 4);
        p.fillPath(filled, Brand::blue);
    }

private:
    double fraction_;
};

// "지금 다시 정리": the review is planned now and, once the run is over,
// the sheet opens on whatever is pending. The wait hangs on the app state,
// so leaving the page meanwhile does not lose it.
void reviewAgain(ReviewState& state) {
    const auto openPending = [&state] {
        if (!state.reviewProposals.empty()) state.setReviewSheetOpen(true);
    };
    state.runReview();
    if (!state.reviewRunning) {  // refused: nothing to wait for
        openPending();
        return;
    }
    auto over = std::make_shared<QMetaObject::Connection>();
    *over = QObject::connect(&state, &ReviewState::changed, &state, [&state, over, openPending] {
        if (state.reviewRunning) return;
        QObject::disconnect(*over);
        openPending();
    });
}

}  // namespace

StorageSettingsView::StorageSettingsView(AppState& state, bool advanced, QWidget* parent)
    : QWidget(parent), state_(state), advanced_(advanced) {
    setAccessibleName(QStringLiteral("저장 공간"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    usage_ = new QVBoxLayout;
    usage_->setSpacing(0);
    usage_->addWidget(new SectionLabel(QStringLiteral("사용량"), 26, 4, 8, std::nullopt, this));
    column->addLayout(usage_);
    retention_ = new QVBoxLayout;
    retention_->setSpacing(0);
    retention_->addWidget(new SectionLabel(QStringLiteral("보관"), 26, 4, 8, std::nullopt, this));
    column->addLayout(retention_);
    message_ = text(QString(), "SUIT-Regular", 11, QColor(192, 71, 59), this);
    message_->setWordWrap(true);
    message_->setContentsMargins(4, 6, 4, 6);
    message_->hide();
    column->addWidget(message_);
    cleanup_ = new QVBoxLayout;
    cleanup_->setSpacing(0);
    column->addLayout(cleanup_);
    connect(&state_, &AppState::changed, this, &StorageSettingsView::apply);
    apply();
}

void StorageSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A preview shows its sample values as they are.
    if (state_.isPreview()) return;
    state_.storage().refreshStorage();
    state_.storage().loadRetentionState();
}

void StorageSettingsView::apply() {
    if (!usageBuilt_ || shownUsage_ != state_.storage().storageUsage || shownUsageFailed_ != state_.storage().storageUsageFailed)
        buildUsage();
    if (!shownPolicy_ || *shownPolicy_ != state_.storage().retention || shownScreenshotDays_ != state_.settings.retentionDays)
        buildRetention();
    if (auto shown = cleanupShown(); shown != shownCleanup_) {
        shownCleanup_ = std::move(shown);
        buildCleanup();
    }
    applySheet();
}

QString StorageSettingsView::byteCount(std::int64_t bytes) {
    return QLocale(QLocale::English).formattedDataSize(bytes, bytes < 1000 ? 0 : 1, QLocale::DataSizeSIFormat);
}

QString StorageSettingsView::percentText(double fraction) {
    if (fraction < 0.01) return QStringLiteral("1% 미만");
    return QString::number(static_cast<long long>(std::round(fraction * 100))) + QStringLiteral("%");
}

void StorageSettingsView::buildUsage() {
    usageBuilt_ = true;
    shownUsage_ = state_.storage().storageUsage;
    shownUsageFailed_ = state_.storage().storageUsageFailed;
    if (usageBody_) {
        usage_->removeWidget(usageBody_);
        usageBody_->deleteLater();
    }
    usageBody_ = new QWidget(this);
    auto* body = new QVBoxLayout(usageBody_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    usage_->addWidget(usageBody_);
    if (!shownUsage_ && shownUsageFailed_) {
        // A failed measurement is not a measurement under way: the next
        // appearance of the page measures again.
        auto* failed = text(QStringLiteral("사용량을 계산하지 못했어요. 이 화면을 다시 열면 다시 계산해요."), "SUIT-Regular",
                            12, Brand::gray, usageBody_);
        failed->setContentsMargins(0, 18, 0, 18);
        body->addWidget(failed);
        return;
    }
    if (!shownUsage_) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 18, 0, 18);
        row->setSpacing(10);
        row->addWidget(ScreenParts::busy(usageBody_, QStringLiteral("사용량 계산 중")));
        row->addWidget(text(QStringLiteral("사용량을 계산하고 있어요"), "SUIT-Regular", 12, Brand::gray, usageBody_));
        row->addStretch();
        body->addLayout(row);
        return;
    }
    const StorageUsage& u = *shownUsage_;
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 12, 0, 8);
    header->setSpacing(10);
    header->addWidget(text(byteCount(u.total()), "Jost-ExtraLight", 38, Brand::ink, usageBody_), 0, Qt::AlignBaseline);
    header->addWidget(text(QStringLiteral("사용 중"), "SUIT-Regular", 12, Brand::gray, usageBody_), 0, Qt::AlignBaseline);
    header->addStretch();
    header->addWidget(text(QStringLiteral("기록 DB 최근 30일 하루 평균 +") + byteCount(u.totalDailyGrowth()), "SUIT-Regular",
                           11, Brand::gray, usageBody_),
                      0, Qt::AlignBaseline);
    body->addLayout(header);
    std::vector<StorageUsage::Category> shown;
    for (auto c : StorageUsage::allCategories)
        if (auto it = u.bytes.find(c); it != u.bytes.end() && it->second > 0) shown.push_back(c);
    std::stable_sort(shown.begin(), shown.end(),
                     [&](auto a, auto b) { return u.bytes.at(a) > u.bytes.at(b); });
    const double denominator = std::max<double>(1, static_cast<double>(u.total()));
    for (auto c : shown) {
        const auto bytes = u.bytes.at(c);
        const double fraction = static_cast<double>(bytes) / denominator;
        auto* row = new QWidget(usageBody_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 6, 0, 6);
        line->setSpacing(14);
        const QString title = QString::fromUtf8(tessaloom::title(c).data(), static_cast<qsizetype>(tessaloom::title(c).size()));
        auto* name = text(title, "SUIT-Regular", 12, Brand::text, row);
        name->setFixedWidth(190);
        line->addWidget(name);
        line->addWidget(new UsageBar(fraction, row), 1);
        auto* percent = text(percentText(fraction), "SUIT-Regular", 11, Brand::gray, row);
        percent->setFixedWidth(52);
        percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(percent);
        auto* size = text(byteCount(bytes), "Jost-Book", 12, Brand::text, row);
        size->setFixedWidth(74);
        size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(size);
        row->setToolTip(title + QStringLiteral(" ") + byteCount(bytes) + QStringLiteral(", 전체의 ") + percentText(fraction));
        row->setAccessibleName(row->toolTip());
        body->addWidget(row);
    }
    body->addSpacing(6);
    body->addWidget(new InfoLine(u.measuredWithDBStat ? QStringLiteral("DB 안의 크기는 SQLite가 잰 실제 페이지예요.")
                                                      : QStringLiteral("DB 안의 크기는 내용 길이로 어림한 값이에요."),
                                 usageBody_));
}

std::vector<std::pair<QString, QString>> StorageSettingsView::presetOptions(const RetentionPolicy& policy) {
    const auto daysText = [](std::optional<int> days) {
        return days ? QString::number(*days) + QStringLiteral("일") : QStringLiteral("무기한");
    };
    std::vector<std::pair<QString, QString>> out;
    for (auto preset : RetentionPolicy::allPresets) {
        const auto title = RetentionText::title(preset);
        out.emplace_back(QString::fromUtf8(toString(preset).data(), static_cast<qsizetype>(toString(preset).size())),
                         QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())) +
                             QStringLiteral(", 화면 텍스트 ") + daysText(RetentionText::screenTextDays(preset)));
    }
    if (!policy.preset())
        out.emplace_back(QStringLiteral("custom"),
                         QStringLiteral("사용자 지정, 화면 텍스트 ") + daysText(policy.screenTextDays));
    return out;
}

StorageSettingsView::DaysInput StorageSettingsView::readDays(const QString& input, int lower, int upper,
                                                             const QString& what) {
    bool ok = false;
    const QString topic =
        what + QString::fromStdString(KoreanParticle::after(what.toStdString(), KoreanParticle::Kind::topic));
    const QString trimmed = input.trimmed();
    const qlonglong value = trimmed.toLongLong(&ok);
    if (!ok || trimmed.size() > 12)
        return {std::nullopt, topic + QStringLiteral(" 날 수를 숫자로 적어 주세요 (") + QString::number(lower) +
                                  QStringLiteral("~") + QString::number(upper) + QStringLiteral("일).")};
    if (value < lower || value > upper) {
        const int clamped = static_cast<int>(std::clamp<qlonglong>(value, lower, upper));
        return {clamped, topic + QStringLiteral(" ") + QString::number(lower) + QStringLiteral("~") +
                             QString::number(upper) + QStringLiteral("일 사이만 돼서 ") + QString::number(clamped) +
                             QStringLiteral("일로 맞췄어요.")};
    }
    return {static_cast<int>(value), std::nullopt};
}

void StorageSettingsView::showMessage(const std::optional<QString>& message) {
    message_->setText(message.value_or(QString()));
    message_->setVisible(message.has_value());
}

QWidget* StorageSettingsView::daysField(int value, RetentionPolicy::Range range, const QString& what,
                                        std::function<void(int)> write, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* inner = new QWidget(holder);
    auto* innerRow = new QHBoxLayout(inner);
    innerRow->setContentsMargins(0, 0, 0, 0);
    innerRow->setSpacing(0);
    auto* field = new QLineEdit(QString::number(value), inner);
    field->setFrame(false);
    field->setFixedWidth(40);
    field->setAlignment(Qt::AlignCenter);
    field->setFont(BrandFonts::face("SUIT-Regular", 11));
    field->setStyleSheet(QStringLiteral("background: transparent; color: rgb(20,18,16);"));
    field->setMaxLength(12);
    field->setAccessibleName(what);
    innerRow->addWidget(field);
    auto* unit = text(QStringLiteral("일"), "SUIT-Regular", 11, Brand::text, inner);
    unit->setContentsMargins(6, 0, 0, 0);
    innerRow->addWidget(unit);
    auto* box = new SettingField(inner, 36, holder);
    box->setFixedWidth(88);
    row->addWidget(box);
    auto* hint = text(QString::number(range.lower) + QStringLiteral("~") + QString::number(range.upper) + QStringLiteral("일"),
                      "SUIT-Regular", 10, Brand::gray, holder);
    hint->setFixedWidth(62);
    row->addWidget(hint);
    connect(field, &QLineEdit::editingFinished, this, [this, field, range, what, write = std::move(write), value] {
        const auto read = readDays(field->text(), range.lower, range.upper, what);
        showMessage(read.message);
        if (!read.days) {
            field->setText(QString::number(value));
            return;
        }
        field->setText(QString::number(*read.days));
        if (*read.days != value) write(*read.days);
    });
    return holder;
}

void StorageSettingsView::changePolicy(const std::function<void(RetentionPolicy&)>& change,
                                       std::optional<RetentionPolicy::Item> item) {
    RetentionPolicy copy = state_.storage().retention;
    change(copy);
    state_.storage().updateRetention(copy.normalized(item));
}

void StorageSettingsView::setAdvanced(bool advanced) {
    advanced_ = advanced;
    if (items_) items_->setVisible(advanced_);
    if (chevron_)
        chevron_->setPixmap(SystemSymbol::pixmap(advanced_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                                 10, Brand::tabText, SystemSymbol::Weight::medium, devicePixelRatioF()));
}

void StorageSettingsView::buildRetention() {
    shownPolicy_ = state_.storage().retention;
    shownScreenshotDays_ = state_.settings.retentionDays;
    if (retentionBody_) {
        retention_->removeWidget(retentionBody_);
        retentionBody_->deleteLater();
    }
    retentionBody_ = new QWidget(this);
    auto* body = new QVBoxLayout(retentionBody_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    retention_->addWidget(retentionBody_);
    const RetentionPolicy& policy = *shownPolicy_;

    auto* card = new SettingCard(retentionBody_);
    const auto preset = policy.preset();
    const QString selection =
        preset ? QString::fromUtf8(toString(*preset).data(), static_cast<qsizetype>(toString(*preset).size()))
               : QStringLiteral("custom");
    auto* menu = new BrandMenu(selection, presetOptions(policy), 230, card);
    menu->setAccessibleName(QStringLiteral("보관 정책"));
    connect(menu, &BrandMenu::selectionChanged, this, [this](const QString& tag) {
        for (auto p : RetentionPolicy::allPresets)
            if (tag == QString::fromUtf8(toString(p).data(), static_cast<qsizetype>(toString(p).size())))
                changePolicy([p](RetentionPolicy& copy) { copy.apply(p); }, RetentionPolicy::Item::screenText);
    });
    card->addRow(new SettingRow(QStringLiteral("보관 정책"),
                                QStringLiteral("화면 텍스트를 얼마나 남길지 골라요. 지난 기간은 주간, 월간 요약이 대신해요."), {},
                                10, 10, menu, card));
    card->addRow(new SettingRow(
        QStringLiteral("스크린샷 보관 기간"), QStringLiteral("지난 스크린샷 파일만 지워요. 화면 카드와 기록은 아래 기간을 따라요."), {},
        10, 10,
        daysField(static_cast<int>(state_.settings.retentionDays), {1, 90}, QStringLiteral("스크린샷 보관 기간"),
                  [this](int days) {
                      state_.settings.retentionDays = days;
                      if (state_.isPreview()) emit state_.changed();
                      else state_.applySettings();
                  },
                  card),
        card));
    card->addRow(new SettingRow(
        QStringLiteral("요약 확인 뒤 기다리는 날"), QStringLiteral("주간 요약을 확인한 뒤 원문을 지우기까지 기다려요."), {}, 10, 10,
        daysField(policy.graceDays, RetentionPolicy::graceRange, QStringLiteral("요약 확인 뒤 기다리는 날"),
                  [this](int days) { changePolicy([days](RetentionPolicy& p) { p.graceDays = days; }, std::nullopt); },
                  card),
        card));
    auto* narrate = new BrandSwitch(card);
    narrate->setChecked(policy.narrateDigests);
    narrate->setAccessibleName(QStringLiteral("요약 문장을 AI로 쓰기"));
    connect(narrate, &QAbstractButton::toggled, this, [this](bool on) {
        changePolicy([on](RetentionPolicy& p) { p.narrateDigests = on; }, std::nullopt);
    });
    card->addRow(new SettingRow(QStringLiteral("요약 문장을 AI로 쓰기"),
                                QStringLiteral("업무 요약과 자료 제목을 정리용 AI에 다시 보내요. 끄면 수치와 세션 요약만 남겨요."), {},
                                10, 10, narrate, card));
    body->addWidget(card);

    auto* disclosure = new PlainRow(retentionBody_);
    disclosure->setAccessibleName(QStringLiteral("항목별 보관일"));
    auto* row = new QHBoxLayout(disclosure);
    row->setContentsMargins(4, 14, 4, 14);
    row->setSpacing(7);
    chevron_ = new QLabel(disclosure);
    row->addWidget(chevron_);
    row->addWidget(text(QStringLiteral("항목별 보관일"), "SUIT-Medium", 12, Brand::tabText, disclosure));
    row->addStretch();
    connect(disclosure, &QAbstractButton::clicked, this, [this] { setAdvanced(!advanced_); });
    body->addWidget(disclosure);

    items_ = new QWidget(retentionBody_);
    auto* itemsColumn = new QVBoxLayout(items_);
    itemsColumn->setContentsMargins(0, 0, 0, 0);
    itemsColumn->setSpacing(0);
    auto* itemCard = new SettingCard(items_);
    for (auto item : RetentionPolicy::allItems) {
        const auto title = RetentionText::title(item);
        const auto detail = RetentionText::detail(item);
        const QString name = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
        auto* trailing = new QWidget(itemCard);
        auto* line = new QHBoxLayout(trailing);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        const auto days = policy.days(item);
        const auto range = RetentionText::range(item);
        if (!days) {
            auto* never = text(QStringLiteral("지우지 않음"), "SUIT-Regular", 11, Brand::text, trailing);
            never->setFixedWidth(160);
            line->addWidget(never);
        } else {
            line->addWidget(daysField(*days, range, name,
                                      [this, item](int value) {
                                          changePolicy([item, value](RetentionPolicy& p) { p.setDays(item, value); }, item);
                                      },
                                      trailing));
        }
        auto* unlimited = new QHBoxLayout;
        unlimited->setSpacing(0);
        unlimited->addWidget(text(QStringLiteral("무기한"), "SUIT-Regular", 11, Brand::tabText, trailing));
        auto* toggle = new BrandSwitch(trailing);
        toggle->setChecked(!days);
        toggle->setAccessibleName(name + QStringLiteral(" 무기한"));
        connect(toggle, &QAbstractButton::toggled, this, [this, item, range](bool on) {
            changePolicy(
                [item, on, range](RetentionPolicy& p) {
                    p.setDays(item, on ? std::nullopt : std::optional<int>(RetentionPolicy::standard.days(item).value_or(range.lower)));
                },
                item);
        });
        unlimited->addWidget(toggle);
        line->addLayout(unlimited);
        itemCard->addRow(new SettingRow(name, QString::fromUtf8(detail.data(), static_cast<qsizetype>(detail.size())), {},
                                        10, 10, trailing, itemCard));
    }
    itemsColumn->addWidget(itemCard);
    itemsColumn->addWidget(new InfoLine(QStringLiteral("활동 기록은 화면 텍스트보다 먼저 지우지 않아요. 한쪽을 바꾸면 다른 쪽이 맞춰져요."),
                                        items_));
    body->addWidget(items_);
    setAdvanced(advanced_);
}

QString StorageSettingsView::lastRun() const {
    const auto& report = state_.storage().consolidationReport;
    if (!report) return QStringLiteral("하루 한 번, 자리를 비웠을 때 요약을 만들고 보관 기간이 지난 원문을 정리해요.");
    const double at = report->finishedAt.value_or(report->startedAt);
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(at * 1000));
    return QStringLiteral("마지막 정리 ") + QLocale().toString(time, QLocale::ShortFormat) + QStringLiteral(", ") +
           QString::fromStdString(report->summary());
}

QString StorageSettingsView::pinTitle(const RetentionPin& pin, const std::optional<QString>& taskTitle) {
    const QString key = QString::fromStdString(pin.key);
    if (pin.kind == RetentionPin::Kind::period) {
        const QStringList parts = key.split(QStringLiteral(".."));
        const QString period = parts.size() == 2 && parts[0] == parts[1] ? parts[0] : QString(key).replace(QStringLiteral(".."), QStringLiteral(" ~ "));
        return QStringLiteral("기간, ") + period;
    }
    return QStringLiteral("업무, ") + taskTitle.value_or(key);
}

StorageSettingsView::CleanupShown StorageSettingsView::cleanupShown() const {
    CleanupShown shown;
    shown.consolidating = state_.storage().consolidating;
    shown.reviewRunning = state_.review().reviewRunning;
    shown.proposals = state_.review().reviewProposals.size();
    shown.lastRun = lastRun();
    shown.rawRecordsSince = state_.storage().rawRecordsSince;
    shown.pruneConsented = state_.storage().pruneConsented;
    if (state_.storage().consolidationReport) shown.notes = state_.storage().consolidationReport->notes;
    for (const RetentionPin& pin : state_.storage().retentionPins) {
        std::optional<QString> title;
        if (pin.kind == RetentionPin::Kind::task)
            for (const TaskSummary& task : state_.tasks().taskList)
                if (task.key == pin.key) {
                    title = QString::fromStdString(task.title);
                    break;
                }
        shown.pins.emplace_back(pin, pinTitle(pin, title));
    }
    return shown;
}

void StorageSettingsView::buildCleanup() {
    if (cleanupBody_) {
        cleanup_->removeWidget(cleanupBody_);
        cleanupBody_->deleteLater();
    }
    cleanupBody_ = new QWidget(this);
    auto* body = new QVBoxLayout(cleanupBody_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    cleanup_->addWidget(cleanupBody_);
    body->addWidget(new SectionLabel(QStringLiteral("정리"), 26, 4, 8, std::nullopt, cleanupBody_));

    auto* card = new SettingCard(cleanupBody_);
    auto* runTrailing = new QWidget(card);
    auto* runRow = new QHBoxLayout(runTrailing);
    runRow->setContentsMargins(0, 0, 0, 0);
    runRow->setSpacing(10);
    if (state_.storage().consolidating) runRow->addWidget(ScreenParts::busy(runTrailing, QStringLiteral("정리하는 중")));
    auto* run = new BrandButton(state_.storage().consolidating ? QStringLiteral("정리하는 중…") : QStringLiteral("지금 정리"),
                                BrandButton::Kind::primary, runTrailing);
    run->setEnabled(!state_.storage().consolidating);
    connect(run, &QAbstractButton::clicked, this, [this] { state_.storage().prepareCleanup(); });
    runRow->addWidget(run);
    auto* runSetting = new SettingRow(QStringLiteral("지금 정리"), lastRun(), {}, 10, 10, runTrailing, card);
    card->addRow(runSetting);

    auto* reviewTrailing = new QWidget(card);
    auto* reviewRow = new QHBoxLayout(reviewTrailing);
    reviewRow->setContentsMargins(0, 0, 0, 0);
    reviewRow->setSpacing(10);
    if (state_.review().reviewRunning) reviewRow->addWidget(ScreenParts::busy(reviewTrailing, QStringLiteral("다시 보는 중")));
    if (!state_.review().reviewProposals.empty()) {
        auto* show = new BrandButton(QStringLiteral("제안 보기"), BrandButton::Kind::secondary, reviewTrailing);
        connect(show, &QAbstractButton::clicked, this, [this] { state_.review().setReviewSheetOpen(true); });
        reviewRow->addWidget(show);
    }
    auto* again = new BrandButton(state_.review().reviewRunning ? QStringLiteral("다시 보는 중…") : QStringLiteral("지금 다시 정리"),
                                  BrandButton::Kind::primary, reviewTrailing);
    again->setEnabled(!state_.review().reviewRunning);
    connect(again, &QAbstractButton::clicked, this, [this] { reviewAgain(state_.review()); });
    reviewRow->addWidget(again);
    card->addRow(new SettingRow(QStringLiteral("정리 제안"),
                                state_.review().reviewProposals.empty()
                                    ? QStringLiteral("하루 한 번 업무·주제·할 일을 다시 보고 합칠 것을 제안해요")
                                    : QStringLiteral("대기 중인 제안 ") + QString::number(state_.review().reviewProposals.size()) + QStringLiteral("개"),
                                {}, 10, 10, reviewTrailing, card));
    body->addWidget(card);
    body->addWidget(new InfoLine(state_.storage().rawRecordsSince ? QStringLiteral("원문 기록은 ") + QString::fromStdString(*state_.storage().rawRecordsSince) +
                                                              QStringLiteral("부터 남아 있어요. 그 전은 요약과 사용 시간만 있어요.")
                                                        : QStringLiteral("아직 지운 원문이 없어요."),
                                 cleanupBody_));
    if (!state_.storage().pruneConsented)
        body->addWidget(new NoteBox(QStringLiteral("처음 정리할 때 지울 것을 보여 드리고 동의를 받아요. 동의 전에는 요약만 만들어요."),
                                    cleanupBody_));
    if (state_.storage().consolidationReport && !state_.storage().consolidationReport->notes.empty()) {
        QStringList notes;
        for (const auto& n : state_.storage().consolidationReport->notes) notes << QString::fromStdString(n);
        auto* line = text(notes.join('\n'), "SUIT-Regular", 11, Brand::gray, cleanupBody_);
        line->setWordWrap(true);
        line->setContentsMargins(0, 12, 0, 0);
        body->addWidget(line);
    }
    body->addWidget(new SectionLabel(QStringLiteral("보존한 기록"), 26, 4, 8, std::nullopt, cleanupBody_));
    if (state_.storage().retentionPins.empty()) {
        auto* none = text(QStringLiteral("업무 화면의 '원문 보존'이나 활동 로그의 '이 날 원문 보존'으로 지우지 않을 기록을 고를 수 있어요."),
                          "SUIT-Regular", 11, Brand::gray, cleanupBody_);
        none->setWordWrap(true);
        none->setContentsMargins(4, 6, 4, 6);
        body->addWidget(none);
    } else {
        auto* pins = new SettingCard(cleanupBody_);
        for (const auto& [pin, title] : shownCleanup_->pins) {
            auto* remove = new BrandButton(QStringLiteral("보존 해제"), BrandButton::Kind::secondary, pins);
            remove->setAccessibleName(title + QStringLiteral(" 보존 해제"));
            connect(remove, &QAbstractButton::clicked, this, [this, kind = pin.kind, key = pin.key] {
                state_.storage().setPin(kind, key, false);
            });
            pins->addRow(new SettingRow(title, std::nullopt, {}, 10, 10, remove, pins));
        }
        body->addWidget(pins);
    }
}

void StorageSettingsView::applySheet() {
    const auto& preview = state_.storage().cleanupPreview;
    if (!preview) {
        sheetFor_.reset();
        if (sheet_) {
            auto* old = sheet_;
            sheet_ = nullptr;
            old->close();
            old->deleteLater();
        }
        return;
    }
    if (sheet_ && sheetFor_ == preview->id) return;
    if (sheet_) {
        sheet_->close();
        sheet_->deleteLater();
    }
    sheetFor_ = preview->id;
    sheet_ = CleanupPreviewSheet::present(state_.storage(), *preview, this);
}

}  // namespace tessaloom
