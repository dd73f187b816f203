#pragma once

// The About box: product name, version, maker and home page, under a banner
// picture. The banner is a JPEG decoded with libjpeg; a banner that is
// missing or cannot be decoded leaves the box without a picture.

#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QString>

class QLabel;

namespace vantor::settings {

inline const QString kMakerHomePage = QStringLiteral("https://brackel-software.example/ipscan/");
// The banner built into the program.
inline const QString kAboutBannerPath = QStringLiteral(":/vantor/about-banner.jpg");

// Decodes a baseline or progressive JPEG (grey or colour) into an RGB image.
// A null image when the data is no JPEG, is damaged or truncated, or would
// decode to an implausibly large picture.
QImage DecodeJpeg(const QByteArray& bytes);

class TfrmAbout : public QDialog {
    Q_OBJECT

public:
    explicit TfrmAbout(QWidget* owner, const QString& bannerPath = kAboutBannerPath);

    [[nodiscard]] bool HasBanner() const { return hasBanner_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void lbEAddressClick();

    bool hasBanner_ = false;
    QLabel* Label1 = nullptr;
};

}  // namespace vantor::settings
