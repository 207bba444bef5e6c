#include "TessaloomApp/Views/Chat/SearchPanel.hpp"

#include "TessaloomApp/Views/Kit/PlainLabel.hpp"
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/HoverScrollingText.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomCore/Recording/RecordingText.hpp"
#include "TessaloomCore/Support/DateText.hpp"
#include "TessaloomCore/Support/KoreanParticle.hpp"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace tessaloom {
namespace {

constexpr QColor kRowHover(0xF3, 0xEF, 0xEA);
constexpr QColor kPanelLine(0xE6, 0xE1, 0xDB);
constexpr QColor kCardLine(0xE9, 0xE7, 0xE5);
constexpr int kRecentRows = 8;
constexpr int kListHeight = 360;

void setTextColor(QLabel* l, const QColor& color) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
}

}  // namespace

// MARK: text

QString SearchText::trimmed(const QString& query) { return query.trimmed(); }

QString SearchText::noResult(const QString& q) {
    return QStringLiteral("‘") + q + QStringLiteral("’") +
           QString::fromStdString(KoreanParticle::after(q.toStdString(), KoreanParticle::Kind::with)) +
           QStringLiteral(" 맞는 대화가 없어요.");
}

std::vector<std::pair<qsizetype, qsizetype>> SearchText::matches(const QString& text, const QString& q) {
    std::vector<std::pair<qsizetype, qsizetype>> out;
    if (q.isEmpty()) return out;
    qsizetype from = 0;
    while (from <= text.size()) {
        const qsizetype at = text.indexOf(q, from, Qt::CaseInsensitive);
        if (at < 0) break;
        out.emplace_back(at, q.size());
        from = at + q.size();
    }
    return out;
}

// MARK: snippet

SearchSnippet::SearchSnippet(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    text_.replace(QLatin1Char('\n'), QLatin1Char(' '));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAccessibleName(text_);
    setFixedHeight(QFontMetrics(BrandFonts::face(QStringLiteral("SUIT-Medium"), 11)).height());
}

void SearchSnippet::setQuery(const QString& trimmedQuery) {
    if (trimmedQuery == query_) return;
    query_ = trimmedQuery;
    update();
}

QSize SearchSnippet::sizeHint() const { return {200, height()}; }
QSize SearchSnippet::minimumSizeHint() const { return {0, height()}; }

void SearchSnippet::paintEvent(QPaintEvent*) {
    static const QFont regular = BrandFonts::face(QStringLiteral("SUIT-Regular"), 11);
    static const QFont medium = BrandFonts::face(QStringLiteral("SUIT-Medium"), 11);
    static const QFontMetricsF rm(regular), mm(medium);
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const qreal baseline = (height() + mm.ascent() - mm.descent()) / 2;
    const qreal ellipsis = rm.horizontalAdvance(QStringLiteral("…"));
    qreal x = 0;
    const qreal room = width();
    bool cut = false;
    const auto run = [&](const QString& part, bool marked) {
        if (cut || part.isEmpty()) return;
        const QFontMetricsF& m = marked ? mm : rm;
        p.setFont(marked ? medium : regular);
        p.setPen(marked ? Brand::ink : Brand::gray);
        const qreal w = m.horizontalAdvance(part);
        if (x + w <= room) {
            p.drawText(QPointF(x, baseline), part);
            x += w;
            return;
        }
        // The rest does not fit: as much as fits, then the ellipsis.
        const QString shown = m.elidedText(part, Qt::ElideRight, room - x);
        p.drawText(QPointF(x, baseline), shown.isEmpty() && room - x >= ellipsis ? QStringLiteral("…") : shown);
        cut = true;
    };
    qsizetype at = 0;
    for (const auto& [start, length] : SearchText::matches(text_, query_)) {
        run(text_.mid(at, start - at), false);
        run(text_.mid(start, length), true);
        at = start + length;
    }
    run(text_.mid(at), false);
}

// MARK: row

