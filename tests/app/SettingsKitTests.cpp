#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/SettingsKit.hpp"
#include "app/WidgetTestSupport.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

QWidget* box(int w, int h) {
    auto* b = new QWidget;
    b->setFixedSize(w, h);
    return b;
}

}  // namespace

TEST(SettingRow, heightIconSlotAndTooltip) {
    SettingRow plain(QStringLiteral("자동 시작"), std::nullopt, {}, 0, 0, box(40, 20));
    render(plain, QSize(400, plain.sizeHint().height()));
    EXPECT_EQ(plain.sizeHint().height(), 48);
    EXPECT_EQ(plain.titleLabel()->geometry().left(), 0) << "no icon, no leading gap";
    EXPECT_EQ(plain.iconLabel(), nullptr);
    EXPECT_TRUE(plain.titleLabel()->toolTip().isEmpty());

    SettingRow padded(QStringLiteral("자동 시작"), QStringLiteral("로그인할 때 옴브릭을 엽니다"), {QStringLiteral("circle"), {}},
                      20, 20, box(40, 20));
    EXPECT_EQ(padded.sizeHint().height(), 60);
    QTextDocument tip;
    tip.setHtml(padded.titleLabel()->toolTip());
    EXPECT_EQ(tip.toPlainText(), QStringLiteral("로그인할 때 옴브릭을 엽니다"));
    ASSERT_NE(padded.iconLabel(), nullptr);
    EXPECT_EQ(padded.iconLabel()->width(), 18);

    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(Brand::accent);
    SettingRow withImage(QStringLiteral("연결"), std::nullopt, {QStringLiteral("circle"), picture}, 0, 0, box(40, 20));
    const QImage image = render(withImage, QSize(400, 48));
    keep(image, QStringLiteral("setting-row-image"));
    ASSERT_NE(withImage.iconLabel(), nullptr);
    EXPECT_EQ(withImage.iconLabel()->size(), QSize(18, 18));
    EXPECT_EQ(image.pixelColor(withImage.iconLabel()->geometry().center()), Brand::accent) << "the image wins";
}

TEST(SettingCard, everyRowEndsWithAHairlineAndTheCardHasNoOutline) {
    SettingCard card;
    for (const char* title : {"수집", "스크린샷", "다운로드 감시"}) {
        auto* sw = new BrandSwitch;
        card.addRow(new SettingRow(QString::fromUtf8(title), std::nullopt, {}, 0, 0, sw));
    }
    const QImage image = render(card, QSize(420, card.sizeHint().height()));
    keep(image, QStringLiteral("setting-card"));
    EXPECT_EQ(image.height(), 3 * 48);
    int rules = 0;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixelColor(200, y) == Brand::line && image.pixelColor(0, y) == Brand::line) ++rules;
    EXPECT_EQ(rules, 3);
    EXPECT_EQ(image.pixelColor(0, 47), Brand::line);
    EXPECT_EQ(image.pixelColor(0, 143), Brand::line);
    EXPECT_EQ(image.pixelColor(0, 10), QColor(Qt::white));
}

TEST(SectionLabel, takesItsHeightOrItsText) {
    SectionLabel natural(QStringLiteral("일반"), 12, 4, 6);
    const int textHeight = QFontMetrics(BrandFonts::face("SUIT-Medium", 11)).height();
    EXPECT_EQ(natural.sizeHint().height(), textHeight + 18);
    SectionLabel fixed(QStringLiteral("일반"), 0, 4, 0, 24);
    const QImage image = render(fixed, QSize(120, fixed.sizeHint().height()));
    keep(image, QStringLiteral("section-label"));
    EXPECT_EQ(image.height(), 24);
    const QRect ink = inkBounds(image, Qt::white);
    EXPECT_NEAR(ink.center().y(), 12, 2) << "centred in its height";
    EXPECT_GE(ink.left(), 4);
}

