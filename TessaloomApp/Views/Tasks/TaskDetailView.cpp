#include "TessaloomApp/Views/Tasks/TaskDetailView.hpp"

#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/EraseState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/PageHeader.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/SettingsKit.hpp"
#include "TessaloomApp/Views/Kit/ShownName.hpp"
#include "TessaloomApp/Views/Tasks/SessionList.hpp"
#include "TessaloomApp/Views/Kit/TaskText.hpp"
#include "TessaloomApp/Views/Kit/TasksKit.hpp"
#include "TessaloomCore/Models/GraphVocabulary.hpp"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QUrl>

namespace tessaloom {
namespace {

using TasksKit::text;

struct Kind {
    const char* name;
    QColor color;
    std::vector<TaskMaterials::Item> TaskMaterials::*items;
    enum class Opens { resource, app, none } opens;
};

const std::array<Kind, 6>& kinds() {
    static const std::array<Kind, 6> table = {{
        {"참고자료", QColor(0, 146, 158), &TaskMaterials::references, Kind::Opens::resource},
        {"산출물", QColor(180, 143, 60), &TaskMaterials::outputs, Kind::Opens::resource},
        {"앱", QColor(145, 90, 149), &TaskMaterials::apps, Kind::Opens::app},
        {"주제", QColor(90, 158, 106), &TaskMaterials::topics, Kind::Opens::none},
        {"문제", QColor(171, 82, 66), &TaskMaterials::problems, Kind::Opens::none},
        {"나중에 할 일", QColor(104, 133, 195), &TaskMaterials::later, Kind::Opens::none},
    }};
    return table;
}

// A small filled circle.
class Dot : public QWidget {
public:
    Dot(QColor color, QWidget* parent) : QWidget(parent), color_(color) { setFixedSize(7, 7); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(rect());
    }

private:
    QColor color_;
};

// A tab of the detail: title and count, underlined while chosen.
class DetailTabButton : public QAbstractButton {
public:
    DetailTabButton(const QString& title, int count, bool on, QWidget* parent)
        : QAbstractButton(parent), count_(count), on_(on) {
        setText(title);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("%1 %2").arg(title).arg(count));
        setCheckable(false);
    }
    QSize sizeHint() const override {
        const QFontMetrics title(BrandFonts::face("SUIT-Regular", 14)), number(BrandFonts::face("Jost-Book", 12));
        return {title.horizontalAdvance(text()) + 6 + number.horizontalAdvance(QString::number(count_)),
                title.height() + 6 + 2};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFont titleFont = BrandFonts::face("SUIT-Regular", 14);
        const int line = QFontMetrics(titleFont).height();
        p.setFont(titleFont);
        p.setPen(on_ ? Brand::ink : Brand::gray);
        p.drawText(QRect(0, 0, width(), line), Qt::AlignLeft | Qt::AlignVCenter, text());
        p.setFont(BrandFonts::face("Jost-Book", 12));
        p.setPen(Brand::gray);
        p.drawText(QRect(QFontMetrics(titleFont).horizontalAdvance(text()) + 6, 0, width(), line),
                   Qt::AlignLeft | Qt::AlignVCenter, QString::number(count_));
        if (on_) p.fillRect(QRectF(0, height() - 1.5, width(), 1.5), Brand::ink);
    }

private:
    int count_;
    bool on_;
};

// Values in Jost-ExtraLight 48 with their units in SUIT-Regular 11, on one
// line; a line too wide for the cell shrinks down to half its size, then is
// cut.
class BigNumber : public QWidget {
public:
    explicit BigNumber(std::vector<std::pair<QString, QString>> parts) : parts_(std::move(parts)) {
        setFixedHeight(60);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        QStringList spoken;
        for (const auto& [value, unit] : parts_) spoken << value + QLatin1Char(' ') + unit;
        setAccessibleName(spoken.join(QLatin1Char(' ')));
    }
    QSize sizeHint() const override { return {naturalWidth(1), 60}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        const double natural = naturalWidth(1);
        const double scale = std::clamp(width() / std::max(natural, 1.0), 0.5, 1.0);
        p.setClipRect(rect());
        double x = 0;
        const double baseline = height() / 2.0 + QFontMetricsF(value(scale)).ascent() / 2.0 - 2;
        for (std::size_t i = 0; i < parts_.size(); ++i) {
            if (i > 0) x += QFontMetricsF(unit(scale)).horizontalAdvance(QStringLiteral("   "));
            p.setFont(value(scale));
            p.setPen(Brand::ink);
            p.drawText(QPointF(x, baseline), parts_[i].first);
            x += QFontMetricsF(value(scale)).horizontalAdvance(parts_[i].first);
            const QString u = QLatin1Char(' ') + parts_[i].second;
            p.setFont(unit(scale));
            p.setPen(Brand::gray);
            p.drawText(QPointF(x, baseline), u);
            x += QFontMetricsF(unit(scale)).horizontalAdvance(u);
        }
    }

private:
    static QFont value(double scale) { return BrandFonts::face("Jost-ExtraLight", 48 * scale); }
    static QFont unit(double scale) { return BrandFonts::face("SUIT-Regular", 11 * scale); }
    int naturalWidth(double scale) const {
        double w = 0;
        for (std::size_t i = 0; i < parts_.size(); ++i) {
            if (i > 0) w += QFontMetricsF(unit(scale)).horizontalAdvance(QStringLiteral("   "));
            w += QFontMetricsF(value(scale)).horizontalAdvance(parts_[i].first) +
                 QFontMetricsF(unit(scale)).horizontalAdvance(QLatin1Char(' ') + parts_[i].second);
        }
        return static_cast<int>(std::ceil(w));
    }
    std::vector<std::pair<QString, QString>> parts_;
};

QWidget* row(QWidget* parent, int spacing, std::initializer_list<QWidget*> items, bool stretch = true) {
    auto* w = new QWidget(parent);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget* i : items) l->addWidget(i, 0, Qt::AlignVCenter);
    if (stretch) l->addStretch();
    return w;
}

