#include "TessaloomApp/Views/Chat/SidebarList.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/HoverHighlight.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/ShownName.hpp"
#include "TessaloomApp/Views/Kit/ThinScrollLight.hpp"

#include <QContextMenuEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

#include <unordered_map>

namespace tessaloom {
namespace {

constexpr int kHeaderHeight = 28, kProjectHeight = 32, kConversationHeight = 32, kConversationInner = 30;
constexpr int kNoteHeight = 6 + 14 + 6;
constexpr int kIndent = 22;

// Faces, metrics and tinted symbols, made once: a scroll paints dozens of
// lines a frame.
struct Faces {
    QFont header = BrandFonts::face("SUIT-Regular", 12), title = BrandFonts::face("SUIT-Regular", 13);
    QFont selectTitle = BrandFonts::face("SUIT-Regular", 12), note = BrandFonts::face("SUIT-Regular", 11);
    QFontMetricsF headerMetrics{header}, titleMetrics{title}, selectMetrics{selectTitle}, noteMetrics{note};
};
const Faces& faces() {
    static const Faces f;
    return f;
}

const QPixmap& symbol(const QString& name, qreal size, const QColor& color, qreal dpr) {
    static QHash<QString, QPixmap> cache;  // GUI thread only
    const QString key = name + QLatin1Char('|') + QString::number(size) + QLatin1Char('|') +
                        color.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(dpr);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, SystemSymbol::pixmap(name, size, color, SystemSymbol::Weight::regular, dpr));
    return *it;
}

void drawSymbol(QPainter* p, const QString& name, qreal size, const QColor& color, const QPointF& centre) {
    const QPixmap& pm = symbol(name, size, color, p->device()->devicePixelRatioF());
    const qreal side = SystemSymbol::side(size);
    p->drawPixmap(QPointF(centre.x() - side / 2, centre.y() - side / 2), pm);
}

}  // namespace

// MARK: rows

std::vector<SidebarRow> SidebarRows::build(const SidebarContent& content, const SidebarViewState& state) {
    std::vector<SidebarRow> rows;
    rows.reserve(content.conversations.size() + content.pinned.size() + content.recent.size() +
                 content.projects.size() + 4);
    const auto conversation = [&](const ChatConversation& c, const char* section, int indent) {
        SidebarRow r;
        r.kind = SidebarRow::Kind::conversation;
        r.title = shownName(c.title);
        r.id = c.id;
        r.section = section;
        r.indent = indent;
        r.current = content.currentID && *content.currentID == c.id;
        r.busy = (content.busyID && *content.busyID == c.id) || content.deletingIDs.contains(c.id);
        r.pinned = c.pinnedAt.has_value();
        r.selecting = state.selecting;
        r.checked = state.selecting && state.selected.contains(c.id);
        rows.push_back(std::move(r));
    };
    const auto header = [&](const QString& title, const char* key, bool open) {
        SidebarRow r;
        r.kind = SidebarRow::Kind::header;
        r.title = title;
        r.id = key;
        r.section = key;
        r.open = open;
        rows.push_back(std::move(r));
    };

    if (!content.pinned.empty()) {
        header(QStringLiteral("고정됨"), SidebarRows::pinnedKey, state.pinnedOpen);
        if (state.pinnedOpen)
            for (const auto& c : content.pinned) conversation(c, SidebarRows::pinnedKey, 0);
    }

    header(QStringLiteral("프로젝트"), SidebarRows::projectsKey, state.projectsOpen);
    if (state.projectsOpen) {
        if (content.projects.empty()) {
            SidebarRow note;
            note.kind = SidebarRow::Kind::note;
            note.title = content.projectsLoading ? QStringLiteral("프로젝트를 불러오는 중…")
                                                 : QStringLiteral("아직 프로젝트가 없어요");
            note.section = SidebarRows::projectsKey;
            rows.push_back(std::move(note));
        }
        // One pass over the conversations, not one per project.
        std::unordered_map<std::string, std::vector<const ChatConversation*>> byProject;
        for (const auto& c : content.conversations)
            if (c.projectID) byProject[*c.projectID].push_back(&c);
        for (const auto& project : content.projects) {
            SidebarRow r;
            r.kind = SidebarRow::Kind::project;
            r.title = shownName(project.title);
            r.id = project.id;
            r.section = SidebarRows::projectsKey;
            r.open = !state.collapsedProjects.contains(project.id);
            const bool open = r.open;
            rows.push_back(std::move(r));
            if (!open) continue;
            if (auto it = byProject.find(project.id); it != byProject.end())
                for (const ChatConversation* c : it->second) conversation(*c, SidebarRows::projectsKey, kIndent);
        }
    }

    header(QStringLiteral("최근 항목"), SidebarRows::recentKey, state.recentOpen);
    if (state.recentOpen && content.conversationsLoading && content.conversations.empty()) {
        SidebarRow note;
        note.kind = SidebarRow::Kind::note;
        note.title = QStringLiteral("채팅을 불러오는 중…");
        note.section = SidebarRows::recentKey;
        rows.push_back(std::move(note));
    }
    if (state.recentOpen)
        for (const auto& c : state.selecting ? content.conversations : content.recent)
            conversation(c, SidebarRows::recentKey, 0);
    return rows;
}