TEST(InfoAndNote, areGrayPlainTextWithTheirSpacing) {
    InfoLine info(QStringLiteral("<i>스크린샷은</i> 이 기기에만 저장됩니다."));
    NoteBox note(QStringLiteral("API 키는 키링에 보관됩니다."));
    EXPECT_EQ(info.textFormat(), Qt::PlainText);
    EXPECT_EQ(info.contentsMargins(), QMargins(4, 10, 4, 10));
    EXPECT_EQ(note.contentsMargins(), QMargins(0, 6, 0, 6));
    const QImage image = render(info, QSize(400, info.sizeHint().height()));
    keep(image, QStringLiteral("info-line"));
    EXPECT_TRUE(near(strongest(info, info.rect()), Brand::gray, 6));
    EXPECT_GE(inkBounds(image, Qt::white).top(), 10);
}

TEST(BrandSwitch, showsBothPositionsAndIgnoresClicksWhenDisabled) {
    BrandSwitch sw;
    const QImage off = render(sw);
    keep(off, QStringLiteral("switch-off"));
    EXPECT_EQ(off.size(), QSize(30, 30));
    EXPECT_TRUE(contains(off, BrandSwitch::offColor, {}, 30));
    EXPECT_FALSE(contains(off, Brand::blue, {}, 30));

    QTest::mouseClick(&sw, Qt::LeftButton);
    EXPECT_TRUE(sw.isChecked());
    ASSERT_TRUE(animationsEnd(sw));
    const QImage on = render(sw);
    keep(on, QStringLiteral("switch-on"));
    EXPECT_TRUE(contains(on, Brand::blue, {}, 4));
    EXPECT_FALSE(contains(on, BrandSwitch::offColor, {}, 4));

    hover(sw, true);
    const QImage hovered = render(sw);
    keep(hovered, QStringLiteral("switch-on-hovered"));
    EXPECT_TRUE(near(hovered.pixelColor(15, 1), QColor(243, 243, 243), 1)) << "circular hover shade";
    EXPECT_TRUE(near(hovered.pixelColor(1, 1), Qt::white, 0));

    QWidget container;
    auto* inner = new BrandSwitch(&container);
    container.setEnabled(false);
    QTest::mouseClick(inner, Qt::LeftButton);
    EXPECT_FALSE(inner->isChecked());
    const QImage disabled = render(*inner);
    keep(disabled, QStringLiteral("switch-disabled"));
    int darkest = 255;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) darkest = std::min(darkest, disabled.pixelColor(x, y).green());
    EXPECT_NEAR(darkest, 196 * 0.4 + 255 * 0.6, 3) << "40 % opacity";
}

TEST(BrandMenu, showsTheChosenLabelInTheFieldAndListsEveryOption) {
    BrandMenu menu(QStringLiteral("gpt-5"), {{QStringLiteral("gpt-5"), QStringLiteral("GPT-5")},
                                             {QStringLiteral("local"), QStringLiteral("로컬 & 서버")},
                                             {QStringLiteral("local-2"), QStringLiteral("로컬 & 서버")}},
                   180);
    EXPECT_EQ(menu.shownLabel(), QStringLiteral("GPT-5"));
    const QImage image = render(menu);
    keep(image, QStringLiteral("menu"));
    EXPECT_EQ(image.size(), QSize(180, 36));
    EXPECT_EQ(image.pixelColor(10, 18), kSettingFieldFill);
    EXPECT_TRUE(near(strongest(menu, QRect(12, 0, 60, 36), kSettingFieldFill), Brand::text, 6));
    const int chevronLeft = 180 - 12 - SystemSymbol::side(9);
    EXPECT_TRUE(drawnIn(strongest(menu, QRect(chevronLeft, 0, SystemSymbol::side(9), 36), kSettingFieldFill), Brand::tabText,
                        kSettingFieldFill))
        << "the chevron";

    QSignalSpy spy(&menu, &BrandMenu::selectionChanged);
    QMenu* popup = menu.buildMenu();
    ASSERT_EQ(popup->actions().size(), 3);
    EXPECT_EQ(popup->actions()[1]->text(), QStringLiteral("로컬 && 서버")) << "labels are plain text";
    popup->actions()[2]->trigger();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("local-2"));
    EXPECT_EQ(menu.selection(), QStringLiteral("local-2"));
    delete popup;

    menu.setSelection(QStringLiteral("custom-model"));
    EXPECT_EQ(menu.shownLabel(), QStringLiteral("custom-model")) << "an unknown value shows as itself";
}