// The rich text of one line of a digest body.
QLabel* bodyLine(const QString& line, QWidget* parent, TaskState& tasks) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setText(TasksKit::inlineMarkdown(line));
    label->setWordWrap(true);
    label->setMinimumWidth(1);
    label->setFont(BrandFonts::face("SUIT-Regular", 12));
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Brand::text);
    label->setPalette(pal);
    // The markdown keeps only web and mail links; they open with the default
    // handler, never inside this window.
    QObject::connect(label, &QLabel::linkActivated, label, [&tasks](const QString& link) {
        tasks.openLink(QUrl(link).toString(QUrl::FullyEncoded).toStdString());
    });
    return label;
}

}  // namespace

int TaskDetailView::materialCount(const TaskMaterials& m) {
    int n = 0;
    for (const Kind& k : kinds()) n += static_cast<int>((m.*k.items).size());
    return n;
}

QString TaskDetailView::tabTitle(Tab tab) {
    switch (tab) {
    case Tab::sessions: return QStringLiteral("작업 세션");
    case Tab::digests: return QStringLiteral("요약");
    case Tab::materials: return QStringLiteral("자료");
    }
    return {};
}

QString TaskDetailView::tabCaption(Tab tab) {
    switch (tab) {
    case Tab::sessions: return QStringLiteral("최근 활동 순");
    case Tab::digests: return QStringLiteral("주간·월간, 최근 기간 순");
    case Tab::materials: return QStringLiteral("종류별, 처음 쓴 순");
    }
    return {};
}

