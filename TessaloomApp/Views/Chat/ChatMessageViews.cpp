#include "TessaloomApp/Views/Chat/ChatMessageViews.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Chat/AnswerView.hpp"
#include "TessaloomApp/Views/Chat/ChatScreenState.hpp"
#include "TessaloomApp/Views/Chat/ChatWidgets.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomCore/Models/ChatSourceRows.hpp"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tessaloom {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

QLabel* symbol(const QString& name, qreal size, const QColor& color, QWidget* parent,
               SystemSymbol::Weight weight = SystemSymbol::Weight::regular) {
    auto* label = new QLabel(parent);
    label->setPixmap(SystemSymbol::pixmap(name, size, color, weight, parent->devicePixelRatioF()));
    label->setFixedSize(SystemSymbol::side(size), SystemSymbol::side(size));
    return label;
}

// A button without chrome whose label is its layout.
class PlainButton : public ScreenParts::PlainRow {
public:
    PlainButton(const QString& name, QWidget* parent) : PlainRow(parent) { setAccessibleName(name); }
};

// An artifact row: a white card 360 by 68 that opens the preview.
class ArtifactRow : public ScreenParts::PlainRow {
public:
    ArtifactRow(const ChatArtifact& artifact, QWidget* parent) : PlainRow(parent) {
        setFixedSize(360, 68);
        setAccessibleName(q(artifact.title));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 0, 16, 0);
        row->setSpacing(14);
        row->addWidget(symbol("doc.text", 22, Brand::ink, this));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto* title = ChatText::label(q(artifact.title), "SUIT-Medium", 12, Brand::ink, this);
        title->setWordWrap(false);
        texts->addWidget(title);
        texts->addWidget(ChatText::label(q(artifact.format).toUpper() + QStringLiteral(" 결과물, 미리보기"),
                                         "SUIT-Regular", 10, Brand::gray, this));
        row->addLayout(texts, 1);
        row->addSpacing(24);
        row->addWidget(symbol("arrow.up.right", 13, Brand::ink, this));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Brand::line, 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
    }
};

// A numbered source row, 28 high, with a rule above every row but the first.
class SourceRow : public ScreenParts::PlainRow {
public:
    SourceRow(const ChatSource& source, int index, QWidget* parent) : PlainRow(parent), ruled_(index > 0) {
        setFixedHeight(28);
        const QString name = q(sourceRowTitle(source));
        setToolTip(name);
        setAccessibleName(name);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        auto* number = ChatText::label(QString::number(index + 1), "Jost-Book", 10, Brand::gray, this);
        number->setWordWrap(false);
        number->setFixedWidth(14);
        number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(number);
        auto* title = new QLabel(this);
        title->setFont(BrandFonts::face("SUIT-Regular", 11));
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText, Brand::tabText);
        title->setPalette(palette);
        title->setTextFormat(Qt::PlainText);
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        full_ = name;
        title_ = title;
        row->addWidget(title, 1);
        row->addSpacing(8);
        row->addWidget(symbol("arrow.up.right", 9, Brand::gray, this));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!ruled_) return;
        QPainter p(this);
        p.fillRect(QRect(0, 0, width(), 1), Brand::line);
    }
    void resizeEvent(QResizeEvent* event) override {
        PlainRow::resizeEvent(event);
        title_->setText(title_->fontMetrics().elidedText(full_.simplified(), Qt::ElideRight, title_->width()));
    }

private:
    bool ruled_;
    QString full_;
    QLabel* title_;
};

// The label of a text button of the action row.
QAbstractButton* textButton(const QString& text, qreal size, QWidget* parent) {
    auto* button = new PlainButton(text, parent);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = ChatText::label(text, "SUIT-Regular", size, Brand::gray, button);
    label->setWordWrap(false);
    row->addWidget(label);
    return button;
}

}  // namespace

ChatQuestionRow::ChatQuestionRow(const ConversationMessage& question, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    auto* bubble = new ChatBox(ChatPalette::soft, Qt::transparent, 12, this);
    bubble->setMaximumWidth(560);
    auto* inner = new QVBoxLayout(bubble);
    inner->setContentsMargins(14, 10, 14, 10);
    text_ = ChatText::label({}, "SUIT-Regular", 12, Brand::text, bubble, true, 5);
    inner->addWidget(text_);
    row->addWidget(bubble);
    apply(question);
}