// MARK: model

void SidebarListModel::setRows(std::vector<SidebarRow> rows) {
    if (rows == rows_) return;
    if (rows.size() == rows_.size()) {
        // Same shape (a pin mark, a check, the busy row): repaint in place so
        // the scroll position and the hovered line stay.
        bool sameLines = true;
        for (std::size_t i = 0; i < rows.size() && sameLines; ++i)
            sameLines =
                rows[i].kind == rows_[i].kind && rows[i].id == rows_[i].id && rows[i].selecting == rows_[i].selecting;
        if (sameLines) {
            rows_ = std::move(rows);
            emit dataChanged(index(0), index(rowCount() - 1));
            return;
        }
    }
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int SidebarListModel::rowOf(SidebarRow::Kind kind, const std::string& id, const std::string& section) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].kind == kind && rows_[i].id == id && (section.empty() || rows_[i].section == section))
            return static_cast<int>(i);
    return -1;
}

int SidebarListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

Qt::ItemFlags SidebarListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const SidebarRow& r = row(index.row());
    if (r.kind == SidebarRow::Kind::note) return Qt::ItemIsEnabled;
    if (r.kind == SidebarRow::Kind::conversation && r.selecting && r.busy) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant SidebarListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const SidebarRow& r = row(index.row());
    switch (role) {
    case Qt::DisplayRole: return r.title;
    case Qt::AccessibleTextRole:
        switch (r.kind) {
        case SidebarRow::Kind::header: return r.title + (r.open ? QStringLiteral(" 접기") : QStringLiteral(" 펼치기"));
        case SidebarRow::Kind::project: return r.title + (r.open ? QStringLiteral(" 접기") : QStringLiteral(" 펼치기"));
        case SidebarRow::Kind::conversation:
            if (r.selecting) return (r.checked ? QStringLiteral("선택 해제: ") : QStringLiteral("선택: ")) + r.title;
            return r.title;
        case SidebarRow::Kind::note: return r.title;
        }
        return r.title;
    default: return {};
    }
}

// MARK: painter

QSize SidebarRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const SidebarListModel*>(index.model());
    switch (model->row(index.row()).kind) {
    case SidebarRow::Kind::header: return {option.rect.width(), kHeaderHeight};
    case SidebarRow::Kind::project: return {option.rect.width(), kProjectHeight};
    case SidebarRow::Kind::conversation: return {option.rect.width(), kConversationHeight};
    case SidebarRow::Kind::note: return {option.rect.width(), kNoteHeight};
    }
    return {};
}

void SidebarRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const SidebarListModel*>(index.model());
    const SidebarRow& r = model->row(index.row());
    const Faces& f = faces();
    const QRect rect = option.rect;
    const bool hovered = index.row() == hoverRow;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);

    switch (r.kind) {
    case SidebarRow::Kind::header: {
        p->setFont(f.header);
        p->setPen(Brand::gray);
        const qreal textWidth = f.headerMetrics.horizontalAdvance(r.title);
        p->drawText(QRectF(rect.left() + 10, rect.top(), textWidth + 1, rect.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, r.title);
        // The triangle points down while open and right while closed; an
        // open section shows it only under the pointer.
        if (!r.open || hoverSection == r.id) {
            const qreal side = SystemSymbol::side(5);
            const QPointF centre(rect.left() + 10 + textWidth + 6 + side / 2, rect.center().y() + 0.5);
            p->translate(centre);
            p->rotate(r.open ? 180 : 90);
            drawSymbol(p, QStringLiteral("triangle.fill"), 5, Brand::gray, {0, 0});
        }
        break;
    }
    case SidebarRow::Kind::project: {
        if (hovered) paintHoverShade(*p, rect, 5, 1);
        drawSymbol(p, r.open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), 9, Brand::tabText,
                   QPointF(rect.left() + kChevron / 2.0, rect.center().y() + 0.5));
        const int folderX = rect.left() + kChevron;
        drawSymbol(p, QStringLiteral("folder"), 13, Brand::tabText,
                   QPointF(folderX + SystemSymbol::side(13) / 2.0, rect.center().y() + 0.5));
        const int textX = folderX + SystemSymbol::side(13) + 6;
        p->setFont(f.title);
        p->setPen(Brand::tabText);
        p->drawText(QRect(textX, rect.top(), rect.right() - 6 - textX, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    f.titleMetrics.elidedText(r.title, Qt::ElideRight, rect.right() - 6 - textX));
        break;
    }
    case SidebarRow::Kind::note: {
        p->setFont(f.note);
        p->setPen(Brand::gray);
        p->drawText(rect.adjusted(10, 6, -10, -6), Qt::AlignLeft | Qt::AlignVCenter, r.title);
        break;
    }
    case SidebarRow::Kind::conversation: {
        if (r.selecting) {
            if (r.busy)
                p->setOpacity(0.4);
            else if (hovered)
                paintHoverShade(*p, rect, 5, 1);
            const qreal side = SystemSymbol::side(12);
            const int left = rect.left() + r.indent + 10;
            drawSymbol(p, r.checked ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), 12,
                       r.checked ? Brand::accent : Brand::gray, QPointF(left + side / 2, rect.center().y() + 0.5));
            const int textX = left + int(side) + 8;
            p->setFont(f.selectTitle);
            p->setPen(Brand::tabText);
            p->drawText(QRect(textX, rect.top(), rect.right() - 10 - textX, rect.height()),
                        Qt::AlignLeft | Qt::AlignVCenter,
                        f.selectMetrics.elidedText(r.title, Qt::ElideRight, rect.right() - 10 - textX));
            break;
        }
        const QRect row(rect.left() + r.indent, rect.top() + 1, rect.width() - r.indent, kConversationInner);
        const bool menuOpen = index.row() == menuRow;
        if (hovered || menuOpen || r.current) {
            p->setPen(Qt::NoPen);
            p->setBrush(QColor(255, 255, 255, hovered || menuOpen ? 153 : 102));
            p->drawRoundedRect(QRectF(row), 5, 5);
        }
        const QRect box(row.right() + 1 - kMenuBox, row.top(), kMenuBox, row.height());
        if (r.busy) {
            // A small spinning arc in place of the menu button.
            p->setPen(QPen(Brand::gray, 1.6, Qt::SolidLine, Qt::RoundCap));
            p->setBrush(Qt::NoBrush);
            const QRectF ring(box.center().x() - 5, box.center().y() - 5, 10, 10);
            p->drawArc(ring, -spinnerAngle * 16, 270 * 16);
        } else if (hovered || menuOpen) {
            drawSymbol(p, QStringLiteral("ellipsis"), 12, Brand::tabText, QPointF(box.center()) + QPointF(0.5, 0.5));
        }
        const QRect text(row.left() + 10, row.top(), box.left() - row.left() - 10, row.height());
        p->setFont(f.title);
        p->setPen(r.current ? Brand::ink : Brand::tabText);
        p->setClipRect(text);
        const qreal width = f.titleMetrics.horizontalAdvance(r.title);
        if (hovered && width > text.width()) {
            p->drawText(QPointF(text.left() + titleOffset,
                                text.top() + (text.height() + f.titleMetrics.ascent() - f.titleMetrics.descent()) / 2),
                        r.title);
        } else {
            p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                        f.titleMetrics.elidedText(r.title, Qt::ElideRight, text.width()));
        }
        break;
    }
    }
    p->restore();
}

