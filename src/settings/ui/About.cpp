#include "settings/ui/About.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <functional>

#include "Version.h"

// Resources of a static library are registered by hand, from the global
// namespace.
static void RegisterAboutResources() {
    Q_INIT_RESOURCE(about);
}

namespace vantor::settings {
namespace {

const QString kProductName = QStringLiteral("Vantor IP Scanner");
constexpr JDIMENSION kLargestSide = 4096;

// libjpeg reports a fatal error by calling error_exit, which must not return.
// It jumps back to the setjmp of the decoding step that is running. The steps
// below hold only plain C data, so no C++ object is skipped by the jump; the
// image they write into lives in the caller.
struct JumpingErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf resume;
};

void JumpOnError(j_common_ptr info) {
    auto* manager = reinterpret_cast<JumpingErrorManager*>(info->err);
    std::longjmp(manager->resume, 1);
}

// Warnings mean damaged data; they are counted, never printed.
void CountWarnings(j_common_ptr info, int level) {
    if (level < 0) {
        ++info->err->num_warnings;
    }
}

struct Decoder {
    jpeg_decompress_struct info;
    JumpingErrorManager errors;
};

bool StartDecoding(Decoder& decoder) {
    if (setjmp(decoder.errors.resume)) {
        return false;
    }
    jpeg_read_header(&decoder.info, TRUE);
    decoder.info.out_color_space = JCS_RGB;
    if (decoder.info.image_width > kLargestSide || decoder.info.image_height > kLargestSide) {
        return false;
    }
    jpeg_start_decompress(&decoder.info);
    return decoder.info.output_components == 3;
}

bool ReadRows(Decoder& decoder, unsigned char* bits, qsizetype bytesPerLine) {
    if (setjmp(decoder.errors.resume)) {
        return false;
    }
    while (decoder.info.output_scanline < decoder.info.output_height) {
        JSAMPROW row = bits + qsizetype(decoder.info.output_scanline) * bytesPerLine;
        if (jpeg_read_scanlines(&decoder.info, &row, 1) != 1) {
            return false;
        }
    }
    jpeg_finish_decompress(&decoder.info);
    return decoder.errors.pub.num_warnings == 0;
}

bool CreateDecoder(Decoder& decoder, const unsigned char* data, unsigned long size) {
    decoder.info.err = jpeg_std_error(&decoder.errors.pub);
    decoder.errors.pub.error_exit = JumpOnError;
    decoder.errors.pub.emit_message = CountWarnings;
    if (setjmp(decoder.errors.resume)) {
        return false;
    }
    jpeg_create_decompress(&decoder.info);
    jpeg_mem_src(&decoder.info, data, size);
    return true;
}

// A label that reacts to a click of the left button.
class ClickableLabel : public QLabel {
public:
    ClickableLabel(const QString& text, QWidget* parent, std::function<void()> onClick)
        : QLabel(text, parent), onClick_(std::move(onClick)) {}

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            onClick_();
        }
        QLabel::mouseReleaseEvent(event);
    }

private:
    std::function<void()> onClick_;
};

QImage LoadBanner(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return DecodeJpeg(file.readAll());
}

}  // namespace

QImage DecodeJpeg(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return {};
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto size = static_cast<unsigned long>(bytes.size());

    Decoder decoder{};
    if (!CreateDecoder(decoder, data, size)) {
        jpeg_destroy_decompress(&decoder.info);
        return {};
    }
    QImage image;
    if (StartDecoding(decoder)) {
        image = QImage(int(decoder.info.output_width), int(decoder.info.output_height),
                       QImage::Format_RGB888);
        if (image.isNull() || !ReadRows(decoder, image.bits(), image.bytesPerLine())) {
            image = QImage();
        }
    }
    jpeg_destroy_decompress(&decoder.info);
    return image;
}

TfrmAbout::TfrmAbout(QWidget* owner, const QString& bannerPath) : QDialog(owner) {
    static const bool registered = (RegisterAboutResources(), true);
    Q_UNUSED(registered);
    setWindowTitle(QStringLiteral("About Kelvane IP Scanner"));

    auto* Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setFixedSize(360, 50);
    const QImage banner = LoadBanner(bannerPath);
    hasBanner_ = !banner.isNull();
    if (hasBanner_) {
        Image2->setPixmap(QPixmap::fromImage(banner));
    }

    auto* Image1 = new QLabel(this);
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull()) {
        icon = style()->standardIcon(QStyle::SP_ComputerIcon);
    }
    Image1->setPixmap(icon.pixmap(32, 32));
    Image1->setFixedSize(32, 32);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    auto* Label2 =
        new QLabel(QStringLiteral("Version: %1").arg(QLatin1String(vantor::kVersion)), this);
    auto* lCopywrite = new QLabel(QStringLiteral("Copyright \u00A9 2026 Brackel Software"), this);
    auto* Label3 = new QLabel(QStringLiteral("Small tools for busy networks."), this);
    auto* Panel2 = new QFrame(this);
    Panel2->setFrameShape(QFrame::HLine);
    Panel2->setFrameShadow(QFrame::Sunken);
    Panel2->setFixedHeight(2);

    auto* lbEAddress = new ClickableLabel(kMakerHomePage, this, [this] { lbEAddressClick(); });
    lbEAddress->setObjectName(QStringLiteral("lbEAddress"));
    lbEAddress->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    lbEAddress->setCursor(Qt::PointingHandCursor);

    auto* Button1 = new QPushButton(QStringLiteral("&OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFixedSize(75, 25);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    auto* text = new QVBoxLayout;
    text->addWidget(Label1);
    text->addWidget(Label2);
    text->addSpacing(24);
    text->addWidget(lCopywrite);
    text->addWidget(Label3);
    text->addSpacing(10);
    text->addWidget(Panel2);
    text->addSpacing(6);
    text->addWidget(lbEAddress);
    text->addSpacing(8);
    text->addWidget(Button1, 0, Qt::AlignRight);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(20, 11, 17, 13);
    body->addWidget(Image1, 0, Qt::AlignTop);
    body->addSpacing(28);
    body->addLayout(text);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(Image2);
    page->addLayout(body);
    page->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmAbout::showEvent(QShowEvent* event) {
    Label1->setText(kProductName);
    QDialog::showEvent(event);
}

void TfrmAbout::lbEAddressClick() {
    QDesktopServices::openUrl(QUrl(kMakerHomePage));
}

}  // namespace vantor::settings