void ChatQuestionRow::apply(const ConversationMessage& question) {
    const QString text = q(question.text);
    if (text == shown_) return;
    shown_ = text;
    const int lineHeight = QFontMetrics(text_->font()).lineSpacing() + 5;
    text_->setProperty("plainText", text);
    text_->setTextFormat(Qt::RichText);
    text_->setText(QStringLiteral("<div style=\"line-height:%1px; white-space:pre-wrap\">%2</div>")
                       .arg(lineHeight)
                       .arg(text.toHtmlEscaped()));
    text_->setAccessibleName(text.left(200));
}

ChatAnswerTextFactory ChatAnswerTextFactory::plain() {
    ChatAnswerTextFactory f;
    f.make = [](QWidget* parent, std::function<void(const ChatSource&)>) -> QWidget* {
        auto* label = ChatText::label({}, "SUIT-Regular", 13, Brand::text, parent, true);
        return label;
    };
    f.update = [](QWidget* view, const std::string& text, const std::vector<ChatSource>&) {
        auto* label = static_cast<QLabel*>(view);
        label->setProperty("plainText", q(text));
        label->setText(q(text));
    };
    return f;
}

ChatAnswerTextFactory ChatAnswerTextFactory::rendered() {
    ChatAnswerTextFactory f;
    f.make = [](QWidget* parent, std::function<void(const ChatSource&)> onSource) -> QWidget* {
        auto* view = new AnswerView(parent);
        QObject::connect(view, &AnswerView::sourceChosen, view, [onSource](const ChatSource& s) { onSource(s); });
        return view;
    };
    f.update = [](QWidget* view, const std::string& text, const std::vector<ChatSource>& sources) {
        static_cast<AnswerView*>(view)->apply(q(text), sources);
    };
    return f;
}

