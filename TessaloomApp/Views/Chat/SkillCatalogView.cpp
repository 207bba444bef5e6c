#include "TessaloomApp/Views/Chat/SkillCatalogView.hpp"

#include "TessaloomApp/State/ShownFailure.hpp"
#include "TessaloomApp/Views/Kit/PlainLabel.hpp"
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandAlert.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Chat/SidebarPopRow.hpp"
#include "TessaloomApp/Views/Chat/SkillEditor.hpp"
#include "TessaloomApp/Views/Kit/CatalogKit.hpp"
#include "TessaloomApp/Views/Kit/HoverHighlight.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomApp/Views/Kit/ThinScrollLight.hpp"
#include "TessaloomCore/Support/KoreanParticle.hpp"

#include <QApplication>
#include <QClipboard>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

namespace tessaloom {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QString summaryOf(const ChatSkill& skill) {
    return skill.summary.empty() ? QStringLiteral("직접 추가한 스킬") : q(skill.summary);
}

bool isBuiltIn(const ChatSkill& skill) { return skill.instructionFile.has_value(); }

// A skill's symbol on a light rounded tile of side `size`.
class SkillIcon : public QWidget {
public:
    SkillIcon(const std::string& symbol, int size, QWidget* parent) : QWidget(parent), symbol_(q(symbol)), size_(size) {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal radius = 0.22 * size_;
        p.setPen(QPen(Brand::line, 1));
        p.setBrush(Brand::paper);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        // The symbol fills half the tile.
        const qreal point = size_ / 2.0 / 1.25;
        const int side = SystemSymbol::side(point);
        p.drawPixmap(
            QPointF((size_ - side) / 2.0, (size_ - side) / 2.0),
            SystemSymbol::pixmap(symbol_, point, Brand::tabText, SystemSymbol::Weight::regular, devicePixelRatioF()));
    }

private:
    QString symbol_;
    int size_;
};

// A 28-point symbol button with a rounded hover shade; its help text is its
// tooltip and its accessible name.
class IconButton : public QAbstractButton {
public:
    IconButton(const QString& symbol, const QString& help, QWidget* parent)
        : QAbstractButton(parent), symbol_(symbol), hover_(new HoverFade(this)) {
        setFixedSize(28, 28);
        setToolTip(help);
        setAccessibleName(help);
        setCursor(Qt::PointingHandCursor);
        connect(hover_, &HoverFade::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) p.setOpacity(0.4);
        paintHoverShade(p, QRectF(rect()), 7, hover_->value());
        const int side = SystemSymbol::side(13);
        p.drawPixmap(
            QPointF((width() - side) / 2.0, (height() - side) / 2.0),
            SystemSymbol::pixmap(symbol_, 13, Brand::tabText, SystemSymbol::Weight::regular, devicePixelRatioF()));
    }

private:
    QString symbol_;
    HoverFade* hover_;
};

QPushButton* capsule(const QString& symbol, const QString& title, bool filled, int inset, QWidget* parent) {
    auto* b = new QPushButton(title, parent);
    b->setAccessibleName(title);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedHeight(32);
    b->setFont(BrandFonts::face(QStringLiteral("SUIT-Medium"), 12));
    if (!symbol.isEmpty())
        b->setIcon(
            QIcon(SystemSymbol::pixmap(symbol, 12, filled ? QColor(Qt::white) : Brand::tabText,
                                       SystemSymbol::Weight::regular, parent ? parent->devicePixelRatioF() : 1)));
    b->setStyleSheet(
        filled ? QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 16px;"
                                " padding: 0 %2px; }")
                     .arg(Brand::accent.name())
                     .arg(inset)
               : QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                                " border-radius: 16px; padding: 0 %3px; }")
                     .arg(Brand::tabText.name(), Brand::line.name())
                     .arg(inset));
    return b;
}

}  // namespace

BrandAlert* SkillCatalogView::deleteAlert() const { return deleteAlert_; }
BrandAlert* SkillCatalogView::errorAlert() const { return errorAlert_; }
PopMenu* SkillCatalogView::actionsMenu() const { return menu_; }