// MARK: list

SidebarListView::SidebarListView(QWidget* parent) : QListView(parent) {
    model_ = new SidebarListModel(this);
    delegate_ = new SidebarRowDelegate(this);
    setModel(model_);
    setItemDelegate(delegate_);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContentsMargins(0, 0, 0, 0);
    // The sidebar's fill shows through. No style sheet: it would draw the
    // list and its frames through the style sheet engine, several times
    // slower while scrolling.
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    viewport()->setAutoFillBackground(false);
    ThinScrollLight::attach(this);
    setAccessibleName(QStringLiteral("채팅 목록"));

    slideDelay_ = new QTimer(this);
    slideDelay_->setSingleShot(true);
    slideDelay_->setInterval(400);
    slide_ = new QVariantAnimation(this);
    connect(slideDelay_, &QTimer::timeout, this, &SidebarListView::startTitleSlide);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        delegate_->titleOffset = v.toReal();
        viewport()->update();
    });
    spinner_ = new QTimer(this);
    spinner_->setInterval(50);
    connect(spinner_, &QTimer::timeout, this, [this] {
        delegate_->spinnerAngle = (delegate_->spinnerAngle + 30) % 360;
        viewport()->update();
    });
    const auto watchBusy = [this] {
        const bool busy = std::ranges::any_of(model_->rows(), [](const SidebarRow& r) { return r.busy; });
        if (busy && !spinner_->isActive()) spinner_->start();
        if (!busy) spinner_->stop();
    };
    connect(model_, &QAbstractItemModel::modelReset, this, [this, watchBusy] {
        delegate_->hoverRow = delegate_->menuRow = -1;
        delegate_->hoverSection.clear();
        watchBusy();
    });
    connect(model_, &QAbstractItemModel::dataChanged, this, watchBusy);

    menuButton_ = new QToolButton(viewport());
    menuButton_->setAccessibleName(QStringLiteral("대화 메뉴"));
    menuButton_->setFocusPolicy(Qt::NoFocus);
    menuButton_->setCursor(Qt::ArrowCursor);
    menuButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    menuButton_->hide();
    connect(menuButton_, &QToolButton::clicked, this, [this] {
        const int row = menuButtonRow_;
        if (row < 0 || row >= model_->rowCount()) return;
        activate(row, visualRect(model_->index(row)).right());
    });
    connect(model_, &QAbstractItemModel::modelReset, this, &SidebarListView::placeMenuButton);
    connect(model_, &QAbstractItemModel::dataChanged, this, &SidebarListView::placeMenuButton);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &SidebarListView::placeMenuButton);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, &SidebarListView::placeMenuButton);
}

QAbstractButton* SidebarListView::menuButton() const { return menuButton_; }

void SidebarListView::placeMenuButton() {
    if (!menuButton_) return;
    const int row = delegate_->hoverRow >= 0 ? delegate_->hoverRow : currentIndex().row();
    const bool offered = row >= 0 && row < model_->rowCount() &&
                         model_->row(row).kind == SidebarRow::Kind::conversation && !model_->row(row).selecting;
    menuButtonRow_ = offered ? row : -1;
    if (!offered) {
        menuButton_->hide();
        return;
    }
    const QRect item = visualRect(model_->index(row));
    menuButton_->setGeometry(item.right() + 1 - SidebarRowDelegate::kMenuBox, item.top() + 1,
                             SidebarRowDelegate::kMenuBox, kConversationInner);
    menuButton_->setAccessibleDescription(model_->row(row).title);
    menuButton_->show();
}

QRect SidebarListView::menuButtonRect(int row) const {
    const QRect item = visualRect(model_->index(row));
    const QRect box(item.right() + 1 - SidebarRowDelegate::kMenuBox, item.top() + 1, SidebarRowDelegate::kMenuBox,
                    kConversationInner);
    return QRect(viewport()->mapToGlobal(box.topLeft()), box.size());
}

