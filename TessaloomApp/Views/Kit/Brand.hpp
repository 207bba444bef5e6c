#pragma once
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>

class QApplication;

namespace tessaloom {

// The one source of colours and brand pictures of every screen. Colours are
// exact sRGB values with a single (light) appearance.
namespace Brand {

inline constexpr QColor ink{36, 21, 15};
inline constexpr QColor text{20, 18, 16};
inline constexpr QColor gray{115, 109, 104};
inline constexpr QColor tabText{74, 69, 65};
inline constexpr QColor line{229, 226, 223};
// The border of the chat's and the projects' cards.
inline constexpr QColor cardLine{233, 231, 229};
inline constexpr QColor sky{180, 208, 228};
inline constexpr QColor sub{170, 170, 170};
inline constexpr QColor accent{138, 117, 102};
inline constexpr QColor accentDark{110, 90, 77};
inline constexpr QColor badgeFill{234, 227, 220};
inline constexpr QColor badgeText{94, 75, 64};
inline constexpr QColor pillFill{230, 225, 219};
inline constexpr QColor chipFill{243, 241, 239};
inline constexpr QColor chipSelectedFill{234, 227, 220};
inline constexpr QColor chipSelectedBorder{204, 190, 179};
inline constexpr QColor chipSelectedText{61, 47, 39};
inline constexpr QColor connected{61, 155, 107};
inline constexpr QColor paper{246, 245, 244};
inline constexpr QColor blue{94, 151, 200};
// What cannot be undone: the labels of erasing and deleting buttons.
inline constexpr QColor danger{208, 57, 43};
// `text` at opacity 0.08: borders and rules of panels, sheets and dialogs.
QColor hairline();

// Brand pictures, loaded once on first use from the resource folder "Brand";
// a null image when the picture is missing or unreadable, for the whole run.
const QImage& wordmark();
const QImage& iconMatte();
const QImage& iconBody();
const QImage& mascot3dBody();
const QImage& mascot3dEyesIdle();
const QImage& mascot3dEyesSmile();
const QImage& menubarBody();
const QImage& openAIMark();

// One light look whatever the desktop theme: the screens are drawn for it.
void applyLightLook(QApplication& app);

}  // namespace Brand

namespace BrandFonts {

// Registers the faces of the brand font folder for this process and returns
// the PostScript names now available, in registration order; empty when the
// folder is missing. Call once before the application object is created.
QStringList registerAll();

// The brand face of that PostScript name ("SUIT-SemiBold", "Jost-Book" ...)
// at `size` points (logical pixels). A face that is not registered is
// replaced by the system face at the same size: weight comes only from the
// face, never from synthesised bold.
QFont face(const QString& postScriptName, qreal size);

// Whether the face is registered and will be drawn as itself.
bool available(const QString& postScriptName);

}  // namespace BrandFonts

}  // namespace tessaloom