SearchResultRow::SearchResultRow(const ChatSearchHit& hit, QWidget* parent) : QAbstractButton(parent), hit_(hit) {
    const QString title = QString::fromStdString(hit.title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setMinimumHeight(36);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(10);
    auto* bubble = new QLabel(this);
    bubble->setFixedSize(16, 18);
    bubble->setAlignment(Qt::AlignCenter);
    bubble->setPixmap(SystemSymbol::pixmap(QStringLiteral("bubble.left"), 14, Brand::tabText,
                                           SystemSymbol::Weight::regular, devicePixelRatioF()));
    bubble->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(bubble, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    auto* titleText = new HoverScrollingText(title, this);
    titleText->setFont(BrandFonts::face(QStringLiteral("SUIT-Regular"), 12));
    QPalette ink = titleText->palette();
    ink.setColor(QPalette::WindowText, Brand::ink);
    titleText->setPalette(ink);
    titleLine->addWidget(titleText, 1);
    auto* date = PlainLabel::make(
        QString::fromStdString(RecordingText::date(hit.updatedAt, "M월 d일", DateText::currentTimeZoneId())),
        QStringLiteral("SUIT-Regular"), 11, Brand::gray, this);
    date->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleLine->addWidget(date);
    column->addLayout(titleLine);
    if (!hit.snippet.empty()) {
        snippet_ = new SearchSnippet(QString::fromStdString(hit.snippet), this);
        snippet_->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(snippet_);
    }
    row->addLayout(column, 1);
}

QSize SearchResultRow::sizeHint() const { return layout()->sizeHint().expandedTo({0, 36}); }

void SearchResultRow::setSelectedLook(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

void SearchResultRow::setQuery(const QString& trimmedQuery) {
    if (snippet_) snippet_->setQuery(trimmedQuery);
}

void SearchResultRow::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    emit hovered();
}

void SearchResultRow::paintEvent(QPaintEvent*) {
    if (!selected_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kRowHover);
    p.drawRoundedRect(QRectF(rect()), 8, 8);
}

// MARK: panel

ChatSearchPanel::ChatSearchPanel(ChatState& chat, QWidget* parent) : QFrame(parent), chat_(chat) {
    setObjectName(QStringLiteral("chatSearchPanel"));
    setFixedWidth(kWidth);
    setAccessibleName(QStringLiteral("대화 검색"));
    setStyleSheet(QStringLiteral("#chatSearchPanel { background: white; border: 1px solid %1; border-radius: 14px; }")
                      .arg(kPanelLine.name()));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 41));
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 6);
    setGraphicsEffect(shadow);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    auto* fieldRow = new QWidget(this);
    fieldRow->setFixedHeight(48);
    auto* fieldLayout = new QHBoxLayout(fieldRow);
    fieldLayout->setContentsMargins(20, 0, 20, 0);
    fieldLayout->setSpacing(10);
    auto* glass = new QLabel(fieldRow);
    glass->setPixmap(SystemSymbol::pixmap(QStringLiteral("magnifyingglass"), 14, Brand::gray,
                                          SystemSymbol::Weight::regular, devicePixelRatioF()));
    fieldLayout->addWidget(glass);
    field_ = new QLineEdit(fieldRow);
    field_->setFrame(false);
    field_->setFont(BrandFonts::face(QStringLiteral("SUIT-Regular"), 13));
    field_->setPlaceholderText(QStringLiteral("대화 검색"));
    field_->setAccessibleName(QStringLiteral("대화 검색"));
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }").arg(Brand::text.name()));
    QPalette fieldPalette = field_->palette();
    fieldPalette.setColor(QPalette::PlaceholderText, Brand::gray);
    field_->setPalette(fieldPalette);
    fieldLayout->addWidget(field_, 1);
    column->addWidget(fieldRow);

    rule_ = new QWidget(this);
    rule_->setFixedHeight(1);
    ScreenParts::fill(rule_, kCardLine);
    column->addWidget(rule_);

    results_ = new QWidget(this);
    auto* resultColumn = new QVBoxLayout(results_);
    resultColumn->setContentsMargins(8, 0, 8, 8);
    resultColumn->setSpacing(0);
    header_ = PlainLabel::make({}, QStringLiteral("SUIT-Regular"), 11, Brand::gray, results_);
    header_->setContentsMargins(12, 12, 12, 6);
    resultColumn->addWidget(header_);
    scroll_ = new QScrollArea(results_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    list_ = new QWidget;
    list_->setAutoFillBackground(false);
    listColumn_ = new QVBoxLayout(list_);
    listColumn_->setContentsMargins(0, 0, 0, 0);
    listColumn_->setSpacing(0);
    listColumn_->addStretch(1);
    scroll_->setWidget(list_);
    scroll_->viewport()->setAutoFillBackground(false);
    resultColumn->addWidget(scroll_);
    empty_ = new QWidget(results_);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setContentsMargins(0, 36, 0, 36);
    emptyColumn->setSpacing(4);
    noResult_ = PlainLabel::make({}, QStringLiteral("SUIT-Medium"), 12, Brand::ink, empty_);
    noResultHint_ = PlainLabel::make(QStringLiteral("대화 제목과 메시지 내용에서 찾아요."),
                                     QStringLiteral("SUIT-Regular"), 11, Brand::gray, empty_);
    for (auto* l : {noResult_, noResultHint_}) {
        l->setAlignment(Qt::AlignHCenter);
        emptyColumn->addWidget(l);
    }
    resultColumn->addWidget(empty_);
    column->addWidget(results_);

    wait_ = new QTimer(this);
    wait_->setSingleShot(true);
    wait_->setInterval(kWaitMs);
    connect(wait_, &QTimer::timeout, this, [this] { refresh(true); });
    connect(field_, &QLineEdit::textChanged, this, &ChatSearchPanel::queryEdited);
    connect(field_, &QLineEdit::returnPressed, this, &ChatSearchPanel::openSelected);
    field_->installEventFilter(this);
    // Whoever gives the panel the focus gives it to its field.
    setFocusProxy(field_);

    for (const auto& c : chat_.conversations()) listed_.emplace_back(c.id, c.title);
    connect(&chat_, &ChatState::conversationsChanged, this, [this] {
        std::vector<std::pair<std::string, std::string>> now;
        for (const auto& c : chat_.conversations()) now.emplace_back(c.id, c.title);
        if (now == listed_) return;
        listed_ = std::move(now);
        rebuild();       // the recent rows follow the list directly
        refresh(false);  // a shown search runs again at once
    });

    restartKeyedTask();
}