void SidebarListView::setMenuRow(int row) {
    delegate_->menuRow = row;
    viewport()->update();
}

void SidebarListView::setHover(int row) {
    if (row == delegate_->hoverRow) return;
    delegate_->hoverRow = row;
    delegate_->hoverSection = row >= 0 ? model_->row(row).section : std::string();
    delegate_->titleOffset = 0;
    slide_->stop();
    slideDelay_->stop();
    if (row >= 0 && model_->row(row).kind == SidebarRow::Kind::conversation && !model_->row(row).selecting)
        slideDelay_->start();
    placeMenuButton();
    viewport()->update();
}

void SidebarListView::startTitleSlide() {
    const int row = delegate_->hoverRow;
    if (row < 0) return;
    const SidebarRow& r = model_->row(row);
    const QRect item = visualRect(model_->index(row));
    const int room = item.width() - r.indent - 10 - SidebarRowDelegate::kMenuBox;
    const qreal overflow = faces().titleMetrics.horizontalAdvance(r.title) - room;
    if (overflow <= 0) return;
    // 30 points a second until the end of the title shows.
    slide_->setStartValue(0.0);
    slide_->setEndValue(-overflow);
    slide_->setDuration(int(overflow / 30.0 * 1000));
    slide_->start();
}

void SidebarListView::activate(int row, int x, Qt::MouseButton button) {
    if (row < 0 || row >= model_->rowCount()) return;
    const SidebarRow& r = model_->row(row);
    const QRect item = visualRect(model_->index(row));
    switch (r.kind) {
    case SidebarRow::Kind::header: emit headerToggled(r.id); break;
    case SidebarRow::Kind::project:
        if (x - item.left() < SidebarRowDelegate::kChevron)
            emit projectToggled(r.id);
        else
            emit projectOpened(r.id);
        break;
    case SidebarRow::Kind::note: break;
    case SidebarRow::Kind::conversation:
        if (r.selecting) {
            if (!r.busy) emit selectionToggled(r.id);
        } else if (button == Qt::RightButton) {
            emit contextRequested(row, viewport()->mapToGlobal(QPoint(x, item.center().y())));
        } else if (x > item.right() - SidebarRowDelegate::kMenuBox) {
            if (!r.busy) emit menuRequested(row);
        } else {
            emit conversationOpened(r.id);
        }
        break;
    }
}

void SidebarListView::mouseMoveEvent(QMouseEvent* event) {
    setHover(indexAt(event->position().toPoint()).row());
    QListView::mouseMoveEvent(event);
}

void SidebarListView::leaveEvent(QEvent* event) {
    setHover(-1);
    QListView::leaveEvent(event);
}

void SidebarListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    placeMenuButton();
}

void SidebarListView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) setCurrentIndex(index);
    event->accept();
}

void SidebarListView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) activate(indexAt(pos).row(), pos.x());
    event->accept();
}

void SidebarListView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void SidebarListView::contextMenuEvent(QContextMenuEvent* event) {
    const int row = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()).row() : currentIndex().row();
    if (row < 0) return;
    const SidebarRow& r = model_->row(row);
    if (r.kind != SidebarRow::Kind::conversation || r.selecting) return;
    const QPoint pos =
        event->reason() == QContextMenuEvent::Mouse ? event->pos() : visualRect(model_->index(row)).center();
    emit contextRequested(row, viewport()->mapToGlobal(pos));
}

void SidebarListView::keyPressEvent(QKeyEvent* event) {
    const int row = currentIndex().row();
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        row >= 0) {
        // The keyboard opens what a click on the line's main part opens;
        // a project's chevron answers to Left and Right.
        activate(row, SidebarRowDelegate::kChevron + 10);
        return;
    }
    if ((event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) && row >= 0 &&
        model_->row(row).kind == SidebarRow::Kind::project && model_->row(row).open == (event->key() == Qt::Key_Left)) {
        emit projectToggled(model_->row(row).id);
        return;
    }
    QListView::keyPressEvent(event);
}

}  // namespace tessaloom
