#include "TessaloomApp/Views/Library/LibraryPicker.hpp"

#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Library/LibraryPreview.hpp"
#include "TessaloomApp/Views/Library/LibraryRows.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomApp/Views/Kit/ThinScrollLight.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace tessaloom {

namespace {

constexpr QColor kFieldFill{0xF5, 0xF2, 0xEE};

// The footer bar of a sheet: a hairline along its top.
class Footer : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRectF(0, 0, width(), 1), Brand::hairline());
    }
};

}  // namespace

LibraryPicker::LibraryPicker(LibraryState& library, std::function<void(const ChatLibraryItem&)> onSelect,
                             QWidget* parent)
    : QDialog(parent), library_(library), onSelect_(std::move(onSelect)) {
    setWindowTitle(QStringLiteral("보관함에서 선택"));
    setAccessibleName(QStringLiteral("보관함에서 선택"));
    resize(600, 480);
    ScreenParts::fill(this, Qt::white);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new LibrarySheetHeader(QStringLiteral("보관함에서 선택"), QStringLiteral("연결한 자료만 답변에 사용해요."), this);
    connect(header, &LibrarySheetHeader::closeRequested, this, &QDialog::reject);
    layout->addWidget(header);

    auto* field = new QWidget(this);
    field->setObjectName(QStringLiteral("pickerSearch"));
    field->setAttribute(Qt::WA_StyledBackground);
    field->setStyleSheet(QStringLiteral("#pickerSearch { background: rgb(%1,%2,%3); border-radius: 8px; }")
                             .arg(kFieldFill.red())
                             .arg(kFieldFill.green())
                             .arg(kFieldFill.blue()));
    field->setFixedHeight(36);
    auto* fieldRow = new QHBoxLayout(field);
    fieldRow->setContentsMargins(12, 0, 12, 0);
    fieldRow->setSpacing(8);
    auto* glass = new QLabel(field);
    glass->setPixmap(SystemSymbol::pixmap(QStringLiteral("magnifyingglass"), 12, Brand::gray,
                                          SystemSymbol::Weight::regular, devicePixelRatioF()));
    fieldRow->addWidget(glass);
    search_ = new QLineEdit(field);
    search_->setFrame(false);
    search_->setPlaceholderText(QStringLiteral("자료 이름 검색"));
    search_->setAccessibleName(QStringLiteral("자료 이름 검색"));
    search_->setFont(BrandFonts::face(QStringLiteral("SUIT-Regular"), 12));
    search_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    fieldRow->addWidget(search_, 1);
    auto* fieldWrap = new QHBoxLayout;
    fieldWrap->setContentsMargins(27, 16, 27, 0);
    fieldWrap->addWidget(field);
    layout->addLayout(fieldWrap);

    auto* listWrap = new QVBoxLayout;
    listWrap->setContentsMargins(27, 4, 27, 0);
    rows_ = new LibraryRows(LibraryRowStyle::picker, this);
    rows_->setAccessibleName(QStringLiteral("보관함 자료"));
    // Rows span the list: a line over them instead of bars beside and under
    // them, which narrowed the rows after they were laid out.
    rows_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ThinScrollLight::attach(rows_);
    listWrap->addWidget(rows_, 1);
    empty_ = new QLabel(this);
    empty_->setTextFormat(Qt::PlainText);
    empty_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    empty_->setContentsMargins(28, 28, 28, 28);
    empty_->setFont(BrandFonts::face(QStringLiteral("SUIT-Regular"), 12));
    QPalette palette = empty_->palette();
    palette.setColor(QPalette::WindowText, Brand::gray);
    empty_->setPalette(palette);
    listWrap->addWidget(empty_, 1);
    layout->addLayout(listWrap, 1);

    auto* footer = new Footer(this);
    footer->setFixedHeight(63);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(24, 0, 24, 0);
    footerRow->addStretch(1);
    auto* done = new BrandButton(QStringLiteral("완료"), BrandButton::Kind::primary, footer);
    done->setAccessibleName(QStringLiteral("완료"));
    footerRow->addWidget(done);
    layout->addWidget(footer);
    connect(done, &QAbstractButton::clicked, this, &QDialog::reject);

    connect(search_, &QLineEdit::textChanged, this, &LibraryPicker::refresh);
    connect(&library_, &LibraryState::itemsChanged, this, &LibraryPicker::refresh);
    refresh();
}

QString LibraryPicker::emptyText() const { return empty_->isVisibleTo(this) ? empty_->text() : QString(); }

void LibraryPicker::refresh() {
    const QString query = search_->text();
    std::vector<LibraryEntry> rows;
    for (const auto& item : library_.items())
        if (query.isEmpty() || QString::fromStdString(item.title).contains(query, Qt::CaseInsensitive)) rows.push_back({item});
    const bool none = rows.empty();
    LibraryActions actions;
    actions.open = [this](const LibraryEntry& entry) {
        if (const auto* item = entry.item()) {
            const ChatLibraryItem chosen = *item;
            if (onSelect_) onSelect_(chosen);
            accept();
        }
    };
    rows_->apply(std::move(rows), std::move(actions));
    rows_->setVisible(!none);
    empty_->setVisible(none);
    empty_->setText(library_.items().empty() ? QStringLiteral("보관한 자료가 없습니다") : QStringLiteral("검색 결과가 없습니다"));
}

}  // namespace tessaloom
