#include "TessaloomApp/Views/Kit/Brand.hpp"

#include "TessaloomCore/Storage/BundledResources.hpp"
#include "TessaloomCore/Storage/FontRegistry.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QStyleFactory>
#include <QFontDatabase>

#include <array>

namespace tessaloom {

namespace Brand {

QColor hairline() {
    static const QColor color = QColor::fromRgbF(20 / 255.0f, 18 / 255.0f, 16 / 255.0f, 0.08f);
    return color;
}

namespace {

QImage brandImage(const char* name) {
    auto path = BundledResources::url(name, "png", "Brand");
    if (!path) return {};
    QImage image(QString::fromStdString(path->string()));
    return image;
}

}  // namespace

// Function-local statics: created once, thread-safe, and never looked for
// again when the file was missing.
#define TESSALOOM_BRAND_IMAGE(token, resource) \
    const QImage& token() {                    \
        static const QImage image = brandImage(resource); \
        return image;                          \
    }

TESSALOOM_BRAND_IMAGE(wordmark, "wordmark")
TESSALOOM_BRAND_IMAGE(iconMatte, "icon")
TESSALOOM_BRAND_IMAGE(iconBody, "icon_body")
TESSALOOM_BRAND_IMAGE(mascot3dBody, "mascot3d_body")
TESSALOOM_BRAND_IMAGE(mascot3dEyesIdle, "mascot3d_eyes_idle")
TESSALOOM_BRAND_IMAGE(mascot3dEyesSmile, "mascot3d_eyes_smile")
TESSALOOM_BRAND_IMAGE(menubarBody, "menubar_body")
TESSALOOM_BRAND_IMAGE(openAIMark, "openai_mark")

#undef TESSALOOM_BRAND_IMAGE

}  // namespace Brand

namespace BrandFonts {

namespace {

struct Face {
    const char* postScriptName;
    const char* family;
    const char* style;
    QFont::Weight weight;
};

// The toolkit picks faces by family and style, not by PostScript name. The
// Jost build we ship names its Book weight (400) "Regular".
constexpr std::array<Face, 6> faces{{
    {"SUIT-Regular", "SUIT", "Regular", QFont::Normal},
    {"SUIT-Medium", "SUIT", "Medium", QFont::Medium},
    {"SUIT-SemiBold", "SUIT", "SemiBold", QFont::DemiBold},
    {"SUIT-Bold", "SUIT", "Bold", QFont::Bold},
    {"Jost-Book", "Jost", "Regular", QFont::Normal},
    {"Jost-ExtraLight", "Jost", "ExtraLight", QFont::ExtraLight},
}};

const Face* findFace(const QString& postScriptName) {
    for (const auto& f : faces)
        if (postScriptName == QLatin1String(f.postScriptName)) return &f;
    return nullptr;
}

bool registered(const Face& f) {
    return QFontDatabase::styles(QString::fromLatin1(f.family)).contains(QString::fromLatin1(f.style));
}

}  // namespace

QStringList registerAll() {
    QStringList names;
    auto folder = BundledResources::url("Fonts", std::nullopt, "Brand");
    if (!folder) return names;
    for (const auto& name : FontRegistry::registerDirectory(*folder)) names << QString::fromStdString(name);
    return names;
}

bool available(const QString& postScriptName) {
    const Face* f = findFace(postScriptName);
    return f && registered(*f);
}

QFont face(const QString& postScriptName, qreal size) {
    const Face* f = findFace(postScriptName);
    QFont font;
    if (f && registered(*f)) {
        font = QFont(QString::fromLatin1(f->family));
        font.setStyleName(QString::fromLatin1(f->style));
        font.setWeight(f->weight);
    } else {
        font = QGuiApplication::font();
        font.setWeight(QFont::Normal);
        font.setItalic(false);
    }
    font.setPixelSize(qMax(1, qRound(size)));
    return font;
}

}  // namespace BrandFonts

void Brand::applyLightLook(QApplication& app) {
    app.setStyle(QStyleFactory::create("Fusion"));
    QPalette p;
    p.setColor(QPalette::Window, QColor(246, 245, 244));
    p.setColor(QPalette::WindowText, QColor(20, 18, 16));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(243, 241, 239));
    p.setColor(QPalette::Text, QColor(20, 18, 16));
    p.setColor(QPalette::Button, QColor(243, 241, 239));
    p.setColor(QPalette::ButtonText, QColor(20, 18, 16));
    p.setColor(QPalette::ToolTipBase, Qt::white);
    p.setColor(QPalette::ToolTipText, QColor(20, 18, 16));
    p.setColor(QPalette::Highlight, QColor(138, 117, 102));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(115, 109, 104));
    app.setPalette(p);
}

}  // namespace tessaloom
