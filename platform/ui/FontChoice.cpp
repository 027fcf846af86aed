/*
 * Asks the installed chooser for a font, or Qt's font dialog when none is installed.
 */
#include "platform/ui/FontChoice.h"

#include <QFontDialog>

namespace kesta::ui {
namespace {

FontChooser& installed() {
  static FontChooser chooser;
  return chooser;
}

}  // namespace

FontChooser setFontChooser(FontChooser chooser) {
  FontChooser old = std::move(installed());
  installed() = std::move(chooser);
  return old;
}

std::optional<QFont> chooseFont(QWidget* parent, const QFont& current, const QString& title) {
  if (installed()) return installed()(parent, current, title);
  bool ok = false;
  const QFont font = QFontDialog::getFont(&ok, current, parent, title);
  // getFont() returns a font even after a cancel, so only `ok` tells the two apart.
  if (!ok) return std::nullopt;
  return font;
}

}  // namespace kesta::ui