SkillCatalogView::SkillCatalogView(ChatState& chat, Start onStart, QWidget* parent)
    : QWidget(parent), chat_(chat), onStart_(std::move(onStart)) {
    ScreenParts::fill(this, Qt::white);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    column->addWidget(scroll_);
    header_ = new CatalogHeader(QStringLiteral("스킬"), QStringLiteral("채팅에서 쓸 작업 지침을 찾아보고 관리해요."));
    connect(header_, &CatalogHeader::queryChanged, this, [this](const QString& text) {
        query_ = text;
        // Rebuilt after the keystroke is handled: the field lives on.
        QMetaObject::invokeMethod(
            this, [this] { apply(); }, Qt::QueuedConnection);
    });
    presentation_ = new SkillEditorPresentation(this, [this](const SkillDraft& d) {
        chat_.saveSkill(d.skillID, d.title.toStdString(), d.summary.toStdString(), d.instructions.toStdString());
    });
    connect(&chat_, &ChatState::skillsChanged, this, &SkillCatalogView::apply);
    apply();
}

std::vector<ChatSkill> SkillCatalogView::shown() const {
    const QString trimmed = query_.trimmed();
    if (trimmed.isEmpty()) return chat_.skills();
    std::vector<ChatSkill> out;
    for (const ChatSkill& s : chat_.skills())
        if (q(s.title).contains(trimmed, Qt::CaseInsensitive) || q(s.summary).contains(trimmed, Qt::CaseInsensitive))
            out.push_back(s);
    return out;
}

std::optional<ChatSkill> SkillCatalogView::selected() const {
    if (!selectedID_) return std::nullopt;
    for (const ChatSkill& s : chat_.skills())
        if (s.id == *selectedID_) return s;
    return std::nullopt;
}

void SkillCatalogView::select(std::optional<std::string> id) {
    selectedID_ = std::move(id);
    apply();
}

void SkillCatalogView::apply() {
    // The header keeps its search field (and its focus) across rebuilds.
    if (header_->parent()) header_->setParent(nullptr);
    sections_.clear();
    page_ = buildList();
    scroll_->setWidget(page_);
    // Gone from the page at once; deleted once the click that closed them
    // has been handled.
    for (QPointer<QWidget>* layer : {&dim_, &panel_}) {
        if (!*layer) continue;
        (*layer)->hide();
        (*layer)->deleteLater();
        *layer = nullptr;
    }
    const auto skill = selected();
    // While the panel is open the catalogue underneath neither answers nor
    // shows to assistive technology.
    scroll_->setEnabled(!skill);
    if (skill) buildDetail(*skill);
}

QWidget* SkillCatalogView::buildList() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("skillCatalogPage"));
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(32, 22, 32, 26);
    auto* holder = new QWidget(page);
    holder->setMaximumWidth(984);
    outer->addWidget(holder);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    header_->setParent(holder);
    column->addWidget(header_);

    auto* adds = new QHBoxLayout;
    adds->setSpacing(8);
    auto* create = capsule(QStringLiteral("plus"), QStringLiteral("새 스킬 만들기"), true, 12, holder);
    auto* import =
        capsule(QStringLiteral("square.and.arrow.down"), QStringLiteral("스킬 파일 가져오기"), false, 12, holder);
    connect(create, &QPushButton::clicked, this, &SkillCatalogView::newSkill);
    connect(import, &QPushButton::clicked, this, &SkillCatalogView::importSkill);
    adds->addWidget(create);
    adds->addWidget(import);
    adds->addStretch(1);
    column->addLayout(adds);

    const auto list = shown();
    const bool searching = !query_.trimmed().isEmpty();
    if (list.empty()) {
        auto* none = PlainLabel::make(searching ? QStringLiteral("맞는 스킬이 없어요.")
                                                : QStringLiteral("새 스킬을 만들거나 스킬 파일을 가져와 보세요."),
                                      QStringLiteral("SUIT-Regular"), 12, Brand::gray, holder);
        none->setContentsMargins(0, 6, 0, 0);
        column->addWidget(none);
    } else if (searching) {
        column->addWidget(section(QStringLiteral("검색 결과"), list));
    } else {
        std::vector<ChatSkill> builtIn, own;
        for (const auto& s : list) (isBuiltIn(s) ? builtIn : own).push_back(s);
        if (!builtIn.empty()) column->addWidget(section(QStringLiteral("기본 스킬"), builtIn));
        if (!own.empty()) column->addWidget(section(QStringLiteral("내 스킬"), own));
    }
    column->addStretch(1);
    return page;
}