std::vector<std::pair<QString, QString>> TaskDetailView::workedTime(double seconds) {
    const auto minutes = static_cast<long long>(std::trunc(std::isfinite(seconds) ? seconds / 60 : 0));
    if (minutes < 60) return {{QString::number(minutes), QStringLiteral("분")}};
    return {{QString::number(minutes / 60), QStringLiteral("시간")}, {QString::number(minutes % 60), QStringLiteral("분")}};
}

TaskDetailView::TaskDetailView(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    TasksKit::fill(this, Qt::white);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader();
    column->addWidget(header_);
    offTask_ = text({}, "SUIT-Regular", 11, Brand::gray, this);
    offTask_->setFixedHeight(44);
    offTask_->setContentsMargins(33, 0, 33, 0);
    column->addWidget(offTask_);

    body_ = new QScrollArea(this);
    body_->setFrameShape(QFrame::NoFrame);
    body_->setWidgetResizable(true);
    body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(body_);
    TasksKit::fill(inner, Qt::white);
    bodyColumn_ = new QVBoxLayout(inner);
    bodyColumn_->setContentsMargins(33, 0, 33, 24);
    bodyColumn_->setSpacing(0);
    content_stack_ = new QStackedWidget(inner);
    sessionsPage_ = new QWidget(content_stack_);
    auto* sessionsColumn = new QVBoxLayout(sessionsPage_);
    sessionsColumn->setContentsMargins(0, 0, 0, 0);
    sessions_ = new SessionListView(sessionsPage_);
    sessionsEmpty_ = TasksKit::emptyNote(QStringLiteral("square.3.stack.3d"), 26, QStringLiteral("아직 기록된 세션이 없어요"),
                                         QStringLiteral("이 업무의 활동이 기록되면 시간과 사용한 자료를 함께 보여 드려요."),
                                         sessionsPage_);
    sessionsColumn->addWidget(sessions_);
    sessionsColumn->addWidget(sessionsEmpty_);
    sessionsColumn->addStretch();
    connect(sessions_, &SessionListView::reopen, this,
            [this](std::int64_t id) { state_.tasks().prepareResumeSession(id); });
    content_stack_->addWidget(sessionsPage_);
    bodyColumn_->addWidget(content_stack_);
    bodyColumn_->addSpacing(40);
    bodyColumn_->addWidget(makeEraseButton(inner), 0, Qt::AlignLeft);
    bodyColumn_->addStretch();
    body_->setWidget(inner);
    column->addWidget(body_, 1);
}

QAbstractButton* TaskDetailView::makeEraseButton(QWidget* parent) {
    static const QColor red(192, 87, 63);
    auto* label = new QWidget;
    auto* row = new QHBoxLayout(label);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(TasksKit::symbol(QStringLiteral("trash"), 11, red, label), 0, Qt::AlignVCenter);
    QLabel* caption = text(QStringLiteral("이 업무 지우기"), "SUIT-Regular", 12, red, label);
    // Kept red whatever palette the button hands down to its content.
    caption->setStyleSheet(QStringLiteral("color: %1;").arg(red.name()));
    row->addWidget(caption, 0, Qt::AlignVCenter);
    erase_ = new PlainRowButton(label, 0, false, parent);
    erase_->setAccessibleName(QStringLiteral("이 업무 지우기"));
    erase_->setToolTip(QStringLiteral("이 업무와 그 기록(원시 기록·화면 카드·요약)을 지워요. 되돌릴 수 없어요"));
    // Only asks: the confirmation counts what would go, and nothing is
    // erased before the user confirms there.
    connect(erase_, &QAbstractButton::clicked, this,
            [this] { state_.eraser().askErase(NodeRef{std::string(NodeLabel::task), content_.task.key}); });
    erase_->setEnabled(!state_.eraser().erasing);
    connect(&state_, &AppState::changed, erase_, [this] { erase_->setEnabled(!state_.eraser().erasing); });
    return erase_;
}

