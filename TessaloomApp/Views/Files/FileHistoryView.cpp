#include "TessaloomApp/Views/Files/FileHistoryView.hpp"

#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/FileSuggestionState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/HoverHighlight.hpp"
#include "TessaloomApp/Views/Kit/PageNumbers.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/ShownName.hpp"
#include "TessaloomCore/Platform/PathText.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tessaloom {
namespace {

constexpr int kPageSize = 20;

struct Column {
    int width;  // 0: all the others leave
    int inset;
};
constexpr Column kColumns[] = {{0, 14}, {130, 12}, {256, 12}, {139, 12}, {190, 12}, {140, 12}};

// One table line: each cell inset on its leading side and set in its column.
QWidget* tableLine(const std::vector<QWidget*>& cells, int height, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(height);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 1);
    row->setSpacing(0);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        auto* frame = new QWidget(line);
        auto* inner = new QHBoxLayout(frame);
        inner->setContentsMargins(kColumns[i].inset, 0, 0, 0);
        inner->setSpacing(0);
        // Cut texts take the whole cell; the others keep their width at its
        // leading edge.
        const bool fills = cells[i] && cells[i]->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored;
        if (cells[i]) {
            cells[i]->setParent(frame);
            inner->addWidget(cells[i], fills ? 1 : 0);
        }
        if (!fills) inner->addStretch(1);
        if (kColumns[i].width) frame->setFixedWidth(kColumns[i].width);
        else frame->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(frame, kColumns[i].width ? 0 : 1);
    }
    auto* rule = new QWidget(line);
    FilesText::fill(rule, Brand::line);
    rule->setFixedHeight(1);
    struct Place : QObject {
        QWidget* rule;
        Place(QWidget* l, QWidget* r) : QObject(l), rule(r) { l->installEventFilter(this); }
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Resize) {
                auto* w = static_cast<QWidget*>(o);
                rule->setGeometry(0, w->height() - 1, w->width(), 1);
            }
            return false;
        }
    };
    new Place(line, rule);
    return line;
}

QLabel* cut(const QString& text, const QColor& color, qreal size) {
    auto* l = FilesText::label(text, "SUIT-Regular", size, color, nullptr);
    l->setAccessibleName(text);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->setMinimumWidth(20);
    l->setToolTip(text);
    // Cut in the middle to the cell's width once it is known.
    struct Elide : QObject {
        QString full;
        Elide(QLabel* l, QString t) : QObject(l), full(std::move(t)) { l->installEventFilter(this); }
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Resize) {
                auto* label = static_cast<QLabel*>(o);
                label->setText(label->fontMetrics().elidedText(full, Qt::ElideMiddle, label->width()));
            }
            return false;
        }
    };
    new Elide(l, text);
    return l;
}

}  // namespace

QString FileHistoryView::label(const std::string& status) {
    if (status == "moved") return QStringLiteral("옮김");
    if (status == "ignored") return QStringLiteral("무시");
    if (status == "undone") return QStringLiteral("되돌림");
    if (status == "gone") return QStringLiteral("직접 처리");
    return QString::fromStdString(status);
}

std::string FileHistoryView::folder(const FileSuggestion& s) {
    if (s.status == "moved" && s.movedTo) return PathText::deletingLastComponent(*s.movedTo);
    return s.suggestedFolder;
}