QWidget* SkillCatalogView::section(const QString& title, const std::vector<ChatSkill>& skills) {
    QList<QWidget*> rows;
    for (const ChatSkill& s : skills) {
        auto* row = new CatalogRow(new SkillIcon(s.icon, 34, nullptr), q(s.title), summaryOf(s), actions(s, nullptr));
        connect(row, &CatalogRow::opened, this, [this, id = s.id] {
            QMetaObject::invokeMethod(
                this, [this, id] { select(id); }, Qt::QueuedConnection);
        });
        rows.push_back(row);
    }
    sections_ << title;
    auto* sectionWidget = new CatalogSection(title, rows);
    sectionWidget->setAccessibleName(title);
    return sectionWidget;
}

QWidget* SkillCatalogView::actions(const ChatSkill& skill, QWidget* parent) {
    auto* button = new IconButton(QStringLiteral("ellipsis"), q(skill.title) + QStringLiteral(" 작업"), parent);
    connect(button, &QAbstractButton::clicked, this, [this, button, skill] {
        if (menu_) menu_->close();
        auto* menu = new PopMenu(176, button);
        menu_ = menu;
        // Each action runs after the click that closed the menu was handled.
        const auto later = [this](std::function<void()> action) {
            return [this, action = std::move(action)] { QTimer::singleShot(0, this, action); };
        };
        menu->addRow(new PopRow(QStringLiteral("bubble.left"), QStringLiteral("채팅에서 사용해 보기"), Brand::text),
                     later([this, skill] { start(skill); }));
        menu->addRow(new PopRow(QStringLiteral("pencil"), QStringLiteral("수정"), Brand::text),
                     later([this, skill] { edit(skill); }));
        menu->addRow(new PopRow(QStringLiteral("doc.on.doc"), QStringLiteral("지침 복사"), Brand::text),
                     later([this, skill] { copy(skill); }));
        menu->addDivider();
        menu->addRow(new PopRow(QStringLiteral("trash"), QStringLiteral("삭제"), PopRow::red),
                     later([this, skill] { askDelete(skill); }));
        menu->popupAbove(button);
    });
    return button;
}

