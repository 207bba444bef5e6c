#include "TessaloomApp/Views/Files/FilesView.hpp"

#include "TessaloomApp/Desktop/DesktopDialogs.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/FileSuggestionState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomApp/Views/Kit/ShownName.hpp"
#include "TessaloomApp/Views/Settings/WatchedFoldersSection.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>

namespace tessaloom {
namespace {

constexpr int kInset = 34;
constexpr int kTreeWidth = 400;
constexpr int kTreeInset = 16;
constexpr int kTreeTop = 18;

QScrollArea* bareScroll(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

// The file's name cut in the middle to the label's width.
class MiddleElided : public QLabel {
public:
    MiddleElided(const QString& text, QWidget* parent) : QLabel(parent), full_(text) {
        setTextFormat(Qt::PlainText);
        setAccessibleName(text);
        setMinimumWidth(40);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(full_), QLabel::sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, width()));
    }
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange) setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, width()));
    }

private:
    QString full_;
};

MiddleElided* elided(const QString& text, const QString& face, qreal size, const QColor& color, QWidget* parent) {
    auto* l = new MiddleElided(text, parent);
    l->setFont(BrandFonts::face(face, size));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

// Follows the pointer over a card and tells the section.
class PointerLink : public QObject {
public:
    PointerLink(QWidget* watched, std::function<void(bool)> on) : QObject(watched), on_(std::move(on)) {
        watched->setAttribute(Qt::WA_Hover);
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Enter) on_(true);
        if (event->type() == QEvent::Leave) on_(false);
        return false;
    }

private:
    std::function<void(bool)> on_;
};

QWidget* pendingCard(FileSuggestionState& state, const FileSuggestion& s, const std::optional<FileField>& field,
                     PendingSection* parent) {
    auto* card = new QWidget(parent);
    card->setObjectName("pendingCard");
    card->setAccessibleName(shownName(s.fileName));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(10, 18, 10, 19);
    row->setSpacing(14);
    auto* icon = FilesText::symbol("doc.text", 20, Brand::ink, card);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    row->addLayout(column, 1);

    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    first->addWidget(elided(shownName(s.fileName), "SUIT-Bold", 15, Brand::ink, card), 1, Qt::AlignBaseline);
    first->addWidget(FilesText::label(FilesText::time(s.ts), "SUIT-Regular", 11, Brand::gray, card), 0, Qt::AlignBaseline);
    column->addLayout(first);

    if (s.reason && !s.reason->empty()) {
        column->addSpacing(8);
        auto* reason = FilesText::label(QString::fromStdString(*s.reason), "SUIT-Regular", 12, Brand::tabText, card);
        reason->setWordWrap(true);
        reason->setMaximumHeight(reason->fontMetrics().lineSpacing() * 2 + 2);
        column->addWidget(reason);
    }

    column->addSpacing(14);
    auto* where = new QHBoxLayout;
    where->setSpacing(8);
    where->addWidget(FilesText::label(FilesText::currentFolderName(s), "SUIT-Regular", 11, Brand::gray, card));
    where->addWidget(FilesText::symbol("chevron.right", 9, Brand::gray, card));
    where->addWidget(FilesText::symbol("folder", 11, Brand::ink, card));
    auto* folder = elided(FilesText::display(s.suggestedFolder), "SUIT-Medium", 11, Brand::ink, card);
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    where->addWidget(folder, 1);
    where->addSpacing(8);
    where->addWidget(FilesText::fieldChip(field, Brand::gray, card));
    column->addLayout(where);

    column->addSpacing(12);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    auto* accept = new BrandButton(QStringLiteral("옮기기 →"), BrandButton::Kind::primary, card);
    accept->setAccessibleName(QStringLiteral("옮기기"));
    auto* choose = new BrandButton(QStringLiteral("다른 폴더 고르기"), BrandButton::Kind::secondary, card);
    auto* ignore = new BrandButton(QStringLiteral("무시"), BrandButton::Kind::secondary, card);
    auto* reveal = new BrandButton(QStringLiteral("파일 관리자에서 보기"), BrandButton::Kind::secondary, card);
    for (auto* b : {choose, ignore, reveal}) b->setAccessibleName(b->text());
    buttons->addWidget(accept);
    buttons->addWidget(choose);
    buttons->addWidget(ignore);
    buttons->addStretch();
    buttons->addWidget(reveal);
    column->addLayout(buttons);

    // The actions run once the click has returned: each reloads the list,
    // which deletes this card.
    const auto later = [&state, s](void (FileSuggestionState::*op)(const FileSuggestion&)) {
        return [&state, s, op] { QMetaObject::invokeMethod(&state, [&state, s, op] { (state.*op)(s); }, Qt::QueuedConnection); };
    };
    QObject::connect(accept, &QAbstractButton::clicked, card, later(&FileSuggestionState::acceptSuggestion));
    // The folder is asked for here, over the window, and handed to the state.
    QObject::connect(choose, &QAbstractButton::clicked, card, [&state, s, parent] {
        if (!parent->chooseFolder) return;
        parent->chooseFolder(parent, s.suggestedFolder, [&state, s](const std::string& folder) {
            QMetaObject::invokeMethod(&state, [&state, s, folder] { state.moveToFolder(s, folder); },
                                      Qt::QueuedConnection);
        });
    });
    QObject::connect(ignore, &QAbstractButton::clicked, card, later(&FileSuggestionState::ignoreSuggestion));
    QObject::connect(reveal, &QAbstractButton::clicked, card, [&state, s] { state.revealSuggestionFile(s); });

    auto* rule = new QWidget(card);
    rule->setObjectName("cardRule");
    FilesText::fill(rule, Brand::line);
    rule->setFixedHeight(1);
    card->setProperty("suggestionId", s.id ? QVariant::fromValue<qint64>(*s.id) : QVariant());
    // The bottom line spans the card's width.
    struct Rule : QObject {
        QWidget* line;
        explicit Rule(QWidget* card, QWidget* l) : QObject(card), line(l) { card->installEventFilter(this); }
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Resize) {
                auto* w = static_cast<QWidget*>(o);
                line->setGeometry(0, w->height() - 1, w->width(), 1);
            }
            return false;
        }
    };
    new Rule(card, rule);
    return card;
}

}  // namespace

