#include "TessaloomApp/Views/Tasks/ResumeSheet.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/ShownName.hpp"
#include "TessaloomApp/Views/Kit/TasksKit.hpp"
#include "TessaloomCore/Platform/Paths.hpp"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tessaloom {
namespace {

QString symbolOf(ResumePlan::Kind kind) {
    switch (kind) {
    case ResumePlan::Kind::folder: return QStringLiteral("folder");
    case ResumePlan::Kind::file: return QStringLiteral("doc");
    case ResumePlan::Kind::url: return QStringLiteral("globe");
    case ResumePlan::Kind::app: return QStringLiteral("app");
    }
    return {};
}

// One item: a check box, the kind's symbol, the title and the second line;
// the whole row toggles the tick.
class ResumeRow : public QAbstractButton {
public:
    ResumeRow(ResumePlan::Item& item, QString detail, QWidget* parent)
        : QAbstractButton(parent), item_(item), detail_(std::move(detail)) {
        setCheckable(true);
        setChecked(item.selected);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(shownName(item.title));
        setAccessibleDescription(detail_);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(this, &QAbstractButton::toggled, this, [this](bool on) { item_.selected = on; });
    }
    QSize sizeHint() const override {
        const int h = QFontMetrics(BrandFonts::face("SUIT-Medium", 13)).height() + 4 +
                      QFontMetrics(BrandFonts::face("SUIT-Regular", 11)).height();
        return {400, h + 20};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool on = isChecked();
        const QRectF box(0.5, (height() - 14) / 2.0 + 0.5, 13, 13);
        p.setPen(QPen(on ? Brand::ink : Brand::line, 1));
        p.setBrush(on ? Brand::ink : QColor(Qt::white));
        p.drawRoundedRect(box, 3, 3);
        const qreal dpr = devicePixelRatioF();
        if (on) {
            const QPixmap check = SystemSymbol::pixmap(QStringLiteral("checkmark"), 8, Qt::white,
                                                       SystemSymbol::Weight::semibold, dpr);
            if (!check.isNull()) {
                const QSizeF s = check.deviceIndependentSize();
                p.drawPixmap(QPointF(box.center().x() - s.width() / 2, box.center().y() - s.height() / 2), check);
            }
        }
        const QPixmap kind = SystemSymbol::pixmap(symbolOf(item_.kind), 12, Brand::gray, SystemSymbol::Weight::regular, dpr);
        if (!kind.isNull()) {
            const QSizeF s = kind.deviceIndependentSize();
            p.drawPixmap(QPointF(14 + 14 + (16 - s.width()) / 2, (height() - s.height()) / 2), kind);
        }
        const int left = 14 + 14 + 16 + 14;
        const QFont titleFont = BrandFonts::face("SUIT-Medium", 13), detailFont = BrandFonts::face("SUIT-Regular", 11);
        const QFontMetrics tm(titleFont), dm(detailFont);
        const int top = 10;
        p.setFont(titleFont);
        p.setPen(Brand::ink);
        p.drawText(QRect(left, top, width() - left, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   tm.elidedText(shownName(item_.title), Qt::ElideRight, width() - left));
        p.setFont(detailFont);
        p.setPen(Brand::gray);
        p.drawText(QRect(left, top + tm.height() + 4, width() - left, dm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   dm.elidedText(detail_, Qt::ElideMiddle, width() - left));
    }

private:
    ResumePlan::Item& item_;
    QString detail_;
};

}  // namespace

QString ResumeSheet::detail(const ResumePlan::Item& item, const QString& home, const TaskState& tasks) {
    if (item.kind == ResumePlan::Kind::app) return QStringLiteral("앱 열기");
    QString path = QString::fromStdString(item.target);
    if (!home.isEmpty() && path.startsWith(home)) path = QStringLiteral("~") + path.mid(home.size());
    std::optional<std::string> name;
    if (item.appBundle) name = tasks.applicationName(*item.appBundle);
    if (!name) return path;
    QString shown = QString::fromStdString(*name);
    shown.remove(QStringLiteral(".app"));
    return shown + QStringLiteral(", ") + path;
}

ResumeSheet::ResumeSheet(TaskState& state, const ResumeRequest& request, QWidget* parent)
    : QDialog(parent), state_(state), request_(request) {
    setWindowTitle(QStringLiteral("다시 열기"));
    setAccessibleName(QStringLiteral("다시 열기"));
    setFixedWidth(600);
    TasksKit::fill(this, Qt::white);
    for (const auto& item : request_.plan.items)
        if (item.selected) initiallySelected_.insert(item.id());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(32, 26, 32, 20);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(10);
    titles->addWidget(TasksKit::text(QStringLiteral("다시 열기"), "SUIT-Bold", 22, Brand::ink, header));
    auto* planTitle = TasksKit::text(shownName(request_.plan.title), "SUIT-Regular", 12, Brand::gray, header);
    planTitle->setWordWrap(true);
    planTitle->setMaximumHeight(2 * QFontMetrics(planTitle->font()).lineSpacing());
    titles->addWidget(planTitle);
    h->addLayout(titles, 1);
    auto* close = new QPushButton(header);
    close->setFlat(true);
    close->setIcon(QIcon(SystemSymbol::pixmap(QStringLiteral("xmark"), 12, Brand::gray, SystemSymbol::Weight::regular, 2)));
    close->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
    close->setAccessibleName(QStringLiteral("닫기"));
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    h->addWidget(close, 0, Qt::AlignTop);
    column->addWidget(header);

    if (request_.plan.items.empty()) {
        auto* empty = new QWidget(this);
        empty->setMinimumHeight(195);
        auto* e = new QVBoxLayout(empty);
        e->setSpacing(14);
        e->addStretch();
        e->addWidget(TasksKit::symbol(QStringLiteral("square.3.stack.3d"), 26, Brand::sub, empty), 0, Qt::AlignHCenter);
        e->addWidget(TasksKit::text(QStringLiteral("다시 열 수 있는 파일이나 페이지가 남아 있지 않아요."), "SUIT-Regular", 13,
                                    Brand::gray, empty),
                     0, Qt::AlignHCenter);
        e->addStretch();
        column->addWidget(empty);
    } else {
        auto* scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* inner = new QWidget(scroll);
        TasksKit::fill(inner, Qt::white);
        auto* l = new QVBoxLayout(inner);
        l->setContentsMargins(32, 6, 32, 6);
        l->setSpacing(0);
        l->addWidget(group(QStringLiteral("마지막에 하던 것"), true, inner));
        const bool rest = std::ranges::any_of(request_.plan.items, [&](const ResumePlan::Item& i) {
            return !initiallySelected_.contains(i.id());
        });
        if (rest) l->addWidget(group(QStringLiteral("그때 함께 열었던 것"), false, inner));
        l->addStretch();
        scroll->setWidget(inner);
        l->activate();
        scroll->setMinimumHeight(std::clamp(inner->sizeHint().height(), 220, 375));
        scroll->setMaximumHeight(375);
        column->addWidget(scroll);
    }

    QHBoxLayout* f = TasksKit::sheetFooter(column, this);
    cancel_ = new BrandButton(QStringLiteral("취소"), BrandButton::Kind::secondary);
    connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
    open_ = new BrandButton(QString(), BrandButton::Kind::primary);
    connect(open_, &QAbstractButton::clicked, this, [this] {
        if (request_.plan.selectedItems().empty()) return;
        TaskState& state = state_;
        const ResumePlan plan = request_.plan;
        accept();
        state.runResume(plan);
    });
    f->addWidget(cancel_);
    f->addWidget(open_);
    connect(this, &QDialog::rejected, this, [this] { state_.dismissResume(); });
    refreshCount();
}

QWidget* ResumeSheet::group(const QString& title, bool selected, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    auto* heading = TasksKit::text(title, "SUIT-Medium", 12, Brand::gray, box);
    heading->setContentsMargins(0, 14, 0, 8);
    l->addWidget(heading);
    const QString home = QString::fromStdString(Paths::home().string());
    for (auto& item : request_.plan.items) {
        if (initiallySelected_.contains(item.id()) != selected) continue;
        auto* row = new ResumeRow(item, detail(item, home, state_), box);
        connect(row, &QAbstractButton::toggled, this, [this] { refreshCount(); });
        rows_.push_back(row);
        l->addWidget(row);
    }
    return box;
}

void ResumeSheet::refreshCount() {
    const auto n = request_.plan.selectedItems().size();
    open_->setText(QStringLiteral("열기 (%1개)").arg(n));
    open_->setAccessibleName(open_->text());
    open_->setEnabled(n > 0);
    TasksKit::dim(open_, n == 0);
    open_->updateGeometry();
}

void ResumeSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (open_->isEnabled()) open_->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace tessaloom
