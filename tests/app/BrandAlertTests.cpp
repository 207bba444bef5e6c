// The program's own short dialogs: the rename alert of the chat and the
// projects, and the kit's alert it is made of.
#include "TessaloomApp/Views/Kit/BrandAlert.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/RenameDialog.hpp"
#include "TessaloomApp/Views/Kit/SettingsKit.hpp"
#include "app/WidgetTestSupport.hpp"

#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace tessaloom;

namespace {

// The keys a user presses in the rename alert opened over a window, and
// what is saved: Return saves what was typed, a blank name saves nothing,
// Escape leaves the name as it was.
TEST(RenameDialog, returnSavesWhatWasTypedAndEscapeCancels) {
    struct Case {
        const char* name;
        QString typed;
        Qt::Key key;
        std::vector<QString> saved;
        bool closes;
    };
    const Case cases[] = {
        {"return saves", QStringLiteral("새 이름"), Qt::Key_Return, {QStringLiteral("새 이름")}, true},
        {"enter saves", QStringLiteral("새 이름"), Qt::Key_Enter, {QStringLiteral("새 이름")}, true},
        {"blank stays open", QStringLiteral("   "), Qt::Key_Return, {}, false},
        {"escape cancels", QStringLiteral("새 이름"), Qt::Key_Escape, {}, true},
    };
    for (const auto& c : cases) {
        QWidget window;
        window.resize(800, 600);
        window.show();
        std::vector<QString> saved;
        QPointer<QDialog> dialog = openRenameDialog(&window, QStringLiteral("이름 바꾸기"), QStringLiteral("대화 이름"),
                                                    QStringLiteral("예전 이름"), [&](const QString& s) { saved.push_back(s); });
        ASSERT_TRUE(dialog);
        auto* field = dialog->findChild<QLineEdit*>();
        ASSERT_TRUE(field);
        EXPECT_EQ(field->text(), QStringLiteral("예전 이름")) << c.name;
        EXPECT_EQ(field->accessibleName(), QStringLiteral("대화 이름")) << c.name;
        field->setText(c.typed);
        QTest::keyClick(field, c.key);
        QCoreApplication::processEvents();
        EXPECT_EQ(saved, c.saved) << c.name;
        EXPECT_EQ(!dialog || !dialog->isVisible(), c.closes) << c.name;
        delete dialog.data();
    }
}

// The alert is drawn by the program: a wide rounded field, the kit's
// buttons, every control named.
TEST(RenameDialog, isTheKitsAlertWithARoundedFieldAcrossIt) {
    QWidget window;
    QPointer<QDialog> dialog = openRenameDialog(&window, QStringLiteral("프로젝트 이름 바꾸기"),
                                                QStringLiteral("프로젝트 이름"), QStringLiteral("분기 보고"), {});
    auto* alert = qobject_cast<BrandAlert*>(dialog.data());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->accessibleName(), QStringLiteral("프로젝트 이름 바꾸기"));
    auto* input = alert->findChild<BrandInput*>();
    ASSERT_TRUE(input);
    EXPECT_GE(input->width(), alert->width() - 2 * 24);
    std::vector<QString> names;
    for (BrandButton* b : alert->buttons()) names.push_back(b->accessibleName());
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("취소"), QStringLiteral("저장")}));
    tessaloom::testing::keep(tessaloom::testing::render(*alert), QStringLiteral("rename-alert"));
    delete dialog.data();
}

// Buttons too wide for one row stand one under the other, the way out last;
// Return presses the default button, or the button that holds the focus.
TEST(BrandAlert, stacksWideButtonsAndReturnPressesTheDefaultOrFocusedOne) {
    QWidget window;
    window.show();
    std::vector<std::string> pressed;
    auto* alert = new BrandAlert(&window, QStringLiteral("'보고서'를 지울까요?"), QStringLiteral("되돌릴 수 없어요."));
    BrandButton* cancel = alert->addButton(QStringLiteral("취소"), BrandAlert::Role::cancel);
    alert->addButton(QStringLiteral("지우기"), BrandAlert::Role::destructive, [&] { pressed.push_back("app"); });
    alert->addButton(QStringLiteral("지우고 앞으로도 기록 안 함"), BrandAlert::Role::destructive,
                     [&] { pressed.push_back("exclude"); });
    BrandButton* theme = alert->addButton(QStringLiteral("'학업' 분야째 지우기 (업무 12개)"), BrandAlert::Role::destructive,
                                          [&] { pressed.push_back("theme"); });
    EXPECT_EQ(alert->defaultButton(), theme) << "the last confirming button unless set";
    alert->setDefaultButton(cancel);
    QPointer<BrandAlert> guard = alert;
    alert->show();
    QCoreApplication::processEvents();
    EXPECT_GT(cancel->y(), theme->y()) << "stacked, the way out last";
    EXPECT_EQ(theme->width(), cancel->width());
    tessaloom::testing::keep(tessaloom::testing::render(*alert), QStringLiteral("alert-stacked"));
    QTest::keyClick(alert, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(pressed.empty()) << "the default is the way out";
    EXPECT_TRUE(!guard || !guard->isVisible());
    delete guard.data();

    auto* second = new BrandAlert(&window, QStringLiteral("지울까요?"));
    second->addButton(QStringLiteral("취소"), BrandAlert::Role::cancel);
    BrandButton* erase = second->addButton(QStringLiteral("지우기"), BrandAlert::Role::destructive, [&] { pressed.push_back("erase"); });
    second->show();
    erase->setFocus();
    QTest::keyClick(erase, Qt::Key_Return);
    EXPECT_EQ(pressed, std::vector<std::string>{"erase"});
    delete second;
}

}  // namespace