std::vector<ChatSearchHit> ChatSearchPanel::rows() const {
    if (!SearchText::trimmed(field_->text()).isEmpty()) return hits_;
    std::vector<ChatSearchHit> recent;
    for (const auto& c : chat_.conversations()) {
        if (recent.size() == kRecentRows) break;
        recent.push_back({c.id, c.title, {}, c.updatedAt});
    }
    return recent;
}

QList<SearchResultRow*> ChatSearchPanel::rowWidgets() const {
    QList<SearchResultRow*> out;
    for (int i = 0; i < listColumn_->count(); ++i)
        if (auto* row = qobject_cast<SearchResultRow*>(listColumn_->itemAt(i)->widget())) out.append(row);
    return out;
}

bool ChatSearchPanel::noResultShown() const {
    return empty_->isVisibleTo(this) && noResult_->palette().color(QPalette::WindowText).alpha() > 0;
}

void ChatSearchPanel::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    field_->setFocus(Qt::OtherFocusReason);
}

void ChatSearchPanel::queryEdited() {
    // Spaces typed at either end leave the trimmed query, and so the
    // search under way, as they are; the marks follow the field at once.
    if (SearchText::trimmed(field_->text()) != key_)
        restartKeyedTask();
    else
        rebuild();
}

void ChatSearchPanel::restartKeyedTask() {
    key_ = SearchText::trimmed(field_->text());
    ++keyedGeneration_;
    wait_->stop();
    index_ = 0;
    if (key_.isEmpty()) {
        hits_.clear();
        searched_.clear();
    } else {
        wait_->start();
    }
    rebuild();
}