ChatAnswerView::ChatAnswerView(ChatScreenState& screen, const ChatAnswerTextFactory& text, QWidget* parent)
    : QWidget(parent), screen_(screen), textFactory_(text) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(12);

    badges_ = new QWidget(this);
    auto* badgeRow = new QHBoxLayout(badges_);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->setSpacing(4);
    badgeRow->addStretch(1);
    column_->addWidget(badges_);

    steps_ = new QWidget(this);
    auto* stepsColumn = new QVBoxLayout(steps_);
    stepsColumn->setContentsMargins(0, 0, 0, 0);
    stepsColumn->setSpacing(6);
    auto* toggle = new PlainButton(QStringLiteral("진행 단계"), steps_);
    auto* toggleRow = new QHBoxLayout(toggle);
    toggleRow->setContentsMargins(0, 0, 0, 0);
    toggleRow->setSpacing(8);
    spinner_ = ScreenParts::busy(toggle, QStringLiteral("답변 작성 중"), 16);
    toggleRow->addWidget(spinner_);
    stepsLabel_ = ChatText::label({}, "SUIT-Regular", 11, Brand::gray, toggle);
    stepsLabel_->setWordWrap(false);
    toggleRow->addWidget(stepsLabel_);
    toggleRow->addStretch(1);
    stepsToggle_ = toggle;
    stepsColumn->addWidget(toggle);
    stepsList_ = new QWidget(steps_);
    stepsColumn_ = new QVBoxLayout(stepsList_);
    stepsColumn_->setContentsMargins(0, 0, 0, 0);
    stepsColumn_->setSpacing(4);
    stepsColumn->addWidget(stepsList_);
    connect(toggle, &QAbstractButton::clicked, this, [this] {
        const bool running = answer_.status == "running";
        screen_.setStepsOpen(answer_.id, running, !screen_.stepsOpen(answer_.id, running));
    });
    column_->addWidget(steps_);

    failure_ = new ChatBox(ChatPalette::soft, Brand::line, 6, this);
    auto* failureColumn = new QVBoxLayout(failure_);
    failureColumn->setContentsMargins(14, 14, 14, 14);
    failureColumn->setSpacing(8);
    auto* failureHead = new QHBoxLayout;
    failureHead->setSpacing(4);
    failureHead->addWidget(symbol("exclamationmark.circle", 12, Brand::ink, failure_));
    auto* failureTitle = ChatText::label(QStringLiteral("응답을 완료하지 못했습니다"), "SUIT-Medium", 12, Brand::ink, failure_);
    failureHead->addWidget(failureTitle, 1);
    failureColumn->addLayout(failureHead);
    failureText_ = ChatText::label({}, "SUIT-Regular", 12, Brand::tabText, failure_, true);
    failureColumn->addWidget(failureText_);
    column_->addWidget(failure_);

    textView_ = textFactory_.make(this, [this](const ChatSource& source) { screen_.setSource(source); });
    column_->addWidget(textView_);

    artifacts_ = new QWidget(this);
    auto* artifactColumn = new QVBoxLayout(artifacts_);
    artifactColumn->setContentsMargins(0, 0, 0, 0);
    artifactColumn->setSpacing(12);
    column_->addWidget(artifacts_);

    proposal_ = new ChatBox(ChatPalette::soft, Brand::line, 6, this);
    auto* proposalRow = new QHBoxLayout(proposal_);
    proposalRow->setContentsMargins(14, 14, 14, 14);
    auto* proposalTexts = new QVBoxLayout;
    proposalTexts->setSpacing(4);
    proposalTitle_ = ChatText::label({}, "SUIT-Medium", 12, Brand::ink, proposal_);
    proposalDetail_ = ChatText::label({}, "SUIT-Regular", 10, Brand::gray, proposal_);
    proposalTexts->addWidget(proposalTitle_);
    proposalTexts->addWidget(proposalDetail_);
    proposalRow->addLayout(proposalTexts, 1);
    proposalButton_ = new BrandButton(QStringLiteral("예약안 확인"), BrandButton::Kind::secondary, proposal_);
    proposalRow->addWidget(proposalButton_);
    connect(proposalButton_, &QAbstractButton::clicked, this, [this] { screen_.setPendingAutomation(answer_); });
    column_->addWidget(proposal_);

    actions_ = new QWidget(this);
    auto* actionRow = new QHBoxLayout(actions_);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(16);
    sourcesToggle_ = new PlainButton(QStringLiteral("출처"), actions_);
    auto* sourcesRow = new QHBoxLayout(sourcesToggle_);
    sourcesRow->setContentsMargins(0, 0, 0, 0);
    sourcesRow->setSpacing(4);
    sourcesRow->addWidget(ChatText::label({}, "SUIT-Regular", 11, Brand::gray, sourcesToggle_));
    sourcesRow->addWidget(symbol("chevron.right", 8, Brand::gray, sourcesToggle_));
    connect(sourcesToggle_, &QAbstractButton::clicked, this, [this] { screen_.toggleSources(answer_.id); });
    actionRow->addWidget(sourcesToggle_);
    auto* copy = new ChatIconButton(QStringLiteral("doc.on.doc"), QStringLiteral("답변 복사"), actions_);
    connect(copy, &QAbstractButton::clicked, this, [this] {
        QClipboard* clipboard = QApplication::clipboard();
        clipboard->clear();
        clipboard->setText(q(answer_.text));
    });
    copy_ = copy;
    actionRow->addWidget(copy);
    interrupted_ = new QWidget(actions_);
    auto* markRow = new QHBoxLayout(interrupted_);
    markRow->setContentsMargins(0, 0, 0, 0);
    markRow->setSpacing(4);
    markRow->addWidget(symbol("record.circle", 11, Brand::tabText, interrupted_));
    auto* markText = ChatText::label(QStringLiteral("중단됨"), "SUIT-Regular", 11, Brand::tabText, interrupted_);
    markText->setWordWrap(false);
    markRow->addWidget(markText);
    actionRow->addWidget(interrupted_);
    retry_ = textButton(QStringLiteral("요청 다시 입력"), 10, actions_);
    connect(retry_, &QAbstractButton::clicked, this, [this] { emit retryRequested(answer_.id); });
    actionRow->addWidget(retry_);
    actionRow->addStretch(1);
    column_->addWidget(actions_);

    sourceList_ = new QWidget(this);
    auto* sourceColumn = new QVBoxLayout(sourceList_);
    sourceColumn->setContentsMargins(0, 0, 0, 0);
    sourceColumn->setSpacing(0);
    column_->addWidget(sourceList_);

    connect(&screen_, &ChatScreenState::listsChanged, this, [this](const std::string& id) {
        if (id != answer_.id) return;
        applySteps();
        applyActions();
        applySources();
    });
}

