#pragma once
// The about box: the program version and the links to the user agreement and privacy policy.
#include "ui_toolkit/markup_window.h"

#include <QUrl>

#include <functional>

class DlgAbout2 : public CMarkupWindow {
 public:
  // The product's pages that "license" and "privacy" open.
  static const char kLicenseUrl[];
  static const char kPrivacyUrl[];

  DlgAbout2();
  // Replaces the desktop's URL opener (tests).
  void SetUrlOpener(std::function<void(const QUrl&)> opener) { open_url_ = std::move(opener); }

 protected:
  void Notify(const QString& name, const QString& sender) override;

 private:
  std::function<void(const QUrl&)> open_url_;
};