void ChatSearchPanel::refresh(bool keyed) {
    const QString q = SearchText::trimmed(field_->text());
    if (q.isEmpty()) return;
    const quint64 generation = keyedGeneration_;
    QPointer<ChatSearchPanel> self(this);
    chat_.search(q.toStdString(), [self, q, keyed, generation](std::vector<ChatSearchHit> found) {
        // A newer keystroke cancelled this search, or the panel is gone:
        // the result never replaces newer ones.
        if (!self || (keyed && generation != self->keyedGeneration_)) return;
        if (SearchText::trimmed(self->field_->text()) != q) return;
        self->hits_ = std::move(found);
        self->searched_ = q;
        self->index_ = self->hits_.empty() ? 0 : std::min(self->index_, int(self->hits_.size()) - 1);
        self->rebuild();
    });
}

void ChatSearchPanel::rebuild() {
    const QString q = SearchText::trimmed(field_->text());
    const std::vector<ChatSearchHit> shown = rows();
    const bool any = !shown.empty();
    rule_->setVisible(any || !q.isEmpty());
    results_->setVisible(any || !q.isEmpty());

    // Rows are made again only when the listed hits changed, so the row
    // under the pointer survives a new mark or selection.
    std::vector<ChatSearchHit> current;
    for (auto* row : rowWidgets()) current.push_back(row->hit());
    if (current != shown) {
        for (auto* row : rowWidgets()) {
            listColumn_->removeWidget(row);
            row->deleteLater();
        }
        for (std::size_t i = 0; i < shown.size(); ++i) {
            auto* row = new SearchResultRow(shown[i], list_);
            listColumn_->insertWidget(int(i), row);
            connect(row, &QAbstractButton::clicked, this, [this, hit = shown[i]] { open(hit); });
            connect(row, &SearchResultRow::hovered, this, [this, id = shown[i].conversationID] {
                const auto list = rows();
                for (std::size_t k = 0; k < list.size(); ++k)
                    if (list[k].conversationID == id) {
                        index_ = int(k);
                        break;
                    }
                markSelection();
            });
        }
    }
    for (auto* row : rowWidgets()) row->setQuery(q);

    header_->setVisible(any);
    scroll_->setVisible(any);
    empty_->setVisible(!any && !q.isEmpty());
    if (any) {
        header_->setText(q.isEmpty() ? QStringLiteral("최근") : QStringLiteral("대화 %1개").arg(shown.size()));
        list_->adjustSize();
        scroll_->setFixedHeight(std::min(kListHeight, list_->sizeHint().height()));
    } else if (!q.isEmpty()) {
        noResult_->setText(SearchText::noResult(q));
        // Invisible, keeping its place, until the search for this query ended.
        const bool done = searched_ == q;
        setTextColor(noResult_, done ? Brand::ink : QColor(0, 0, 0, 0));
        setTextColor(noResultHint_, done ? Brand::gray : QColor(0, 0, 0, 0));
    }
    markSelection();
    adjustSize();
}

void ChatSearchPanel::markSelection() {
    const auto rows = rowWidgets();
    for (qsizetype i = 0; i < rows.size(); ++i) rows[i]->setSelectedLook(i == index_);
}

void ChatSearchPanel::openSelected() {
    const auto list = rows();
    if (index_ >= 0 && index_ < int(list.size())) open(list[std::size_t(index_)]);
}

void ChatSearchPanel::open(const ChatSearchHit& hit) {
    for (const auto& c : chat_.conversations())
        if (c.id == hit.conversationID) {
            emit opened(c);
            return;
        }
    // Deleted since the search: it leaves the list and nothing opens.
    std::erase_if(hits_, [&](const ChatSearchHit& h) { return h.conversationID == hit.conversationID; });
    rebuild();
}

bool ChatSearchPanel::handleKey(int key) {
    const int count = int(rows().size());
    switch (key) {
    case Qt::Key_Up: index_ = std::max(index_ - 1, 0); break;
    case Qt::Key_Down: index_ = count == 0 ? 0 : std::min(index_ + 1, count - 1); break;
    case Qt::Key_Escape: emit closed(); return true;
    default: return false;
    }
    markSelection();
    return true;
}

bool ChatSearchPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event)->key()))
        return true;
    return QFrame::eventFilter(watched, event);
}

void ChatSearchPanel::keyPressEvent(QKeyEvent* event) {
    if (!handleKey(event->key())) QFrame::keyPressEvent(event);
}

}  // namespace tessaloom
