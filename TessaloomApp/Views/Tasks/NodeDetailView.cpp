#include "TessaloomApp/Views/Tasks/NodeDetailView.hpp"

#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/EraseState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/HoverHighlight.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomApp/Views/Kit/ShownName.hpp"
#include "TessaloomApp/Views/Kit/TaskText.hpp"
#include "TessaloomApp/Views/Kit/TasksKit.hpp"
#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Support/DateText.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tessaloom {
namespace {

QLabel* label(const QString& value, const char* face, qreal size, const QColor& color, QWidget* parent) {
    return TasksKit::text(value, face, size, color, parent);
}

QString when(double at) {
    return QString::fromStdString(DateText::format(at, "M월 d일 HH:mm", DateText::currentTimeZoneId(), "ko_KR"));
}

// A symbol beside a text, as one plain button over its whole rectangle.
ScreenParts::PlainRow* symbolButton(const QString& symbol, qreal symbolSize, SystemSymbol::Weight weight,
                                    const QString& text, const char* face, qreal size, const QColor& color, int gap,
                                    QWidget* parent) {
    auto* button = new ScreenParts::PlainRow(parent);
    button->setAccessibleName(text);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(gap);
    auto* mark = new QLabel(button);
    mark->setPixmap(SystemSymbol::pixmap(symbol, symbolSize, color, weight, parent->devicePixelRatioF()));
    row->addWidget(mark);
    row->addWidget(label(text, face, size, color, button));
    return button;
}

// A link row: title, then the meta text, with the hover shade behind.
class LinkRow : public ScreenParts::PlainRow {
public:
    LinkRow(const NodeDetail::Link& link, QWidget* parent) : PlainRow(parent), hover_(new HoverFade(this)) {
        const QString title = shownName(link.title);
        setAccessibleName(title);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 7, 8, 7);
        row->setSpacing(8);
        auto* name = label(title, "SUIT-Regular", 12.5, Brand::text, this);
        name->setMinimumWidth(1);
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        title_ = name;
        full_ = title;
        row->addWidget(name, 1);
        row->addSpacing(8);
        if (auto m = NodeDetailView::meta(link)) row->addWidget(label(*m, "SUIT-Regular", 11, Brand::gray, this));
        connect(hover_, &HoverFade::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintHoverShade(p, rect(), 6, hover_->value());
    }
    void resizeEvent(QResizeEvent* e) override {
        PlainRow::resizeEvent(e);
        title_->setText(title_->fontMetrics().elidedText(full_, Qt::ElideRight, title_->width()));
    }

private:
    HoverFade* hover_;
    QLabel* title_;
    QString full_;
};

QWidget* sectionTitle(const QString& title, std::optional<int> count, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(label(title, "SUIT-Bold", 13, Brand::ink, w), 0, Qt::AlignBaseline);
    if (count) row->addWidget(label(QString::number(*count), "SUIT-Medium", 11.5, Brand::gray, w), 0, Qt::AlignBaseline);
    row->addStretch();
    return w;
}

}  // namespace

QString NodeDetailView::text(const NodeDetail::Value& value) {
    return std::visit(
        [](const auto& v) -> QString {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, NodeDetail::Text>) return QString::fromStdString(v.value);
            if constexpr (std::is_same_v<V, NodeDetail::Duration>) return TaskText::duration(v.seconds);
            if constexpr (std::is_same_v<V, NodeDetail::Time>) return when(v.at);
            if constexpr (std::is_same_v<V, NodeDetail::Count>) return QString::number(v.value) + QStringLiteral("개");
        },
        value);
}

std::optional<QString> NodeDetailView::meta(const NodeDetail::Link& link) {
    if (link.seconds && *link.seconds >= 1 && link.label != NodeLabel::session) return TaskText::duration(*link.seconds);
    if (link.at) return when(*link.at);
    return std::nullopt;
}

