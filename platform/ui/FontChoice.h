#pragma once
// Choosing a font with the system's font dialog. The dialog is modal, so
// tests install a chooser of their own that answers at once.

#include <QFont>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace kesta::ui {

// Returns the chosen font, or nothing when the user cancelled.
using FontChooser = std::function<std::optional<QFont>(QWidget* parent, const QFont& current, const QString& title)>;

// Installs a chooser (an empty one: the font dialog again). Returns the old one.
FontChooser setFontChooser(FontChooser chooser);

// Asks for a font, starting from `current`.
std::optional<QFont> chooseFont(QWidget* parent, const QFont& current, const QString& title = QStringLiteral("Font"));

}  // namespace kesta::ui