FileHistoryView::FileHistoryView(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName("fileHistoryView");
    FilesText::fill(this, Qt::white);
    stack_ = new QStackedLayout(this);

    auto* empty = new QWidget(this);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(8);
    emptyColumn->addStretch();
    emptyColumn->addWidget(FilesText::label(QStringLiteral("아직 지난 기록이 없어요"), "SUIT-Medium", 14, Brand::ink, empty), 0,
                           Qt::AlignHCenter);
    emptyColumn->addWidget(FilesText::label(QStringLiteral("정리 제안을 옮기거나 무시하면 여기에 남아요."), "SUIT-Regular", 12,
                                            Brand::gray, empty),
                           0, Qt::AlignHCenter);
    emptyColumn->addStretch();
    stack_->addWidget(empty);

    auto* table = new QWidget(this);
    auto* column = new QVBoxLayout(table);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    title_ = new SectionTitle(QStringLiteral("지난 기록"), 0, table);
    auto* titleBox = new QHBoxLayout;
    titleBox->setContentsMargins(34, 0, 34, 0);
    titleBox->addWidget(title_);
    column->addLayout(titleBox);
    std::vector<QWidget*> heads;
    for (const char* text : {"파일", "분야", "폴더", "처리 결과", "시간"})
        heads.push_back(FilesText::label(QString::fromUtf8(text), "SUIT-Regular", 10, Brand::gray, nullptr));
    heads.push_back(nullptr);
    auto* header = tableLine(heads, 38, table);
    auto* headerBox = new QHBoxLayout;
    headerBox->setContentsMargins(34, 0, 34, 0);
    headerBox->addWidget(header);
    column->addLayout(headerBox);

    auto* rows = new QWidget;
    list_ = new QVBoxLayout(rows);
    list_->setContentsMargins(24, 0, 24, 0);
    list_->setSpacing(0);
    list_->addStretch();
    scroll_ = new QScrollArea(table);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(rows);
    column->addWidget(scroll_, 1);

    pager_ = new PageNumbers(table);
    column->addWidget(pager_, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    connect(pager_, &PageNumbers::select, this, [this](int page) { state_.files().setFileHistoryPage(page); });
    stack_->addWidget(table);

    connect(&state_, &AppState::changed, this, &FileHistoryView::apply);
    apply();
}

void FileHistoryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    state_.files().refreshFileSuggestions();
}

void FileHistoryView::apply() {
    const FileSuggestionState& files = state_.files();
    std::vector<FileSuggestion> decided;
    for (const auto& s : files.fileSuggestions)
        if (s.status != "pending") decided.push_back(s);
    stack_->setCurrentIndex(decided.empty() ? 0 : 1);
    const qint64 total = std::max<qint64>(files.fileHistoryTotal, static_cast<qint64>(decided.size()));
    title_->apply(total);
    const int pages = static_cast<int>((total + kPageSize - 1) / kPageSize);
    pager_->setVisible(pages > 1);
    pager_->apply(files.fileHistoryPage, pages);
    FileFieldMap fields = fileFields(files.taskFields(decided), files.taskList());
    if (decided == shown_ && fields == shownFields_ && files.fileHistoryPage == shownPage_) return;
    const bool pageChanged = shownPage_ >= 0 && files.fileHistoryPage != shownPage_;
    shown_ = decided;
    shownFields_ = std::move(fields);
    shownPage_ = files.fileHistoryPage;
    for (QWidget* row : rows_) row->deleteLater();
    rows_.clear();
    for (const FileSuggestion& s : decided) {
        QWidget* undo = nullptr;
        if (s.status == "moved") {
            auto* button = new QPushButton(QStringLiteral("되돌리기"));
            button->setFlat(true);
            button->setCursor(Qt::PointingHandCursor);
            button->setFont(BrandFonts::face("SUIT-Regular", 11));
            button->setIcon(QIcon(SystemSymbol::pixmap("arrow.uturn.backward", 11, Brand::tabText)));
            button->setAccessibleName(QStringLiteral("되돌리기"));
            button->setStyleSheet("QPushButton { border: none; color: rgb(74,69,65); background: transparent; }");
            connect(button, &QPushButton::clicked, this, [this, s] {
                QMetaObject::invokeMethod(&state_, [this, s] { state_.files().undoSuggestion(s); }, Qt::QueuedConnection);
            });
            undo = button;
        }
        std::optional<FileField> field;
        if (s.id)
            if (const auto it = shownFields_.find(*s.id); it != shownFields_.end()) field = it->second;
        auto* line = tableLine({cut(shownName(s.fileName), Brand::tabText, 11), FilesText::fieldChip(field, Brand::tabText, nullptr),
                                cut(FilesText::display(folder(s)), Brand::tabText, 11),
                                FilesText::label(label(s.status), "SUIT-Regular", 11, Brand::tabText, nullptr),
                                FilesText::label(FilesText::time(s.ts), "SUIT-Regular", 11, Brand::gray, nullptr), undo},
                               46, nullptr);
        auto* row = new HoverHighlight(line, 6, true);
        row->setAccessibleName(shownName(s.fileName));
        list_->insertWidget(list_->count() - 1, row);
        rows_.push_back(row);
    }
    if (pageChanged) scroll_->verticalScrollBar()->setValue(0);
}

}  // namespace tessaloom