NodeDetailView::NodeDetailView(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), stack_(new QStackedWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);
    missing_ = new QWidget(stack_);
    auto* column = new QVBoxLayout(missing_);
    column->setSpacing(8);
    column->addStretch();
    auto* title = label(QStringLiteral("이 노드를 찾지 못했어요"), "SUIT-Medium", 17, Brand::ink, missing_);
    auto* line = label(QStringLiteral("지웠거나 그래프를 다시 만들었을 수 있어요."), "SUIT-Regular", 12, Brand::gray, missing_);
    for (auto* l : {title, line}) {
        l->setAlignment(Qt::AlignCenter);
        column->addWidget(l);
    }
    column->addStretch();
    stack_->addWidget(missing_);
    seenGraphVersion_ = state_.graphVersion;
}

void NodeDetailView::setRef(const NodeRef& ref) {
    if (ref_ == ref) {
        apply();
        return;
    }
    ref_ = ref;
    reload();
}

void NodeDetailView::reload() {
    seenGraphVersion_ = state_.graphVersion;
    detail_ = ref_ ? state_.tasks().nodeDetail(*ref_) : std::nullopt;
    build();
}

void NodeDetailView::apply() {
    if (state_.graphVersion != seenGraphVersion_) {
        reload();
        return;
    }
    // The back button and the erase button follow the app state; the page is
    // rebuilt only when they change, so its scroll position stays.
    if (!state_.tasks().nodeTrail.empty() != builtBack_ || state_.eraser().erasing != builtErasing_) build();
}