// MARK: tree

PendingTree::PendingTree(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("옮겨질 곳"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

std::vector<PendingTree::Group> PendingTree::groups(const std::vector<FileSuggestion>& pending) {
    std::vector<Group> out;
    for (const FileSuggestion& s : pending) {
        const QString source = FilesText::currentFolderName(s);
        auto group = std::ranges::find_if(out, [&](const Group& g) { return g.source == source; });
        if (group == out.end()) group = out.insert(out.end(), Group{source, {}});
        auto folder = std::ranges::find_if(group->folders, [&](const Folder& f) { return f.path == s.suggestedFolder; });
        if (folder == group->folders.end()) group->folders.push_back(Folder{s.suggestedFolder, {s}});
        else folder->files.push_back(s);
    }
    return out;
}

void PendingTree::apply(const std::vector<FileSuggestion>& pending) {
    rows_.clear();
    int y = kTreeTop + kTreeInset + QFontMetrics(BrandFonts::face("SUIT-Medium", 11)).height() + 6;
    for (const Group& g : groups(pending)) {
        int count = 0;
        for (const auto& f : g.folders) count += static_cast<int>(f.files.size());
        Row group;
        group.y = y, group.height = 28, group.text = g.source, group.count = count;
        rows_.push_back(group);
        y += 28;
        for (std::size_t i = 0; i < g.folders.size(); ++i) {
            const Folder& f = g.folders[i];
            Row folder;
            folder.kind = Kind::folder, folder.y = y, folder.height = 30, folder.text = FilesText::display(f.path);
            folder.last = i + 1 == g.folders.size();
            for (const auto& file : f.files) folder.ids.push_back(file.id);
            rows_.push_back(folder);
            y += 30;
            for (const FileSuggestion& file : f.files) {
                Row r;
                r.kind = Kind::file, r.y = y, r.height = 28, r.text = shownName(file.fileName);
                r.id = file.id;
                r.last = f.files.back().id == file.id;
                r.lastFolder = folder.last;
                rows_.push_back(r);
                y += 28;
            }
        }
    }
    height_ = y + kTreeInset + 28;
    updateGeometry();
    update();
}

void PendingTree::setHovered(std::optional<std::optional<std::int64_t>> hovered) {
    if (hovered == hovered_) return;
    hovered_ = hovered;
    update();
}

QSize PendingTree::sizeHint() const { return {kTreeWidth, height_}; }

const PendingTree::Row* PendingTree::rowAt(const QPoint& at) const {
    for (const Row& r : rows_)
        if (at.y() >= r.y && at.y() < r.y + r.height) return &r;
    return nullptr;
}

void PendingTree::mouseMoveEvent(QMouseEvent* event) {
    const Row* row = rowAt(event->position().toPoint());
    const auto next = row && row->kind == Kind::file ? std::optional(row->id) : std::nullopt;
    if (next != hovered_) {
        setHovered(next);
    }
}

void PendingTree::leaveEvent(QEvent*) {
    if (!hovered_) return;
    setHovered(std::nullopt);
}

bool PendingTree::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const Row* row = rowAt(help->pos());
        if (row && row->kind == Kind::folder) QToolTip::showText(help->globalPos(), row->text, this);
        else QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void PendingTree::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF panel(0, kTreeTop, width(), height_ - kTreeTop - 28);
    QPainterPath back;
    back.addRoundedRect(panel, 10, 10);
    p.fillPath(back, Brand::paper);
    const qreal left = kTreeInset;
    const qreal right = width() - kTreeInset;
    p.setFont(BrandFonts::face("SUIT-Medium", 11));
    p.setPen(Brand::gray);
    p.drawText(QRectF(left, kTreeTop + kTreeInset, right - left, p.fontMetrics().height()), Qt::AlignLeft,
               QStringLiteral("옮겨질 곳"));
    const qreal ratio = devicePixelRatioF();
    const auto drawSymbol = [&](const QString& name, qreal size, const QColor& color, qreal x, const QRectF& row) {
        const QPixmap pm = SystemSymbol::pixmap(name, size, color, SystemSymbol::Weight::regular, ratio);
        const qreal side = SystemSymbol::side(size);
        p.drawPixmap(QPointF(x, row.center().y() - side / 2), pm);
        return side;
    };
    QPen linePen(Brand::line, 1);
    for (const Row& r : rows_) {
        const QRectF row(left, r.y, right - left, r.height);
        if (r.kind == Kind::group) {
            const qreal side = drawSymbol("folder", 12, Brand::ink, left, row);
            qreal x = left + std::max<qreal>(12, side) + 6;
            p.setFont(BrandFonts::face("SUIT-Medium", 12));
            p.setPen(Brand::ink);
            p.drawText(QRectF(x, row.top(), row.right() - x, row.height()), Qt::AlignLeft | Qt::AlignVCenter, r.text);
            x += p.fontMetrics().horizontalAdvance(r.text) + 6;
            p.setFont(BrandFonts::face("Jost-Book", 11));
            p.setPen(Brand::gray);
            p.drawText(QRectF(x, row.top(), row.right() - x, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::number(r.count));
        } else if (r.kind == Kind::folder) {
            p.setPen(linePen);
            p.drawPath(TreeElbow::path(QRectF(left, row.top(), 20, row.height()), r.last));
            qreal x = left + 28;
            x += drawSymbol("folder.fill", 12, Brand::blue, x, row) + 7;
            // The destination where it is, read as one path: the folders
            // above it in grey, cut at the head when long, then its name.
            const auto [parent, name] = FilesText::place(r.text);
            const bool on = hovered_ && std::ranges::find(r.ids, *hovered_) != r.ids.end();
            const QFont nameFont = BrandFonts::face(on ? "SUIT-SemiBold" : "SUIT-Regular", 13);
            const QFont parentFont = BrandFonts::face("SUIT-Regular", 11);
            const QFontMetricsF nameMetrics(nameFont);
            const qreal baseline = row.center().y() + (nameMetrics.ascent() - nameMetrics.descent()) / 2;
            const qreal nameWidth = QFontMetricsF(BrandFonts::face("SUIT-SemiBold", 13)).horizontalAdvance(name);
            p.setFont(parentFont);
            p.setPen(Brand::gray);
            const QString shown =
                p.fontMetrics().elidedText(parent, Qt::ElideLeft, static_cast<int>(std::max<qreal>(0, row.right() - x - nameWidth)));
            p.drawText(QPointF(x, baseline), shown);
            x += QFontMetricsF(parentFont).horizontalAdvance(shown);
            p.setFont(nameFont);
            p.setPen(Brand::ink);
            p.drawText(QPointF(x, baseline), name);
        } else {
            if (!r.lastFolder) p.fillRect(QRectF(left + 6, row.top(), 1, row.height()), Brand::line);
            p.setPen(linePen);
            p.drawPath(TreeElbow::path(QRectF(left + 27.5, row.top(), 20, row.height()), r.last));
            const bool on = hovered_ && *hovered_ == r.id;
            const qreal x0 = left + 49.5;
            p.setFont(BrandFonts::face(on ? "SUIT-SemiBold" : "SUIT-Regular", 12));
            const qreal side = SystemSymbol::side(11);
            const QString name = p.fontMetrics().elidedText(r.text, Qt::ElideMiddle,
                                                            static_cast<int>(row.right() - x0 - side - 18));
            const QRectF label(x0, row.center().y() - 12, side + 6 + p.fontMetrics().horizontalAdvance(name) + 12, 24);
            if (on) {
                QPainterPath shade;
                shade.addRoundedRect(label, 6, 6);
                p.fillPath(shade, QColor(0, 0, 0, 13));
            }
            drawSymbol("doc", 11, Brand::gray, x0 + 6, row);
            p.setPen(on ? Brand::ink : Brand::tabText);
            p.drawText(QRectF(x0 + 6 + side + 6, row.top(), row.right(), row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       name);
        }
    }
}

// MARK: section

PendingSection::PendingSection(FileSuggestionState& state, QWidget* parent)
    : QWidget(parent),
      chooseFolder([](QWidget* asking, const std::string& start, std::function<void(const std::string&)> chosen) {
          DesktopDialogs::chooseFolder(asking, start, QStringLiteral("여기로 옮기기"), std::move(chosen));
      }),
      state_(state) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    title_ = new SectionTitle(QStringLiteral("대기 중인 제안"), 0, this);
    column->addWidget(title_);
    auto* row = new QHBoxLayout;
    row->setSpacing(28);
    tree_ = new PendingTree;
    auto* treeScroll = bareScroll(tree_, this);
    treeScroll->setFixedWidth(kTreeWidth);
    row->addWidget(treeScroll, 0);
    auto* cards = new QWidget;
    cardColumn_ = new QVBoxLayout(cards);
    cardColumn_->setContentsMargins(0, 0, 0, 0);
    cardColumn_->setSpacing(0);
    cardColumn_->addStretch();
    row->addWidget(bareScroll(cards, this), 1);
    column->addLayout(row, 1);
}

void PendingSection::pointer(std::optional<std::int64_t> id, bool on) {
    if (on) tree_->setHovered(id);
    else if (tree_->hovered() && *tree_->hovered() == id) tree_->setHovered(std::nullopt);
}

void PendingSection::apply(const std::vector<FileSuggestion>& pending, const FileFieldMap& fields) {
    if (pending == shown_ && fields == fields_) return;
    shown_ = pending;
    fields_ = fields;
    title_->apply(static_cast<qint64>(pending.size()));
    tree_->apply(pending);
    for (QWidget* card : cards_) card->deleteLater();
    cards_.clear();
    for (const FileSuggestion& s : pending) {
        std::optional<FileField> field;
        if (s.id)
            if (auto it = fields.find(*s.id); it != fields.end()) field = it->second;
        QWidget* card = pendingCard(state_, s, field, this);
        new PointerLink(card, [this, id = s.id](bool on) { pointer(id, on); });
        cardColumn_->insertWidget(cardColumn_->count() - 1, card);
        cards_.push_back(card);
    }
}

// MARK: screen

FilesView::FilesView(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName("filesView");
    FilesText::fill(this, Qt::white);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    banner_ = new QWidget(this);
    FilesText::fill(banner_, Brand::paper);
    banner_->setFixedHeight(52);
    auto* row = new QHBoxLayout(banner_);
    row->setContentsMargins(kInset, 0, kInset, 0);
    row->setSpacing(10);
    row->addWidget(FilesText::symbol("exclamationmark.circle", 13, Brand::ink, banner_));
    bannerText_ = FilesText::label({}, "SUIT-Medium", 13, Brand::ink, banner_);
    row->addWidget(bannerText_, 1);
    auto* close = new QPushButton(QStringLiteral("닫기"), banner_);
    close->setFlat(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setFont(BrandFonts::face("SUIT-Medium", 12));
    close->setAccessibleName(QStringLiteral("닫기"));
    close->setStyleSheet("QPushButton { border: none; color: rgb(36,21,15); background: transparent; }");
    row->addWidget(close);
    connect(close, &QPushButton::clicked, &state_, [this] { state_.files().clearFileError(); });
    column_->addWidget(banner_);

    auto* settingsHolder = new QWidget(this);
    auto* settings = new QVBoxLayout(settingsHolder);
    settings->setContentsMargins(kInset, 6, kInset, 0);
    settings->addWidget(new WatchedFoldersSection(state_, settingsHolder));
    column_->addWidget(settingsHolder);

    section_ = new PendingSection(state_.files(), this);
    auto* sectionHolder = new QWidget(this);
    auto* holder = new QVBoxLayout(sectionHolder);
    holder->setContentsMargins(kInset, 6, kInset, 0);
    holder->setSpacing(0);
    // Suggestions are announced only through a notification server; where
    // none answers, the row leads to the general settings.
    const QString notificationText = QStringLiteral("알림이 꺼져 있어요. 설정의 일반에서 켤 수 있어요.");
    auto* notification = new ScreenParts::PlainRow(sectionHolder);
    notificationRow_ = notification;
    notification->setAccessibleName(notificationText);
    notification->setMinimumHeight(36);
    auto* notificationLine = new QHBoxLayout(notification);
    notificationLine->setContentsMargins(0, 0, 0, 0);
    notificationLine->setSpacing(4);
    for (QLabel* part : {FilesText::label(notificationText, "SUIT-Regular", 11, Brand::gray, notification),
                         FilesText::symbol("arrow.up.right", 9, Brand::gray, notification)}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Inside a button a label would take the button's text colour.
        part->setForegroundRole(QPalette::WindowText);
        notificationLine->addWidget(part);
    }
    notificationLine->addStretch();
    connect(notification, &QAbstractButton::clicked, &state_, [this] {
        state_.selectTab(MainTab::settings);
        state_.settingsSection = SettingsSection::general;
        emit state_.changed();
    });
    holder->addWidget(notification);
    holder->addWidget(section_);
    column_->addWidget(sectionHolder, 1);

    empty_ = new QWidget(this);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setSpacing(8);
    emptyColumn->addStretch();
    emptyColumn->addWidget(FilesText::label(QStringLiteral("정리할 파일이 없어요"), "SUIT-Medium", 14, Brand::ink, empty_), 0,
                           Qt::AlignHCenter);
    emptyColumn->addWidget(FilesText::label(QStringLiteral("다운로드 폴더에 새 파일이 생기면 어디에 둘지 제안해요."), "SUIT-Regular",
                                            12, Brand::gray, empty_),
                           0, Qt::AlignHCenter);
    emptyColumn->addStretch();
    column_->addWidget(empty_, 1);

    connect(&state_, &AppState::changed, this, &FilesView::apply);
    apply();
}

void FilesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    state_.files().refreshFileSuggestions();
}

void FilesView::apply() {
    const FileSuggestionState& files = state_.files();
    banner_->setVisible(files.fileError.has_value());
    if (files.fileError) bannerText_->setText(QString::fromStdString(*files.fileError));
    std::vector<FileSuggestion> pending;
    for (const auto& s : files.fileSuggestions)
        if (s.status == "pending") pending.push_back(s);
    section_->parentWidget()->setVisible(!pending.empty());
    notificationRow_->setVisible(state_.notificationsDenied);
    empty_->setVisible(pending.empty());
    if (!pending.empty()) section_->apply(pending, fileFields(files.taskFields(pending), files.taskList()));
}

}  // namespace tessaloom