void SkillCatalogView::buildDetail(const ChatSkill& skill) {
    dim_ = new QWidget(this);
    dim_->setObjectName(QStringLiteral("skillDim"));
    dim_->setAutoFillBackground(true);
    QPalette dimPalette = dim_->palette();
    dimPalette.setColor(QPalette::Window, QColor(0, 0, 0, 46));
    dim_->setPalette(dimPalette);
    dim_->setGeometry(rect());
    dim_->show();
    // A click on the dim layer closes the panel.
    auto* closer = new QPushButton(dim_);
    closer->setFlat(true);
    closer->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
    closer->setGeometry(dim_->rect());
    closer->setFocusPolicy(Qt::NoFocus);
    closer->setAccessibleName(QStringLiteral("닫기"));
    connect(closer, &QPushButton::clicked, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { select(std::nullopt); }, Qt::QueuedConnection);
    });

    auto* panel = new QFrame(this);
    panel_ = panel;
    panel->setObjectName(QStringLiteral("skillDetail"));
    panel->setAccessibleName(q(skill.title));
    panel->setStyleSheet(QStringLiteral("#skillDetail { background: white; border-radius: 16px; }"));
    auto* shadow = new QGraphicsDropShadowEffect(panel);
    shadow->setColor(QColor(0, 0, 0, 31));
    shadow->setBlurRadius(48);
    shadow->setOffset(0, 8);
    panel->setGraphicsEffect(shadow);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(15);

    auto* head = new QHBoxLayout;
    head->setSpacing(11);
    head->addWidget(new SkillIcon(skill.icon, 40, panel));
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    auto* title = PlainLabel::make(q(skill.title), QStringLiteral("SUIT-Bold"), 18, Brand::ink, panel);
    title->setAccessibleName(q(skill.title));
    names->addWidget(title);
    names->addWidget(PlainLabel::make(isBuiltIn(skill) ? QStringLiteral("기본 스킬") : QStringLiteral("내 스킬"),
                                      QStringLiteral("SUIT-Regular"), 11, Brand::gray, panel));
    head->addLayout(names, 1);
    head->addSpacing(8);
    head->addWidget(actions(skill, panel));
    auto* close = new IconButton(QStringLiteral("xmark"), QStringLiteral("닫기"), panel);
    close->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(close, &QAbstractButton::clicked, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { select(std::nullopt); }, Qt::QueuedConnection);
    });
    head->addWidget(close);
    column->addLayout(head);

    auto* scroll = new QScrollArea(panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ThinScrollLight::attach(scroll);
    auto* body = new QWidget;
    ScreenParts::fill(body, Qt::white);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(16);
    auto* description = new QFrame(body);
    description->setObjectName(QStringLiteral("skillDescription"));
    description->setStyleSheet(
        QStringLiteral("#skillDescription { background: %1; border-radius: 8px; }").arg(Brand::paper.name()));
    auto* descriptionRow = new QHBoxLayout(description);
    descriptionRow->setContentsMargins(13, 13, 13, 13);
    descriptionRow->setSpacing(18);
    descriptionRow->addWidget(
        PlainLabel::make(QStringLiteral("설명"), QStringLiteral("SUIT-Medium"), 12, Brand::gray, description), 0,
        Qt::AlignTop);
    auto* summary = PlainLabel::make(summaryOf(skill), QStringLiteral("SUIT-Regular"), 12, Brand::ink, description);
    summary->setWordWrap(true);
    descriptionRow->addWidget(summary, 1, Qt::AlignTop);
    bodyColumn->addWidget(description);

    auto* instructionsBox = new QVBoxLayout;
    instructionsBox->setSpacing(8);
    auto* instructionsLabel = new QHBoxLayout;
    instructionsLabel->setSpacing(6);
    auto* doc = new QLabel(body);
    doc->setPixmap(SystemSymbol::pixmap(QStringLiteral("doc.text"), 12, Brand::ink, SystemSymbol::Weight::regular,
                                        devicePixelRatioF()));
    instructionsLabel->addWidget(doc);
    instructionsLabel->addWidget(
        PlainLabel::make(QStringLiteral("지침"), QStringLiteral("SUIT-Medium"), 12, Brand::ink, body));
    instructionsLabel->addStretch(1);
    instructionsBox->addLayout(instructionsLabel);
    QString text;
    try {
        text = q(skill.instructions());
    } catch (const std::exception&) {
        text = QStringLiteral("스킬 지침을 읽지 못했어요.");
    }
    auto* instructions = PlainLabel::make(text, QStringLiteral("SUIT-Regular"), 12, Brand::tabText, body);
    instructions->setObjectName(QStringLiteral("skillInstructions"));
    instructions->setWordWrap(true);
    instructions->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    instructions->setAccessibleName(QStringLiteral("지침"));
    instructions->setStyleSheet(QStringLiteral("QLabel { line-height: 140%; }"));
    instructionsBox->addWidget(instructions);
    bodyColumn->addLayout(instructionsBox);
    bodyColumn->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    auto* foot = new QHBoxLayout;
    foot->addStretch(1);
    auto* tryIt = capsule({}, QStringLiteral("채팅에서 사용해 보기"), true, 15, panel);
    connect(tryIt, &QPushButton::clicked, this, [this, skill] { start(skill); });
    foot->addWidget(tryIt);
    column->addLayout(foot);

    panel->show();
    resizeEvent(nullptr);
    panel->setFocus();
}

