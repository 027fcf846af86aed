#pragma once
// KestaCli: the command-line client. It starts as the client does (the
// settings of the server directory, the two databases, the login), runs
// one verb and ends. It works through the client's window-free code: the
// tab settings and filter tables for lists, the rules and lookup lists and
// the request editor for saves and deletes, the change log, the notes and
// relations helpers of the data layer.
//
// Exit status: 0 done, 1 refused (the message on standard error), 2 not
// found, 3 could not start or log in. Standard output carries only data.

#include <QString>
#include <QStringList>

namespace kesta::cli {

enum ExitCode { Done = 0, Refused = 1, NotFound = 2, CannotStart = 3 };

// The text of --help.
QString helpText();

// Runs the command line (without the program name). A QCoreApplication
// must exist.
int run(const QStringList& arguments);

// Whether the command line asks for a report written to a PDF file (which
// needs the PDF module and a QGuiApplication).
bool wantsPdf(const QStringList& arguments);
// The PDF module beside the program.
QString pdfModulePath();
// Whether the command line asks for a chart (which needs the chart module
// and a QApplication), and that module beside the program.
bool wantsChart(const QStringList& arguments);
QString chartModulePath();

}  // namespace kesta::cli
