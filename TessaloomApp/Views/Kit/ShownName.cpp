#include "TessaloomApp/Views/Kit/ShownName.hpp"

#include "TessaloomCore/Support/NameText.hpp"

namespace tessaloom {

QString shownName(std::string_view name) { return QString::fromStdString(NameText::escaped(name)); }

QString shownName(const QString& name) { return shownName(name.toStdString()); }

QString sentenceName(std::string_view name) { return QString::fromStdString(NameText::inSentence(name)); }

}  // namespace tessaloom