void SkillCatalogView::resizeEvent(QResizeEvent* event) {
    if (event) QWidget::resizeEvent(event);
    if (dim_) {
        dim_->setGeometry(rect());
        for (auto* child : dim_->findChildren<QPushButton*>()) child->setGeometry(dim_->rect());
    }
    if (panel_) {
        const int w = std::min(620, std::max(0, width() - 48));
        // As tall as the text asks, within the page and at most 550 points.
        const int wanted =
            panel_->layout()->heightForWidth(w) > 0 ? panel_->layout()->heightForWidth(w) : panel_->sizeHint().height();
        const int h = std::min({550, std::max(0, height() - 48), std::max(wanted, 240)});
        panel_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
        panel_->raise();
    }
}

void SkillCatalogView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Leaving the skills section starts the page afresh next time; a
    // minimised window keeps it as it was.
    if (event->spontaneous()) return;
    for (QWidget* open : {static_cast<QWidget*>(deleteAlert_), static_cast<QWidget*>(errorAlert_),
                          static_cast<QWidget*>(menu_)})
        if (open) open->close();
    selectedID_.reset();
    query_.clear();
    header_->field()->clear();
    apply();
}

void SkillCatalogView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && selectedID_) {
        select(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}

void SkillCatalogView::start(const ChatSkill& skill) {
    selectedID_.reset();
    apply();
    if (onStart_) onStart_(skill.id);
}

void SkillCatalogView::edit(const ChatSkill& skill) {
    SkillDraft draft;
    draft.skillID = skill.id;
    draft.title = q(skill.title);
    draft.summary = q(skill.summary);
    try {
        draft.instructions = q(skill.instructions());
    } catch (const std::exception& e) {
        showError(QString::fromStdString(shownFailure(e, "스킬 읽기 실패")));
        return;
    }
    select(std::nullopt);
    presentation_->present(draft);
}

void SkillCatalogView::copy(const ChatSkill& skill) {
    QString text;
    try {
        text = q(skill.instructions());
    } catch (const std::exception& e) {
        showError(QString::fromStdString(shownFailure(e, "스킬 읽기 실패")));
        return;
    }
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

void SkillCatalogView::askDelete(const ChatSkill& skill) {
    select(std::nullopt);
    if (deleteAlert_) deleteAlert_->close();
    auto* box = new BrandAlert(this, QStringLiteral("스킬을 삭제할까요?"),
                               QStringLiteral("‘") + q(skill.title) + QStringLiteral("’") +
                                   q(KoreanParticle::after(skill.title, KoreanParticle::Kind::subject)) +
                                   QStringLiteral(" 스킬 목록과 채팅에서 빠져요."));
    BrandButton* cancel = box->addButton(QStringLiteral("취소"), BrandAlert::Role::cancel);
    box->addButton(QStringLiteral("삭제"), BrandAlert::Role::destructive, [this, skill] {
        try {
            chat_.deleteSkill(skill);
        } catch (const std::exception& e) {
            QMetaObject::invokeMethod(
                this, [this, text = QString::fromStdString(shownFailure(e, "스킬 삭제 실패"))] { showError(text); }, Qt::QueuedConnection);
        }
    });
    box->setDefaultButton(cancel);
    deleteAlert_ = box;
    box->open();
}

void SkillCatalogView::showError(const QString& text) {
    if (errorAlert_) errorAlert_->close();
    auto* box = new BrandAlert(this, QStringLiteral("스킬 관리"), text);
    box->setDefaultButton(box->addButton(QStringLiteral("확인"), BrandAlert::Role::cancel));
    errorAlert_ = box;
    box->open();
}

void SkillCatalogView::newSkill() { presentation_->present(SkillDraft{}); }

void SkillCatalogView::importSkill() { presentation_->startImport(); }

}  // namespace tessaloom