void TaskDetailView::buildHeader() {
    header_ = new QWidget(this);
    header_->setMinimumHeight(155);
    heading_ = new QWidget(header_);
    auto* headingColumn = new QVBoxLayout(heading_);
    headingColumn->setContentsMargins(0, 0, 0, 0);
    headingColumn->setSpacing(0);
    badge_ = new BrandBadge(QString(), heading_);
    headingColumn->addWidget(badge_, 0, Qt::AlignLeft);
    title_ = text({}, "SUIT-SemiBold", 28, Brand::ink, heading_);
    QFont titleFont = title_->font();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -1.26);
    title_->setFont(titleFont);
    title_->setContentsMargins(0, 14, 0, 0);
    // Its text is fitted to the header's width, never the other way round.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    headingColumn->addWidget(title_);

    buttons_ = new QWidget(header_);
    auto* buttonRow = new QHBoxLayout(buttons_);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(8);
    ask_ = new SymbolButton(QStringLiteral("bubble.left"), 12, QString(), BrandButton::Kind::secondary, 0, 0, buttons_);
    ask_->setAccessibleName(QStringLiteral("이 업무로 묻기"));
    ask_->setToolTip(QStringLiteral("이 업무로 묻기: 채팅에서 이 업무 기록만 보고 답해요"));
    connect(ask_, &QAbstractButton::clicked, this, [this] { state_.askAbout(content_.task); });
    pin_ = new SymbolButton(QStringLiteral("pin"), 11, QStringLiteral("원문 보존"), BrandButton::Kind::secondary, 6, 0, buttons_);
    pin_->setToolTip(QStringLiteral("이 업무의 화면 텍스트와 활동 기록을 보관 기간이 지나도 지우지 않아요"));
    connect(pin_, &QAbstractButton::clicked, this, [this] { state_.tasks().toggleTaskPin(content_.task.key); });
    reopen_ = new SymbolButton(QStringLiteral("arrow.counterclockwise"), 12, QStringLiteral("다시 열기"),
                               BrandButton::Kind::primary, 7, 6, buttons_);
    reopen_->setAccessibleName(QStringLiteral("다시 열기"));
    connect(reopen_, &QAbstractButton::clicked, this, [this] { state_.tasks().prepareResumeTask(content_.task.id); });
    buttonRow->addWidget(ask_);
    buttonRow->addWidget(pin_);
    buttonRow->addWidget(reopen_);

    headerLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, header_);
    headerLayout_->setContentsMargins(33, 30, 33, 30);
    headerLayout_->addWidget(heading_, 1, Qt::AlignVCenter);
    headerLayout_->addSpacing(16);
    headerLayout_->addWidget(buttons_, 0, Qt::AlignVCenter);
    header_->installEventFilter(this);
}

bool TaskDetailView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == header_ && event->type() == QEvent::Resize) placeHeader();
    return QWidget::eventFilter(watched, event);
}

void TaskDetailView::placeHeader() {
    // The title stays on one line beside the buttons while it fits; else it
    // takes up to two lines and the buttons move below it.
    const int room = header_->width() - 66;
    const int natural = QFontMetrics(title_->font()).horizontalAdvance(title_->property("full").toString()) + 16 +
                        buttons_->sizeHint().width();
    const bool narrow = natural > room;
    const int titleWidth = narrow ? room : room - 16 - buttons_->sizeHint().width();
    const QFontMetrics fm(title_->font());
    QString shown = title_->property("full").toString();
    if (!narrow) {
        title_->setWordWrap(false);
        title_->setText(fm.elidedText(shown, Qt::ElideRight, std::max(titleWidth, 10)));
    } else {
        title_->setWordWrap(true);
        // At most two lines: cut what the second line cannot hold.
        const QRect two = fm.boundingRect(QRect(0, 0, std::max(titleWidth, 10), 10000), Qt::TextWordWrap, shown);
        if (two.height() > 2 * fm.lineSpacing()) {
            while (!shown.isEmpty() &&
                   fm.boundingRect(QRect(0, 0, std::max(titleWidth, 10), 10000), Qt::TextWordWrap, shown + "…").height() >
                       2 * fm.lineSpacing())
                shown.chop(1);
            shown += "…";
        }
        title_->setText(shown);
    }
    title_->setToolTip(title_->property("full").toString());
    if (narrow == narrow_ && headerLayout_->count() > 0) return;
    narrow_ = narrow;
    headerLayout_->setDirection(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    headerLayout_->setAlignment(buttons_, narrow ? Qt::AlignLeft : Qt::AlignVCenter);
}

void TaskDetailView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeHeader();
}

