#include "TessaloomApp/Views/ActivityLog/ActivityLogView.hpp"

#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/ActivityLogState.hpp"
#include "TessaloomApp/State/ConnectionState.hpp"
#include "TessaloomApp/State/RecordingState.hpp"
#include "TessaloomApp/Views/ActivityLog/BatchDetail.hpp"
#include "TessaloomApp/Views/ActivityLog/ObservationDetail.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomApp/Views/Kit/HoverHighlight.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomCollectors/Permissions.hpp"
#include "TessaloomCore/Models/RecordingReach.hpp"

#include <QAbstractButton>
#include <QDateTime>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace tessaloom {
namespace {

constexpr int kRowHeight = 30;
constexpr int kTimeWidth = 64;
constexpr int kAppWidth = 150;
constexpr int kTriggerWidth = 72;
constexpr int kCollapsed = 5;
constexpr std::int64_t kPendingKey = -1;

QColor withAlpha(QColor c, qreal a) {
    c.setAlphaF(a);
    return c;
}

QString grouped(std::int64_t n) { return QLocale().toString(static_cast<qlonglong>(n)); }

QString linkOf(const Observation& o) {
    if (o.url) return ActivityLogView::shownText(*o.url);
    if (o.docPath) return ActivityLogView::shownText(*o.docPath);
    return {};
}

QString batchSummary(const BatchRecord& b) {
    return QStringLiteral("기록 %1개, %2, 토큰 %3 + %4")
        .arg(b.rowCount)
        .arg(b.model ? ActivityLogView::shownText(*b.model) : QStringLiteral("-"))
        .arg(grouped(b.promptTokens), grouped(b.completionTokens));
}

std::optional<QString> batchErrorLine(const BatchRecord& b) {
    if (b.status == "ok" || !b.error) return std::nullopt;
    return ConnectionState::friendlyModelError(ActivityLogView::shownText(*b.error));
}

// Column rectangles of one row: time, app, title, link, trigger (absent
// columns are empty rectangles).
struct Columns {
    QRect time, app, title, link, trigger;
};

Columns columns(const QRect& r, bool showTitle, bool showLink) {
    Columns c;
    c.time = QRect(r.left(), r.top(), kTimeWidth, r.height());
    c.trigger = QRect(r.right() + 1 - kTriggerWidth, r.top(), kTriggerWidth, r.height());
    const int flexLeft = c.time.right() + 1;
    const int flexRight = c.trigger.left();
    if (!showTitle && !showLink) {
        c.app = QRect(flexLeft, r.top(), flexRight - flexLeft, r.height());
        return c;
    }
    c.app = QRect(flexLeft, r.top(), kAppWidth, r.height());
    const int rest = flexRight - c.app.right() - 1;
    const int n = (showTitle ? 1 : 0) + (showLink ? 1 : 0);
    int x = c.app.right() + 1;
    if (showTitle) {
        c.title = QRect(x, r.top(), rest / n, r.height());
        x += rest / n;
    }
    if (showLink) c.link = QRect(x, r.top(), flexRight - x, r.height());
    return c;
}

void paintCell(QPainter& p, const QRect& cell, const QString& text, const QFont& font, const QColor& color,
               Qt::TextElideMode elide, bool last) {
    if (cell.isEmpty()) return;
    const QRect inner = cell.adjusted(10, 0, -10, 0);
    p.setFont(font);
    p.setPen(color);
    const QString shown = QFontMetrics(font).elidedText(QString(text).replace('\n', ' '), elide, inner.width());
    p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    if (!last) p.fillRect(QRect(cell.right(), cell.top(), 1, cell.height()), Brand::line);
}

void paintBottomLine(QPainter& p, const QRect& r) { p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), Brand::line); }

// A pill's width for `text`; drawn at (x, centre y).
int paintPill(QPainter& p, int x, int centreY, const QString& text, const QColor& color) {
    const QFont font = BrandFonts::face("SUIT-SemiBold", 11);
    const QFontMetrics fm(font);
    const QRect box(x, centreY - (fm.height() + 4) / 2, fm.horizontalAdvance(text) + 16, fm.height() + 4);
    QPainterPath capsule;
    capsule.addRoundedRect(box, box.height() / 2.0, box.height() / 2.0);
    p.fillPath(capsule, withAlpha(color, 0.1));
    p.setFont(font);
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, text);
    return box.width();
}