TEST(BrandMenu, aLongLabelIsCutAndTheChevronStays) {
    BrandMenu menu(QStringLiteral("x"), {{QStringLiteral("x"), QString(QStringLiteral("아주 긴 모델 이름 ")).repeated(10)}}, 160);
    const QImage image = render(menu);
    keep(image, QStringLiteral("menu-long-label"));
    const int chevronLeft = 160 - 12 - SystemSymbol::side(9);
    EXPECT_TRUE(drawnIn(strongest(menu, QRect(chevronLeft, 0, SystemSymbol::side(9), 36), kSettingFieldFill), Brand::tabText,
                        kSettingFieldFill));
    const QRect text = inkBounds(image, kSettingFieldFill, 40, QRect(0, 0, chevronLeft, 36));
    EXPECT_GE(text.left(), 12);
    EXPECT_LE(text.right(), chevronLeft - 4) << "the label stops before the chevron";
}

TEST(BrandInput, plainOrSecureWithAGrayPlaceholderAndClickAnywhereFocus) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* input = new BrandInput(QString(), QStringLiteral("sk-..."), 220, false, 36);
    auto* other = new QLineEdit;
    layout->addWidget(input);
    layout->addWidget(other);
    window.show();
    QApplication::setActiveWindow(&window);
    other->setFocus();
    QApplication::processEvents();

    const QImage empty = render(*input);
    keep(empty, QStringLiteral("input-empty"));
    EXPECT_EQ(empty.size(), QSize(220, 36));
    EXPECT_EQ(empty.pixelColor(6, 18), kSettingFieldFill);
    EXPECT_TRUE(near(strongest(*input, QRect(12, 0, 80, 36), kSettingFieldFill), Brand::sub, 6)) << "placeholder in sub";

    QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(4, 18));
    EXPECT_TRUE(input->field()->hasFocus()) << "a click on the padding puts the caret in the field";
    QTest::keyClicks(input->field(), QStringLiteral("secret-key"));
    EXPECT_EQ(input->text(), QStringLiteral("secret-key"));
    const QImage typed = render(*input);
    keep(typed, QStringLiteral("input-typed"));
    // The line edit draws its text with subpixel smoothing: a few levels of
    // colour fringe around the token.
    EXPECT_TRUE(near(strongest(*input, QRect(12, 0, 120, 36), kSettingFieldFill), Brand::text, 12));

    input->setSecure(true);
    EXPECT_EQ(input->text(), QStringLiteral("secret-key")) << "turning secure keeps the text";
    EXPECT_NE(input->field()->displayText(), QStringLiteral("secret-key"));
    keep(render(*input), QStringLiteral("input-secure"));
    input->setSecure(false);
    EXPECT_EQ(input->field()->displayText(), QStringLiteral("secret-key"));
}

TEST(SettingField, givesAnyContentTheFieldLook) {
    auto* label = new QLabel(QStringLiteral("서울"));
    SettingField field(label, 36);
    const QImage image = render(field, QSize(140, 36));
    keep(image, QStringLiteral("setting-field"));
    EXPECT_EQ(image.height(), 36);
    EXPECT_EQ(image.pixelColor(6, 18), kSettingFieldFill);
    EXPECT_TRUE(near(image.pixelColor(0, 0), Qt::white, 30)) << "rounded corners";
    EXPECT_GE(label->geometry().left(), 12);
    EXPECT_NEAR(label->geometry().center().y(), 18, 1);
}