QWidget* TaskDetailView::stats(const TaskSummary& task) {
    auto* panel = new QWidget;
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 28, 0, 28);
    row->setSpacing(0);
    const auto big = [](const std::vector<std::pair<QString, QString>>& parts) { return new BigNumber(parts); };
    const auto cell = [&](const QString& caption, const QString& note, bool leading, QWidget* content) {
        auto* c = new QWidget(panel);
        // The three cells share the row's width, whatever their texts want.
        c->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* column = new QVBoxLayout(c);
        column->setContentsMargins(leading ? 0 : 29, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new Eyebrow(caption, c));
        content->setParent(c);
        column->addWidget(content);
        // A cell narrower than its note wraps it rather than cutting it.
        QLabel* noteLabel = text(note, "SUIT-Regular", 10, Brand::gray, c);
        noteLabel->setWordWrap(true);
        column->addWidget(noteLabel);
        c->setAccessibleName(caption);
        row->addWidget(c, 1);
    };
    cell(QStringLiteral("작업 시간"), QStringLiteral("누적 작업 시간"), true, big(workedTime(task.activeSeconds)));
    cell(QStringLiteral("세션"), QStringLiteral("이어진 작업 세션"), false,
         big({{QString::number(task.sessionCount), QStringLiteral("개")}}));
    auto* last = text(task.sessionCount != 0 ? TaskText::lastActive(task.lastActive) : QStringLiteral("활동 없음"),
                      "SUIT-Regular", 17, Brand::ink);
    last->setFixedHeight(60);
    last->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // In a narrow detail the time goes onto a second line rather than losing
    // its last digits.
    last->setWordWrap(true);
    cell(QStringLiteral("마지막 활동"), QStringLiteral("내 업무 기록"), false, last);
    return panel;
}

QWidget* TaskDetailView::tabBar(const Content& c) {
    auto* bar = new QWidget;
    auto* l = new QHBoxLayout(bar);
    l->setContentsMargins(0, 23, 0, 23);
    l->setSpacing(22);
    tabButtons_.clear();
    const std::pair<Tab, int> tabs[] = {{Tab::sessions, static_cast<int>(c.sessions.size())},
                                        {Tab::digests, static_cast<int>(c.digests.size())},
                                        {Tab::materials, materialCount(c.materials)}};
    for (const auto& [tab, count] : tabs) {
        auto* b = new DetailTabButton(tabTitle(tab), count, tab == c.tab, bar);
        connect(b, &QAbstractButton::clicked, this, [this, tab] { emit tabChosen(tab); });
        tabButtons_[tab] = b;
        l->addWidget(b, 0, Qt::AlignBottom);
    }
    l->addStretch();
    auto* caption = text(tabCaption(c.tab), "SUIT-Regular", 10, Brand::gray, bar);
    caption->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    caption->setMinimumWidth(caption->sizeHint().width() / 3);
    l->addWidget(caption, 1, Qt::AlignBottom);
    return bar;
}