void ChatAnswerView::apply(const ConversationMessage& answer, const std::vector<QString>& skillTitles) {
    const ConversationMessage before = answer_;
    answer_ = answer;
    const bool first = !applied_;
    applied_ = true;
    applyBadges(skillTitles);
    if (first || before.steps != answer.steps || before.status != answer.status || before.id != answer.id)
        applySteps();
    if (first || before.text != answer.text || before.status != answer.status || before.sources != answer.sources)
        applyBody();
    if (first || before.artifacts != answer.artifacts) applyArtifacts();
    if (first || before.automation != answer.automation || before.approvedAutomationID != answer.approvedAutomationID ||
        before.status != answer.status)
        applyProposal();
    if (first || before.status != answer.status || before.sources != answer.sources || before.id != answer.id) {
        applyActions();
        applySources();
    }
}

void ChatAnswerView::applyBadges(const std::vector<QString>& titles) {
    if (applied_ && titles == badgeTitles_ && badges_->layout()->count() > 1) return;
    badgeTitles_ = titles;
    auto* row = static_cast<QHBoxLayout*>(badges_->layout());
    while (row->count() > 1) {
        QLayoutItem* item = row->takeAt(0);
        delete item->widget();
        delete item;
    }
    for (std::size_t i = 0; i < titles.size(); ++i) row->insertWidget(int(i), new BrandBadge(titles[i], badges_));
    badges_->setVisible(!titles.empty());
}

void ChatAnswerView::applySteps() {
    const bool running = answer_.status == "running";
    steps_->setVisible(running || !answer_.steps.empty());
    spinner_->setVisible(running);
    stepsLabel_->setText(answer_.steps.empty() ? QStringLiteral("답변을 준비하고 있습니다") : q(answer_.steps.back()));
    const bool open = screen_.stepsOpen(answer_.id, running);
    stepsToggle_->setAccessibleDescription(open ? QStringLiteral("열림") : QStringLiteral("닫힘"));
    // Steps only ever grow during a run: rebuild from the first new one.
    while (stepsColumn_->count() > int(answer_.steps.size())) {
        QLayoutItem* item = stepsColumn_->takeAt(stepsColumn_->count() - 1);
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < stepsColumn_->count(); ++i) {
        auto* label = static_cast<QLabel*>(stepsColumn_->itemAt(i)->widget());
        if (ChatText::plain(label) != q(answer_.steps[i])) {
            label->setProperty("plainText", q(answer_.steps[i]));
            label->setText(q(answer_.steps[i]));
        }
    }
    for (std::size_t i = stepsColumn_->count(); i < answer_.steps.size(); ++i)
        stepsColumn_->addWidget(ChatText::label(q(answer_.steps[i]), "SUIT-Regular", 10, Brand::gray, stepsList_));
    stepsList_->setVisible(open && !answer_.steps.empty());
}

void ChatAnswerView::applyBody() {
    const QString trimmed = q(answer_.text).trimmed();
    const bool failed = answer_.status == "failed";
    failure_->setVisible(failed);
    if (failed) {
        failureText_->setProperty("plainText", trimmed);
        failureText_->setText(trimmed);
    }
    const bool showsText = !failed && !trimmed.isEmpty();
    textView_->setVisible(showsText);
    if (showsText) textFactory_.update(textView_, answer_.text, answer_.sources);
}