void NodeDetailView::build() {
    builtBack_ = !state_.tasks().nodeTrail.empty();
    builtErasing_ = state_.eraser().erasing;
    if (page_) {
        stack_->removeWidget(page_);
        page_->hide();
        page_->deleteLater();
        page_ = nullptr;
    }
    if (!detail_) {
        stack_->setCurrentWidget(missing_);
        return;
    }
    const NodeDetail& d = *detail_;
    page_ = new QWidget(stack_);
    auto* column = new QVBoxLayout(page_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header
    auto* header = new QWidget(page_);
    auto* head = new QVBoxLayout(header);
    const bool back = !state_.tasks().nodeTrail.empty();
    head->setContentsMargins(33, back ? 16 : 30, 33, 0);
    head->setSpacing(0);
    if (back) {
        auto* button = symbolButton(QStringLiteral("chevron.left"), 10, SystemSymbol::Weight::semibold, QStringLiteral("뒤로"),
                                    "SUIT-Regular", 12, Brand::tabText, 4, header);
        connect(button, &QAbstractButton::clicked, this, [this] { state_.tasks().backNode(); });
        head->addWidget(button, 0, Qt::AlignLeft);
        head->addSpacing(12);
    }
    head->addWidget(new BrandBadge(QString::fromStdString(d.kindName), header), 0, Qt::AlignLeft);
    head->addSpacing(12);
    auto* title = label(shownName(d.title), "SUIT-SemiBold", 24, Brand::ink, header);
    QFont titleFont = title->font();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -1);
    title->setFont(titleFont);
    title->setWordWrap(true);
    title->setMaximumHeight(3 * title->fontMetrics().lineSpacing());
    title->setAccessibleName(title->text());
    head->addWidget(title);
    if (d.address && *d.address != d.title) {
        head->addSpacing(6);
        auto* address = label(QString::fromStdString(*d.address), "SUIT-Regular", 11.5, Brand::gray, header);
        address->setWordWrap(true);
        address->setMaximumHeight(2 * address->fontMetrics().lineSpacing());
        address->setTextInteractionFlags(Qt::TextSelectableByMouse);
        address->setAccessibleName(QStringLiteral("주소"));
        head->addWidget(address);
    }
    if (d.openable || d.resumable) {
        head->addSpacing(16);
        auto* actions = new QHBoxLayout;
        actions->setSpacing(8);
        if (d.openable) {
            const bool app = d.label == NodeLabel::app;
            auto* open = new BrandButton(app ? QStringLiteral("앱 열기") : QStringLiteral("열기"), BrandButton::Kind::primary, header);
            open->setIcon(QIcon(SystemSymbol::pixmap(QStringLiteral("arrow.up.right.square"), 12, Qt::white)));
            connect(open, &QAbstractButton::clicked, this, [this, app, key = d.key] {
                if (app)
                    state_.tasks().openApp(key);
                else
                    state_.tasks().openGraphItem(key);
            });
            actions->addWidget(open);
        }
        if (d.resumable) {
            auto* resume = new BrandButton(QStringLiteral("다시 열기"), BrandButton::Kind::primary, header);
            resume->setIcon(QIcon(SystemSymbol::pixmap(QStringLiteral("arrow.counterclockwise"), 12, Qt::white)));
            connect(resume, &QAbstractButton::clicked, this,
                    [this, label = d.label, key = d.key] { state_.tasks().prepareResume(label, key); });
            actions->addWidget(resume);
        }
        actions->addStretch();
        head->addLayout(actions);
    }
    head->addSpacing(16);
    column->addWidget(header);

    // Scroll body
    auto* scroll = new QScrollArea(page_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* inner = new QVBoxLayout(body);
    inner->setContentsMargins(33, 0, 33, 24);
    inner->setSpacing(0);
    if (!d.facts.empty()) {
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(18);
        grid->setVerticalSpacing(8);
        int r = 0;
        for (const auto& fact : d.facts) {
            grid->addWidget(label(QString::fromStdString(fact.name), "SUIT-Regular", 12, Brand::gray, body), r, 0);
            grid->addWidget(label(text(fact.value), "SUIT-Medium", 12.5, Brand::text, body), r, 1);
            ++r;
        }
        grid->setColumnStretch(2, 1);
        inner->addLayout(grid);
        inner->addSpacing(26);
    }
    if (!d.notes.empty()) {
        inner->addWidget(sectionTitle(QStringLiteral("한 일"), std::nullopt, body));
        inner->addSpacing(8);
        for (std::size_t i = 0; i < d.notes.size(); ++i) {
            if (i) inner->addSpacing(6);
            auto* note = label(QStringLiteral("· ") + QString::fromStdString(d.notes[i]), "SUIT-Regular", 12.5, Brand::text, body);
            note->setWordWrap(true);
            inner->addWidget(note);
        }
        inner->addSpacing(22);
    }
    for (const auto& section : d.sections) {
        inner->addWidget(sectionTitle(QString::fromStdString(section.title), section.total, body));
        inner->addSpacing(8);
        for (const auto& link : section.links) {
            auto* row = new LinkRow(link, body);
            row->setContentsMargins(0, 0, 0, 0);
            connect(row, &QAbstractButton::clicked, this,
                    [this, ref = NodeRef{link.label, link.key}] { state_.tasks().openNodeDetail(ref, true); });
            inner->addWidget(row);
        }
        const int listed = static_cast<int>(section.links.size());
        if (listed < section.total) {
            inner->addSpacing(6);
            inner->addWidget(label(QStringLiteral("외 %1개").arg(section.total - listed), "SUIT-Regular", 11, Brand::gray, body));
        }
        inner->addSpacing(22);
    }
    if (d.erasable) {
        inner->addSpacing(18);
        const QColor red(192, 87, 63);
        auto* erase = symbolButton(QStringLiteral("trash"), 11, SystemSymbol::Weight::regular, QStringLiteral("이 노드 지우기"),
                                   "SUIT-Regular", 12, red, 6, body);
        erase->setToolTip(QStringLiteral("이 노드와 이 노드에서만 이어진 노드, 이 노드가 찍힌 원시 기록을 지워요. 되돌릴 수 없어요"));
        erase->setEnabled(!state_.eraser().erasing);
        connect(erase, &QAbstractButton::clicked, this, [this] {
            if (ref_) state_.eraser().askErase(*ref_);
        });
        inner->addWidget(erase, 0, Qt::AlignLeft);
    }
    inner->addStretch();
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    stack_->addWidget(page_);
    stack_->setCurrentWidget(page_);
}

}  // namespace tessaloom