QWidget* TaskDetailView::materialsList(const Content& c) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    if (c.materials.isEmpty()) {
        column->addWidget(TasksKit::emptyNote(QStringLiteral("tray"), 26, QStringLiteral("아직 모인 자료가 없어요"),
                                              QStringLiteral("세션에서 쓴 자료, 앱, 주제가 여기에 모여요."), page));
        return page;
    }
    for (const Kind& kind : kinds()) {
        const auto& items = c.materials.*kind.items;
        if (items.empty()) continue;
        const QString name = QString::fromUtf8(kind.name);
        const bool open = c.openKinds.contains(name);
        auto* section = new QWidget(page);
        auto* s = new QVBoxLayout(section);
        s->setContentsMargins(0, 0, 0, 0);
        s->setSpacing(0);
        auto* header = row(section, 7,
                           {new Dot(kind.color, section), text(name, "SUIT-SemiBold", 12, Brand::ink, section),
                            text(QString::number(items.size()), "Jost-Book", 12, Brand::gray, section)});
        header->setContentsMargins(0, 0, 0, 8);
        s->addWidget(header);
        const std::size_t shown = open ? items.size() : std::min<std::size_t>(items.size(), 6);
        for (std::size_t i = 0; i < shown; ++i) {
            const auto& item = items[i];
            auto* content = new QWidget;
            auto* r = new QHBoxLayout(content);
            r->setContentsMargins(14, 0, 14, 0);
            r->setSpacing(8);
            auto* label = new ElidedLabel(QString::fromStdString(item.name), Qt::ElideMiddle, content);
            label->setFont(BrandFonts::face("SUIT-Regular", 12));
            QPalette ink = label->palette();
            ink.setColor(QPalette::WindowText, Brand::text);
            label->setPalette(ink);
            r->addWidget(label, 1);
            if (kind.opens != Kind::Opens::none) {
                r->addSpacing(8);
                r->addWidget(TasksKit::symbol(QStringLiteral("arrow.up.right"), 9, Brand::gray, content));
            }
            content->setFixedHeight(30);
            if (kind.opens == Kind::Opens::none) {
                content->setParent(section);
                content->setAccessibleName(label->fullText());
                s->addWidget(content);
                continue;
            }
            auto* button = new PlainRowButton(content, 6, true, section);
            button->setFixedHeight(30);
            button->setAccessibleName(label->fullText());
            const std::string key = item.key;
            if (kind.opens == Kind::Opens::resource) {
                button->setToolTip(QString::fromStdString(key));
                connect(button, &QAbstractButton::clicked, this, [this, key] { state_.tasks().openGraphItem(key); });
            } else {
                connect(button, &QAbstractButton::clicked, this, [this, key] { state_.tasks().openApp(key); });
            }
            s->addWidget(button);
        }
        if (items.size() >= 7) {
            auto* more = new QPushButton(open ? QStringLiteral("접기")
                                              : QStringLiteral("외 %1개 더 보기").arg(items.size() - 6),
                                         section);
            more->setFlat(true);
            more->setCursor(Qt::PointingHandCursor);
            more->setFont(BrandFonts::face("SUIT-Regular", 11));
            more->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 6px 0 6px 14px; color: %1; text-align: left; }")
                                    .arg(Brand::gray.name()));
            connect(more, &QAbstractButton::clicked, this, [this, name] { emit kindToggled(name); });
            s->addWidget(more, 0, Qt::AlignLeft);
        }
        column->addWidget(section);
    }
    if (!c.materials.related.empty()) {
        auto* section = new QWidget(page);
        auto* s = new QVBoxLayout(section);
        s->setContentsMargins(0, 0, 0, 0);
        s->setSpacing(0);
        QColor dim = Brand::ink;
        dim.setAlphaF(0.55);
        auto* header = row(section, 7,
                           {new Dot(dim, section), text(QStringLiteral("같은 맥락 업무"), "SUIT-SemiBold", 12, Brand::ink, section),
                            text(QString::number(c.materials.related.size()), "Jost-Book", 12, Brand::gray, section)});
        header->setContentsMargins(0, 0, 0, 8);
        s->addWidget(header);
        for (const auto& related : c.materials.related) {
            QStringList shared;
            for (const auto& n : related.shared) shared << QString::fromStdString(n);
            auto* content = new QWidget;
            auto* r = new QHBoxLayout(content);
            r->setContentsMargins(14, 7, 14, 7);
            r->setSpacing(8);
            auto* lines = new QWidget(content);
            auto* lc = new QVBoxLayout(lines);
            lc->setContentsMargins(0, 0, 0, 0);
            lc->setSpacing(2);
            auto* title = text(shownName(related.title), "SUIT-Medium", 12, Brand::ink, lines);
            title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            lc->addWidget(title);
            auto* note = text(QStringLiteral("함께 쓴 항목 %1개, %2").arg(shared.size()).arg(shared.mid(0, 2).join(", ")),
                              "SUIT-Regular", 10, Brand::gray, lines);
            note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            lc->addWidget(note);
            r->addWidget(lines, 1);
            r->addSpacing(8);
            r->addWidget(TasksKit::symbol(QStringLiteral("chevron.right"), 9, Brand::gray, content));
            auto* button = new PlainRowButton(content, 6, true, section);
            button->setMinimumHeight(content->sizeHint().height());
            button->setToolTip(shared.join(QStringLiteral(", ")));
            button->setAccessibleName(shownName(related.title));
            const std::int64_t id = related.taskId;
            connect(button, &QAbstractButton::clicked, this, [this, id] { emit relatedChosen(id); });
            s->addWidget(button);
        }
        column->addWidget(section);
    }
    return page;
}

