// The chat's pop-up menus on an X server with and without a compositing
// manager: their rounded corners show what lies beneath, never black.
#include "TessaloomApp/Views/Chat/ComposerKit.hpp"
#include "TessaloomApp/Views/Chat/SidebarPopRow.hpp"
#include "TessaloomApp/Views/Kit/RoundedPopup.hpp"
#include "collectors_x11/X11TestSupport.hpp"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace tessaloom {
namespace {

// A program of the test's own that takes the screen's compositing manager
// selection while it lives, as a compositor does.
class CompositorStandIn {
public:
    CompositorStandIn() {
        c_ = xcb_connect(std::getenv("DISPLAY"), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, 13, "_NET_WM_CM_S0"), nullptr);
        xcb_set_selection_owner(c_, window_, atom->atom, XCB_CURRENT_TIME);
        std::free(atom);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // the request has landed
    }
    ~CompositorStandIn() { xcb_disconnect(c_); }

private:
    xcb_connection_t* c_;
    xcb_window_t window_;
};

// A green window under where the menu opens.
std::unique_ptr<QWidget> greenBackdrop() {
    auto backdrop = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    QPalette green = backdrop->palette();
    green.setColor(QPalette::Window, Qt::green);
    backdrop->setPalette(green);
    backdrop->setAutoFillBackground(true);
    backdrop->setGeometry(100, 100, 400, 300);
    backdrop->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(backdrop.get()));
    return backdrop;
}

// The colour on the screen at `at`, as "#rrggbb".
std::string screenAt(QPoint at) {
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0).name().toStdString();
}

TEST(PopupCorners, withoutACompositorTheMenusCornersShowWhatLiesBeneath) {
    ASSERT_FALSE(RoundedPopup::seeThroughWindows()) << "the test's X server runs no compositing manager";
    const auto backdrop = greenBackdrop();
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
    };
    const Case cases[] = {
        {"sidebar menu",
         [] {
             auto* menu = new PopMenu(200, nullptr);
             menu->addRow(new PopRow(QStringLiteral("pencil"), QStringLiteral("이름 바꾸기"), Qt::black), {});
             menu->addRow(new PopRow(QStringLiteral("trash"), QStringLiteral("삭제"), PopRow::red), {});
             return menu;
         }},
        {"composer menu", [] { return new ComposerPopup(new QLabel(QStringLiteral("파일 업로드")), nullptr); }},
    };
    for (const auto& c : cases) {
        std::unique_ptr<QWidget> popup(c.make());
        popup->adjustSize();
        popup->move(150, 150);
        popup->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup.get())) << c.name;
        EXPECT_FALSE(popup->testAttribute(Qt::WA_TranslucentBackground)) << c.name;
        // Once the menu's white panel is on the screen, its corner pixel is
        // the window beneath it.
        const QPoint inside(150 + popup->width() / 2, 150 + popup->height() - 4);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screenAt(inside) == "#ffffff"; }, 30000)) << c.name << " " << screenAt(inside);
        // The backdrop beneath may still be painting again what an earlier
        // menu covered: its green comes, a corner of the menu never does.
        for (const QPoint corner : {QPoint(150, 150), QPoint(150 + popup->width() - 1, 150 + popup->height() - 1)})
            EXPECT_TRUE(QTest::qWaitFor([&] { return screenAt(corner) == "#00ff00"; }, 30000))
                << c.name << " " << screenAt(corner);
    }
}

TEST(PopupCorners, underACompositingManagerTheMenuIsSeeThrough) {
    {
        CompositorStandIn compositor;
        EXPECT_TRUE(RoundedPopup::seeThroughWindows());
        PopMenu menu(200, nullptr);
        EXPECT_TRUE(menu.testAttribute(Qt::WA_TranslucentBackground));
    }
    EXPECT_TRUE(QTest::qWaitFor([] { return !RoundedPopup::seeThroughWindows(); }, 30000)) << "the selection went with it";
}

}  // namespace
}  // namespace tessaloom