int batchHeaderHeight(const BatchRecord& b, int width) {
    int h = 7 + 20 + 7;
    if (auto error = batchErrorLine(b)) {
        const QFontMetrics fm(BrandFonts::face("SUIT-Regular", 11));
        const QRect bounds = fm.boundingRect(QRect(0, 0, std::max(100, width - 20), 1000), Qt::TextWordWrap, *error);
        h += 4 + std::min(bounds.height(), fm.lineSpacing() * 2);
    }
    return std::max(h, 32);
}

class LogDelegate : public QStyledItemDelegate {
public:
    explicit LogDelegate(ActivityLogModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto& row = model_->row(index.row());
        switch (row.kind) {
        case ActivityLogRow::Kind::observation: return {option.rect.width(), kRowHeight};
        case ActivityLogRow::Kind::toggle:
        case ActivityLogRow::Kind::older: return {option.rect.width(), 28};
        case ActivityLogRow::Kind::pendingHeader: return {option.rect.width(), 34};
        case ActivityLogRow::Kind::batchHeader:
            return {option.rect.width(), batchHeaderHeight(*row.batch, option.rect.width())};
        }
        return {option.rect.width(), kRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QPainter& p = *painter;
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        const auto& row = model_->row(index.row());
        const QRect r = option.rect;
        const bool hover = option.state & QStyle::State_MouseOver;
        const bool group =
            row.kind == ActivityLogRow::Kind::pendingHeader || row.kind == ActivityLogRow::Kind::batchHeader;
        p.fillRect(r, group ? QColor(238, 244, 249) : Qt::white);  // sky at 0.16 over white
        if (hover && row.kind != ActivityLogRow::Kind::pendingHeader) paintHoverShade(p, r, 0, 1);
        switch (row.kind) {
        case ActivityLogRow::Kind::observation: paintObservation(p, r, *row.observation); break;
        case ActivityLogRow::Kind::toggle:
        case ActivityLogRow::Kind::older:
            p.setFont(BrandFonts::face("SUIT-Regular", 11));
            p.setPen(Brand::gray);
            p.drawText(r.adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
            break;
        case ActivityLogRow::Kind::pendingHeader: {
            const int w = paintPill(p, r.left() + 10, r.center().y(), QStringLiteral("대기"), Brand::gray);
            p.setFont(BrandFonts::face("SUIT-Medium", 12));
            p.setPen(Brand::ink);
            p.drawText(r.adjusted(10 + w + 10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("아직 보내지 않은 기록 %1개").arg(row.count));
            break;
        }
        case ActivityLogRow::Kind::batchHeader: paintBatch(p, r, *row.batch); break;
        }
        paintBottomLine(p, r);
        p.restore();
    }

private:
    void paintObservation(QPainter& p, const QRect& r, const Observation& o) const {
        const Columns c = columns(r, model_->showTitle, model_->showLink);
        paintCell(p, c.time, ActivityLogView::clock(o.ts), BrandFonts::face("Jost-Book", 12), Brand::gray,
                  Qt::ElideRight, false);
        paintCell(p, c.app, ActivityLogView::shownText(o.appName), BrandFonts::face("SUIT-Medium", 12), Brand::ink,
                  Qt::ElideRight, false);
        if (model_->showTitle)
            paintCell(p, c.title, o.windowTitle ? ActivityLogView::shownText(*o.windowTitle) : QString(),
                      BrandFonts::face("SUIT-Regular", 12), Brand::tabText, Qt::ElideRight, false);
        if (model_->showLink)
            paintCell(p, c.link, linkOf(o), BrandFonts::face("SUIT-Regular", 11), Brand::gray, Qt::ElideMiddle, false);
        paintCell(p, c.trigger, ActivityLogView::triggerName(QString::fromStdString(o.trigger)),
                  BrandFonts::face("SUIT-Regular", 11), Brand::gray, Qt::ElideRight, true);
    }

    void paintBatch(QPainter& p, const QRect& r, const BatchRecord& b) const {
        const bool ok = b.status == "ok";
        const int lineY = r.top() + 7 + 10;
        int x = r.left() + 10;
        x += paintPill(p, x, lineY, ok ? QStringLiteral("성공") : QStringLiteral("실패"),
                       ok ? ActivityLogView::okColor : ActivityLogView::failColor) + 10;
        const auto text = [&](const QString& s, const QFont& f, const QColor& c) {
            p.setFont(f);
            p.setPen(c);
            const int w = QFontMetrics(f).horizontalAdvance(s);
            p.drawText(QRect(x, lineY - 10, w + 1, 20), Qt::AlignLeft | Qt::AlignVCenter, s);
            x += w + 10;
        };
        text(QStringLiteral("정리 #") + QString::number(b.id.value_or(0)), BrandFonts::face("SUIT-SemiBold", 12),
             Brand::ink);
        text(ActivityLogView::clock(b.startedAt), BrandFonts::face("Jost-Book", 12), Brand::gray);
        // "자세히" and the chevron keep their place at the right end.
        const QFont more = BrandFonts::face("SUIT-Regular", 11);
        const int chevron = SystemSymbol::side(9);
        const int moreWidth = QFontMetrics(more).horizontalAdvance(QStringLiteral("자세히"));
        const int right = r.right() - 10;
        const int summaryRight = right - chevron - 10 - moreWidth - 12;
        const QFont summaryFont = BrandFonts::face("SUIT-Regular", 11);
        p.setFont(summaryFont);
        p.setPen(Brand::gray);
        p.drawText(QRect(x, lineY - 10, std::max(0, summaryRight - x), 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(summaryFont).elidedText(batchSummary(b), Qt::ElideRight, std::max(0, summaryRight - x)));
        p.setFont(more);
        p.setPen(Brand::tabText);
        p.drawText(QRect(right - chevron - 10 - moreWidth, lineY - 10, moreWidth + 1, 20),
                   Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("자세히"));
        const QPixmap icon = SystemSymbol::pixmap(QStringLiteral("chevron.right"), 9, Brand::gray,
                                                  SystemSymbol::Weight::regular, p.device()->devicePixelRatioF());
        p.drawPixmap(QPoint(right - chevron, lineY - chevron / 2), icon);
        if (auto error = batchErrorLine(b)) {
            const QFont f = BrandFonts::face("SUIT-Regular", 11);
            const QFontMetrics fm(f);
            p.setFont(f);
            p.setPen(ActivityLogView::failColor);
            const QRect box(r.left() + 10, lineY + 10 + 4, r.width() - 20, fm.lineSpacing() * 2);
            p.drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, *error);
        }
    }

    ActivityLogModel* model_;
};

// The column titles above the list, on the log's fill.
class ColumnHeader : public QWidget {
public:
    ColumnHeader(ActivityLogModel* model, QWidget* parent) : QWidget(parent), model_(model) {
        setFixedHeight(kRowHeight);
        setAccessibleName(QStringLiteral("열 제목"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ActivityLogView::logFill);
        const Columns c = columns(rect(), model_->showTitle, model_->showLink);
        const QFont f = BrandFonts::face("SUIT-SemiBold", 11);
        paintCell(p, c.time, QStringLiteral("시각"), f, Brand::gray, Qt::ElideRight, false);
        paintCell(p, c.app, QStringLiteral("앱"), f, Brand::gray, Qt::ElideRight, false);
        if (model_->showTitle) paintCell(p, c.title, QStringLiteral("창 제목"), f, Brand::gray, Qt::ElideRight, false);
        if (model_->showLink) paintCell(p, c.link, QStringLiteral("주소, 문서"), f, Brand::gray, Qt::ElideRight, false);
        paintCell(p, c.trigger, QStringLiteral("계기"), f, Brand::gray, Qt::ElideRight, true);
        paintBottomLine(p, rect());
    }

private:
    ActivityLogModel* model_;
};

// The loading and empty states: an icon (or a spinner), a title and a message.
QWidget* stateView(const std::optional<QString>& icon, const std::optional<QString>& title, const QString& message,
                   QWidget* parent) {
    auto* view = new QWidget(parent);
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 60);
    column->setSpacing(0);
    column->addStretch();
    if (icon) {
        auto* label = new QLabel(view);
        label->setPixmap(SystemSymbol::pixmap(*icon, 30, Brand::sub, SystemSymbol::Weight::regular,
                                              view->devicePixelRatioF()));
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
    } else {
        column->addWidget(ScreenParts::busy(view, QStringLiteral("불러오는 중"), 120), 0, Qt::AlignHCenter);
    }
    if (title) {
        column->addSpacing(16);
        auto* label = new QLabel(*title, view);
        label->setFont(BrandFonts::face("SUIT-Bold", 20));
        label->setStyleSheet(QStringLiteral("color: rgb(36,21,15);"));
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
    }
    column->addSpacing(title ? 8 : 14);
    auto* text = new QLabel(message, view);
    text->setFont(BrandFonts::face("SUIT-Regular", 14));
    text->setStyleSheet(QStringLiteral("color: rgb(115,109,104);"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    column->addStretch();
    return view;
}

// The permission notice: a plain button whose whole width takes the click.
class NoticeButton : public QAbstractButton {
public:
    explicit NoticeButton(QWidget* parent) : QAbstractButton(parent) { setCursor(Qt::PointingHandCursor); }
    QSize sizeHint() const override { return {400, layout() ? layout()->sizeHint().height() : 20}; }

protected:
    void paintEvent(QPaintEvent*) override {}
};

}  // namespace

int ActivityLogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ActivityLogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != Qt::ToolTipRole))
        return {};
    const auto& r = row(index.row());
    switch (r.kind) {
    case ActivityLogRow::Kind::pendingHeader: return QStringLiteral("대기 · 아직 보내지 않은 기록 %1개").arg(r.count);
    case ActivityLogRow::Kind::toggle:
        return r.open ? QStringLiteral("접기") : QStringLiteral("기록 %1개 더 보기").arg(r.count);
    case ActivityLogRow::Kind::older: return QStringLiteral("이전 정리 더 보기");
    case ActivityLogRow::Kind::observation: {
        if (role == Qt::ToolTipRole) return {};
        const Observation& o = *r.observation;
        QStringList parts{ActivityLogView::clock(o.ts), ActivityLogView::shownText(o.appName)};
        if (o.windowTitle && !o.windowTitle->empty()) parts << ActivityLogView::shownText(*o.windowTitle);
        if (const QString link = linkOf(o); !link.isEmpty()) parts << link;
        parts << ActivityLogView::triggerName(QString::fromStdString(o.trigger));
        return parts.join(QStringLiteral(" · "));
    }
    case ActivityLogRow::Kind::batchHeader: {
        if (role == Qt::ToolTipRole) return {};
        const BatchRecord& b = *r.batch;
        QString text = (b.status == "ok" ? QStringLiteral("성공") : QStringLiteral("실패")) + QStringLiteral(" · 정리 #") +
                       QString::number(b.id.value_or(0)) + QStringLiteral(" · ") + ActivityLogView::clock(b.startedAt) +
                       QStringLiteral(" · ") + batchSummary(b);
        if (auto error = batchErrorLine(b)) text += QStringLiteral(" · ") + *error;
        return text + QStringLiteral(" · 자세히");
    }
    }
    return {};
}

void ActivityLogModel::setRows(std::vector<ActivityLogRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

ActivityLogView::ActivityLogView(AppState& state, bool showReceived, QWidget* parent)
    : QWidget(parent), state_(state), receivedFirst_(showReceived) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAccessibleName(QStringLiteral("활동 로그"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(34, 0, 34, 0);
    column->setSpacing(0);
    stack_ = new QStackedWidget(this);
    column->addWidget(stack_, 1);

    stack_->addWidget(stateView(std::nullopt, std::nullopt, QStringLiteral("기록을 불러오는 중이에요"), stack_));
    stack_->addWidget(stateView(QStringLiteral("list.bullet"), QStringLiteral("아직 수집한 기록이 없어요"),
                                QStringLiteral("앱을 오가며 작업하면 수집한 기록과 AI가 정리한 결과가 시간 순서로 여기에 쌓여요."),
                                stack_));

    auto* table = new QWidget(stack_);
    auto* tableColumn = new QVBoxLayout(table);
    tableColumn->setContentsMargins(0, 0, 0, 0);
    tableColumn->setSpacing(0);

    auto* noticeButton = new NoticeButton(table);
    notice_ = noticeButton;
    auto* noticeRow = new QHBoxLayout(notice_);
    noticeRow->setContentsMargins(0, 14, 0, 0);
    noticeRow->setSpacing(6);
    auto* noticeIcon = new QLabel(notice_);
    noticeIcon->setPixmap(SystemSymbol::pixmap(QStringLiteral("exclamationmark.circle.fill"), 11, failColor,
                                               SystemSymbol::Weight::regular, devicePixelRatioF()));
    noticeRow->addWidget(noticeIcon);
    noticeText_ = new QLabel(notice_);
    noticeText_->setFont(BrandFonts::face("SUIT-Regular", 11));
    noticeText_->setTextFormat(Qt::PlainText);
    noticeText_->setStyleSheet(QStringLiteral("color: rgb(20,18,16);"));
    noticeRow->addWidget(noticeText_);
    auto* turnOn = new QLabel(QStringLiteral("권한 켜기"), notice_);
    QFont underlined = BrandFonts::face("SUIT-Regular", 11);
    underlined.setUnderline(true);
    turnOn->setFont(underlined);
    turnOn->setStyleSheet(QStringLiteral("color: rgb(36,21,15);"));
    noticeRow->addWidget(turnOn);
    noticeRow->addStretch();
    for (auto* child : {static_cast<QWidget*>(noticeIcon), static_cast<QWidget*>(noticeText_),
                        static_cast<QWidget*>(turnOn)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(noticeButton, &QAbstractButton::clicked, this, [this] {
        state_.selectedTab = MainTab::settings;
        state_.settingsSection = SettingsSection::general;
        emit state_.changed();
    });
    tableColumn->addWidget(notice_);
    tableColumn->addSpacing(16);

    auto* frame = new QWidget(table);
    frame->setObjectName(QStringLiteral("timeline"));
    frame->setStyleSheet(QStringLiteral("#timeline { border: 1px solid rgb(229,226,223); background: white; }"));
    auto* frameColumn = new QVBoxLayout(frame);
    frameColumn->setContentsMargins(1, 1, 1, 1);
    frameColumn->setSpacing(0);
    model_ = new ActivityLogModel(this);
    header_ = new ColumnHeader(model_, frame);
    frameColumn->addWidget(header_);
    list_ = new QListView(frame);
    list_->setAccessibleName(QStringLiteral("수집 기록과 정리 목록"));
    list_->setModel(model_);
    list_->setItemDelegate(new LogDelegate(model_, list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    list_->setUniformItemSizes(false);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setResizeMode(QListView::Adjust);
    list_->viewport()->setCursor(Qt::PointingHandCursor);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { activate(index.row()); });
    list_->installEventFilter(this);
    frameColumn->addWidget(list_, 1);
    tableColumn->addWidget(frame, 1);
    stack_->addWidget(table);

    auto* privacy = new QLabel(QStringLiteral("비공개 창의 URL과 비밀번호 입력칸은 기록하지 않아요."), this);
    privacy->setFont(BrandFonts::face("SUIT-Regular", 11));
    privacy->setStyleSheet(QStringLiteral("color: rgb(115,109,104);"));
    privacy->setAlignment(Qt::AlignHCenter);
    privacy->setContentsMargins(0, 10, 0, 10);
    column->addWidget(privacy);

    connect(&state_, &AppState::changed, this, [this] {
        if (!loaded_) return;
        applyNotice();
        if (state_.activityLog().recent != seenRecent_ || state_.activityLog().batches != seenBatches_) rebuildRows();
    });
}

ActivityLogView::~ActivityLogView() = default;

QString ActivityLogView::clock(double ts) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ts * 1000)).toString(QStringLiteral("HH:mm"));
}

QString ActivityLogView::triggerName(const QString& trigger) {
    if (trigger == QLatin1String("app_activate")) return QStringLiteral("앱 전환");
    if (trigger == QLatin1String("window_change")) return QStringLiteral("창 변경");
    if (trigger == QLatin1String("periodic")) return QStringLiteral("유지");
    if (trigger == QLatin1String("demo")) return QStringLiteral("데모");
    return trigger;
}

QString ActivityLogView::shownText(const std::string& bytes) {
    QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    text.replace(QChar(u'\0'), QChar(0xFFFD));
    return text;
}

std::vector<std::int64_t> ActivityLogView::batchIds() const {
    std::vector<std::int64_t> ids;
    for (const auto& b : seenBatches_)
        if (b.id) ids.push_back(*b.id);
    for (const auto& b : older_)
        if (b.id) ids.push_back(*b.id);
    return ids;
}

void ActivityLogView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    applyNotice();
    rebuildRows();
}

void ActivityLogView::applyNotice() {
    // Shown while accessibility is off and would add to what the rows hold.
    const auto missing = RecordingReach::accessibilityNotice(state_.recording().recordingFacts());
    notice_->setVisible(missing.has_value());
    if (!missing) return;
    noticeText_->setText(QString::fromStdString(Permissions::accessibilityName() + *missing));
    notice_->setAccessibleName(noticeText_->text() + QStringLiteral(" 권한 켜기"));
}

void ActivityLogView::rebuildRows() {
    seenRecent_ = state_.activityLog().recent;
    if (seenBatches_ != state_.activityLog().batches) {
        // New batches push the first page up: once older pages are loaded,
        // the batches that leave the first page go on top of them, so the
        // list stays without a gap.
        std::optional<std::int64_t> lowest;
        for (const auto& b : state_.activityLog().batches)
            if (b.id) lowest = std::min(*b.id, lowest.value_or(*b.id));
        if (!lowest) {
            older_.clear();
        } else if (!older_.empty()) {
            std::vector<BatchRecord> kept;
            for (const auto& list : {seenBatches_, older_})
                for (const auto& b : list)
                    if (b.id && *b.id < *lowest && (kept.empty() || *b.id < *kept.back().id)) kept.push_back(b);
            older_ = std::move(kept);
        }
        seenBatches_ = state_.activityLog().batches;
    }
    pending_.clear();
    grouped_.clear();
    bool title = false, link = false;
    for (const auto& o : seenRecent_) {
        if (!o.batchId) pending_.push_back(o);
        else grouped_[*o.batchId].push_back(o);
        title = title || (o.windowTitle && !o.windowTitle->empty());
        link = link || (o.url ? !o.url->empty() : (o.docPath && !o.docPath->empty()));
    }
    model_->showTitle = title;
    model_->showLink = link;
    loaded_ = true;
    layoutRows();
    fetchMissingObservations();
}

void ActivityLogView::layoutRows() {
    const bool empty = pending_.empty() && seenBatches_.empty();
    stack_->setCurrentIndex(!loaded_ ? 0 : empty ? 1 : 2);
    std::vector<ActivityLogRow> rows;
    const auto list = [&](const std::vector<Observation>& observations, std::int64_t key) {
        const bool open = expanded_.contains(key);
        const std::size_t shown = open ? observations.size() : std::min<std::size_t>(observations.size(), kCollapsed);
        for (std::size_t i = 0; i < shown; ++i)
            rows.push_back({ActivityLogRow::Kind::observation, key, &observations[i], nullptr, 0, false});
        if (observations.size() > kCollapsed)
            rows.push_back({ActivityLogRow::Kind::toggle, key, nullptr, nullptr,
                            static_cast<int>(observations.size()) - kCollapsed, open});
    };
    rows.push_back({ActivityLogRow::Kind::pendingHeader, kPendingKey, nullptr, nullptr,
                    static_cast<int>(pending_.size()), false});
    list(pending_, kPendingKey);
    const auto block = [&](const BatchRecord& b) {
        const std::int64_t key = b.id.value_or(0);
        rows.push_back({ActivityLogRow::Kind::batchHeader, key, nullptr, &b, 0, false});
        if (auto it = grouped_.find(key); it != grouped_.end()) list(it->second, key);
        else if (auto f = fetched_.find(key); f != fetched_.end()) list(f->second, key);
    };
    for (const auto& b : seenBatches_)
        if (b.id) block(b);
    for (const auto& b : older_)
        if (b.id) block(b);
    const bool more = !olderExhausted_ && !seenBatches_.empty() &&
                      static_cast<int>(seenBatches_.size()) >= ActivityLogState::kRecentBatches;
    if (more) rows.push_back({ActivityLogRow::Kind::older, 0, nullptr, nullptr, 0, olderLoading_});
    model_->setRows(std::move(rows));
    header_->update();
}

void ActivityLogView::fetchMissingObservations() {
    // Batches older than the newest observations would show without the
    // observations they took: those are read by batch, once each.
    std::vector<std::int64_t> ids;
    for (const std::int64_t id : batchIds())
        if (!grouped_.contains(id) && !requested_.contains(id)) ids.push_back(id);
    if (ids.empty()) return;
    requested_.insert(ids.begin(), ids.end());
    QPointer<ActivityLogView> self(this);
    state_.activityLog().batchObservations(ids, [self](std::vector<Observation> observations) {
        if (!self) return;
        for (auto& o : observations)
            if (o.batchId) self->fetched_[*o.batchId].push_back(std::move(o));
        self->layoutRows();
    });
}

void ActivityLogView::loadOlder() {
    if (olderLoading_ || olderExhausted_) return;
    const auto ids = batchIds();
    if (ids.empty()) return;
    olderLoading_ = true;
    QPointer<ActivityLogView> self(this);
    state_.activityLog().olderBatches(ids.back(), [self](std::vector<BatchRecord> page) {
        if (!self) return;
        self->olderLoading_ = false;
        if (static_cast<int>(page.size()) < ActivityLogState::kRecentBatches) self->olderExhausted_ = true;
        self->older_.insert(self->older_.end(), page.begin(), page.end());
        self->layoutRows();
        self->fetchMissingObservations();
    });
}

void ActivityLogView::activate(int i) {
    if (i < 0 || i >= model_->rowCount()) return;
    const ActivityLogRow row = model_->row(i);
    switch (row.kind) {
    case ActivityLogRow::Kind::observation:
        if (row.observation->id) openObservation(*row.observation->id);
        break;
    case ActivityLogRow::Kind::batchHeader: openBatch(row.batch->id.value_or(0)); break;
    case ActivityLogRow::Kind::toggle:
        if (row.open) expanded_.erase(row.key);
        else expanded_.insert(row.key);
        layoutRows();
        break;
    case ActivityLogRow::Kind::older: loadOlder(); break;
    case ActivityLogRow::Kind::pendingHeader: break;
    }
}

bool ActivityLogView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && list_->currentIndex().isValid()) {
            activate(list_->currentIndex().row());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ActivityLogView::openObservation(std::int64_t id) {
    const Observation* found = nullptr;
    for (const auto& o : seenRecent_)
        if (o.id == id) found = &o;
    if (!found)
        for (const auto& [batch, list] : fetched_)
            for (const auto& o : list)
                if (o.id == id) found = &o;
    if (!found) return;
    closeSheet();
    selectedObservation_ = id;
    auto* detail = new ObservationDetail(state_, *found, [this] { closeSheet(); });
    sheet_ = ObservationDetail::present(detail, this);
}

void ActivityLogView::openBatch(std::int64_t id) {
    const BatchRecord* found = nullptr;
    for (const auto& b : seenBatches_)
        if (b.id.value_or(0) == id) found = &b;
    for (const auto& b : older_)
        if (b.id.value_or(0) == id) found = &b;
    if (!found) return;
    closeSheet();
    selectedBatch_ = id;
    sheet_ = BatchDetail::present(state_.activityLog(), *found, receivedFirst_, [this] { closeSheet(); }, this);
}

void ActivityLogView::closeSheet() {
    selectedObservation_.reset();
    selectedBatch_.reset();
    if (!sheet_) return;
    QDialog* sheet = sheet_;
    sheet_ = nullptr;
    sheet->close();
    sheet->deleteLater();
}

}  // namespace tessaloom