QWidget* TaskDetailView::digestList(const Content& c) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (c.digests.empty()) {
        column->addWidget(TasksKit::emptyNote(
            QStringLiteral("text.alignleft"), 24, QStringLiteral("아직 요약이 없어요"),
            QStringLiteral("한 주가 끝나고 이틀 뒤, 그 주의 활동을 요약해 둬요. 오래된 원문은 이 요약이 대신해요."), page));
        return page;
    }
    for (const Digest& d : c.digests) {
        auto* card = new QWidget(page);
        card->setObjectName(QStringLiteral("digestCard"));
        card->setAttribute(Qt::WA_StyledBackground);
        card->setStyleSheet(QStringLiteral("#digestCard { background: rgb(249,248,247); border-radius: 6px; }"));
        auto* l = new QVBoxLayout(card);
        l->setContentsMargins(16, 16, 16, 16);
        l->setSpacing(10);
        auto* header = new QWidget(card);
        auto* h = new QHBoxLayout(header);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(10);
        h->addWidget(text(TaskText::periodLabel(d), "SUIT-Medium", 12, Brand::tabText, header));
        if (d.status == Digest::Status::draft)
            h->addWidget(new GrayBadge(QStringLiteral("초안"), header));
        else if (d.status == Digest::Status::edited)
            h->addWidget(new BrandBadge(QStringLiteral("수정함"), header));
        h->addStretch();
        auto* edit = new QPushButton(QStringLiteral("고치기"), header);
        edit->setFlat(true);
        edit->setCursor(Qt::PointingHandCursor);
        edit->setFont(BrandFonts::face("SUIT-Regular", 11));
        edit->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }").arg(Brand::tabText.name()));
        edit->setAccessibleName(QStringLiteral("%1 고치기").arg(TaskText::periodLabel(d)));
        connect(edit, &QAbstractButton::clicked, this, [this, d] { emit editDigest(d); });
        h->addWidget(edit);
        l->addWidget(header);
        if (d.status == Digest::Status::draft && d.attempts >= 3) {
            auto* note = text(d.level == PeriodCalendar::Level::week
                                  ? QStringLiteral("AI 요약이 검증을 통과하지 못해 기록을 모아 만든 초안이에요. 그래서 이 주 원문은 "
                                                   "지우지 않아요. '고치기'에서 확인하고 저장하면 유예 기간 뒤 정리돼요.")
                                  : QStringLiteral("AI 요약이 검증을 통과하지 못해 기록을 모아 만든 초안이에요."),
                              "SUIT-Regular", 11, Brand::gray, card);
            note->setWordWrap(true);
            note->setMinimumWidth(1);
            l->addWidget(note);
        }
        auto* body = new QWidget(card);
        auto* b = new QVBoxLayout(body);
        b->setContentsMargins(0, 0, 0, 0);
        b->setSpacing(5);
        for (const QString& line : QString::fromStdString(d.body).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            b->addWidget(bodyLine(line, body, state_.tasks()));
        l->addWidget(body);
        column->addWidget(card);
    }
    return page;
}