void ChatAnswerView::applyArtifacts() {
    auto* column = artifacts_->layout();
    while (column->count() > 0) {
        QLayoutItem* item = column->takeAt(0);
        delete item->widget();
        delete item;
    }
    for (const auto& artifact : answer_.artifacts) {
        auto* row = new ArtifactRow(artifact, artifacts_);
        connect(row, &QAbstractButton::clicked, this, [this, artifact] { screen_.setArtifact(artifact); });
        column->addWidget(row);
    }
    artifacts_->setVisible(!answer_.artifacts.empty());
}

void ChatAnswerView::applyProposal() {
    proposal_->setVisible(answer_.automation.has_value());
    if (!answer_.automation) return;
    proposalTitle_->setText(q(answer_.automation->title));
    proposalDetail_->setText(QString::number(answer_.automation->intervalHours) + QStringLiteral("시간마다, 앱 실행 중"));
    const bool approved = answer_.approvedAutomationID.has_value();
    proposalButton_->setText(approved ? QStringLiteral("등록됨") : QStringLiteral("예약안 확인"));
    proposalButton_->setAccessibleName(proposalButton_->text());
    proposalButton_->setEnabled(!approved && answer_.status == "complete");
    proposalButton_->updateGeometry();
}

void ChatAnswerView::applyActions() {
    const bool running = answer_.status == "running";
    actions_->setVisible(!running);
    const bool hasSources = !answer_.sources.empty();
    sourcesToggle_->setVisible(hasSources);
    const bool open = screen_.expandedSources().contains(answer_.id);
    if (hasSources) {
        const QString text = QStringLiteral("출처 %1개").arg(distinctSources(answer_.sources).size());
        auto* row = sourcesToggle_->layout();
        static_cast<QLabel*>(row->itemAt(0)->widget())->setText(text);
        static_cast<QLabel*>(row->itemAt(1)->widget())
            ->setPixmap(SystemSymbol::pixmap(open ? "chevron.down" : "chevron.right", 8, Brand::gray,
                                             SystemSymbol::Weight::regular, devicePixelRatioF()));
        sourcesToggle_->setAccessibleName(text);
        sourcesToggle_->setAccessibleDescription(open ? QStringLiteral("열림") : QStringLiteral("닫힘"));
    }
    interrupted_->setVisible(answer_.status == "cancelled" || answer_.status == "interrupted");
    retry_->setVisible(answer_.status == "failed");
}

void ChatAnswerView::applySources() {
    auto* column = sourceList_->layout();
    const bool open = screen_.expandedSources().contains(answer_.id) && answer_.status != "running";
    while (column->count() > 0) {
        QLayoutItem* item = column->takeAt(0);
        delete item->widget();
        delete item;
    }
    if (open) {
        const auto rows = distinctSources(answer_.sources);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const ChatSource source = rows[i];
            auto* row = new SourceRow(source, int(i), sourceList_);
            connect(row, &QAbstractButton::clicked, this, [this, source] { screen_.setSource(source); });
            column->addWidget(row);
        }
    }
    sourceList_->setVisible(open && !answer_.sources.empty());
}

// Once the transcript has placed the answer, its hint is the answer at the
// width it has. The layout's own hint takes the widest part's wish as the
// width, and asking a long answer's texts for their height there would lay
// them out at a width they are never shown at, on every streamed delta.
QSize ChatAnswerView::sizeHint() const {
    if (!testAttribute(Qt::WA_Resized) || width() <= 0) return QWidget::sizeHint();
    return {width(), column_->totalHeightForWidth(width())};
}

QList<QAbstractButton*> ChatAnswerView::artifactRows() const {
    return artifacts_->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
}

QList<QAbstractButton*> ChatAnswerView::sourceRows() const {
    return sourceList_->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
}

namespace ChatAnswers {

std::optional<std::string> retryDraft(const std::vector<ConversationMessage>& messages, const std::string& answerID) {
    const auto at = std::find_if(messages.begin(), messages.end(), [&](const auto& m) { return m.id == answerID; });
    if (at == messages.end()) return std::nullopt;
    for (auto it = std::make_reverse_iterator(at); it != messages.rend(); ++it)
        if (it->role == "user") return it->text;
    return std::nullopt;
}

}  // namespace ChatAnswers

}  // namespace tessaloom
