#pragma once
// Who made the program and where its links lead: the one place for the main window's menu
// links, the About box and the status bar's author line, and for plsr-clean's --version.

#include <QString>

namespace plsr::info {

inline const QString ProductName = QStringLiteral("Pelsaran");
inline const QString Version = QStringLiteral("1.22");
inline const QString MakerName = QStringLiteral("Norvaxe");
inline const QString AuthorName = QStringLiteral("Tavin Orrelo");
inline const QString AuthorMail = QStringLiteral("tavin.orrelo@example.org");
inline const QString CopyrightLine = QStringLiteral("Copyright \u00a9 2001-2026 Norvaxe");
inline const QString MakerWebSite = QStringLiteral("https://norvaxe.example.org/");
inline const QString ProductWebPage = QStringLiteral("https://norvaxe.example.org/pelsaran/");
inline const QString ExampleAccount = QStringLiteral("bob@mail.example.org");
// What the link label's Author property reads back: who wrote the control, and when.
inline const QString LinkLabelCredit = QStringLiteral("VantuURLLabel by Tavin Orrelo, Norvaxe, March 2001");

// Targets handed to the desktop shell.
inline QString authorMailTarget() { return QStringLiteral("mailto:") + AuthorMail; }

} // namespace plsr::info