void TaskDetailView::apply(const Content& c) {
    if (applied_ && c == content_) return;
    const bool sameTask = applied_ && c.task.id == content_.task.id;
    const Content before = std::move(content_);
    content_ = c;
    applied_ = true;

    badge_->setVisible(c.task.taskType.has_value());
    badge_->apply(c.task.taskType ? QString::fromStdString(*c.task.taskType) : QString());
    title_->setProperty("full", shownName(c.task.title));
    title_->setAccessibleName(shownName(c.task.title));
    static_cast<SymbolButton*>(pin_)->apply(c.pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin"),
                                            c.pinned ? QStringLiteral("원문 보존 중") : QStringLiteral("원문 보존"));
    pin_->setAccessibleName(pin_->text());
    placeHeader();
    offTask_->setVisible(!c.offTaskToday.empty());
    if (!c.offTaskToday.empty()) offTask_->setText(TaskText::offTaskLine(c.offTaskToday));

    // The statistics and the tab bar are small; they are built anew.
    delete statsPanel_;
    statsPanel_ = stats(c.task);
    bodyColumn_->insertWidget(0, statsPanel_);
    statsPanel_->show();
    delete tabs_;
    tabs_ = tabBar(c);
    bodyColumn_->insertWidget(1, tabs_);
    tabs_->show();

    if (!sameTask || before.sessions != c.sessions) sessions_->setSessions(c.sessions);
    sessions_->setVisible(!c.sessions.empty());
    sessionsEmpty_->setVisible(c.sessions.empty());
    if (c.tab == Tab::digests && digestsDrawn_ != std::pair(c.task.id, c.digests)) {
        delete digestsPage_;
        digestsPage_ = digestList(c);
        digestsDrawn_.emplace(c.task.id, c.digests);
        content_stack_->addWidget(digestsPage_);
        digestsPage_->show();
    }
    if (c.tab == Tab::materials && materialsDrawn_ != std::tuple(c.task.id, c.materials, c.openKinds)) {
        delete materialsPage_;
        materialsPage_ = materialsList(c);
        materialsDrawn_.emplace(c.task.id, c.materials, c.openKinds);
        content_stack_->addWidget(materialsPage_);
        materialsPage_->show();
    }
    content_stack_->setCurrentWidget(c.tab == Tab::sessions ? sessionsPage_
                                     : c.tab == Tab::digests ? digestsPage_
                                                             : materialsPage_);
    // The stack takes the height of the page on show only.
    for (int i = 0; i < content_stack_->count(); ++i)
        content_stack_->widget(i)->setSizePolicy(QSizePolicy::Preferred, content_stack_->widget(i) == content_stack_->currentWidget()
                                                                              ? QSizePolicy::Preferred
                                                                              : QSizePolicy::Ignored);
    content_stack_->adjustSize();
    if (!sameTask) body_->verticalScrollBar()->setValue(0);
}

QWidget* TaskDetailView::tabButton(Tab tab) const {
    const auto it = tabButtons_.find(tab);
    return it == tabButtons_.end() ? nullptr : it->second;
}

QWidget* TaskDetailView::pinButton() const { return pin_; }
QWidget* TaskDetailView::reopenButton() const { return reopen_; }
QWidget* TaskDetailView::tabContent() const { return content_stack_->currentWidget(); }

}  // namespace tessaloom
