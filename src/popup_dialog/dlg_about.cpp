/*
 * Fills the about box from the language strings and the file version. Its two link clicks go
 * through open_url_, which opens them on the desktop unless a test replaced it.
 */
#include "popup_dialog/dlg_about.h"

#include "app/language.h"
#include "basic_lib/system_info.h"

#include <QDesktopServices>

const char DlgAbout2::kLicenseUrl[] = "https://vistra.example/agreement.html";
const char DlgAbout2::kPrivacyUrl[] = "https://vistra.example/privacy.html";

DlgAbout2::DlgAbout2() : CMarkupWindow(QStringLiteral("about.xml"), QStringLiteral("DlgAbout2")) {
  open_url_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

void DlgAbout2::Notify(const QString& name, const QString& sender) {
  if (name == QLatin1String(ui_toolkit::kWindowInit)) {
    // The caption is a format with one %s for the version, in the user's language.
    QString format = GetLanguageString(ClassName(), QStringLiteral("version_desc"));
    // A translation without %s would lose the version, so the built-in English format is used
    // instead. Every %s is replaced; for example, "v%s" with version 1.2 gives "v1.2".
    if (!format.contains(QLatin1String("%s"))) format = QStringLiteral("Version %s");
    SetText(QStringLiteral("version_desc"), QString(format).replace(QLatin1String("%s"), system_info::FileVersion()));
    const QString app_name = GetLanguageString(QStringLiteral("app"), QStringLiteral("NAME"));
    // An empty translation leaves the name the markup already shows.
    if (!app_name.isEmpty()) SetText(QStringLiteral("app_name"), app_name);
  } else if (name == QLatin1String(ui_toolkit::kClick)) {
    if (sender == QLatin1String("license")) open_url_(QUrl(QString::fromLatin1(kLicenseUrl)));
    else if (sender == QLatin1String("privacy")) open_url_(QUrl(QString::fromLatin1(kPrivacyUrl)));
    else if (sender == QLatin1String("cls")) EndModal(2);
  }
}
