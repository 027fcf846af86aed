#pragma once
// Opening documents and URLs with the desktop's application for them.

#include <QString>
#include <QUrl>

namespace kesta::ui {

// The URL a document name stands for: a name with a scheme of two or more
// letters ("https:", "mailto:", "file:") is taken as a URL; anything else is
// a local path, made absolute against the working directory.
QUrl documentUrl(const QString& pathOrUrl);

// Whether an address taken from a shared place (the server directory, the
// system settings) may be handed to the desktop: a web page (http or https,
// with a host) or, with mail, a mail address (mailto). Anything else (local
// files, file shares, the schemes of other programs) may start a program
// that whoever wrote the address chose.
bool isWebAddress(const QUrl& url, bool mail = false);

// Makes the operating-system layer open documents through
// QDesktopServices::openUrl. Called once by each program with a screen.
void installDesktopServices();

}  // namespace kesta::ui
