#include "support/ModalDriver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

namespace vantor::test {

namespace {
constexpr int kStuckMs = 10000;
}

ModalDriver::ModalDriver() {
    qApp->installEventFilter(this);
    connect(&timer_, &QTimer::timeout, this, [this] {
        TakeSteps();
        CloseWhenStuck();
    });
    timer_.start(10);
}

ModalDriver::~ModalDriver() {
    qApp->removeEventFilter(this);
}

void ModalDriver::Then(Step step) {
    steps_.push_back(std::move(step));
}

void ModalDriver::ThenChooseFile(const QString& path) {
    Then([path](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // Typed, as a user does: selectFile() races the dialog's own folder
        // listing. The listing can still put a name of its own in the field
        // while it loads, so the name is typed until the dialog has it.
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (edit->text() != path) {
                    edit->setText(path);
                }
                return dialog->selectedFiles() == QStringList{path};
            },
            5000))
            << dialog->selectedFiles().join(' ').toStdString();
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

void ModalDriver::ThenAnswer(QMessageBox::StandardButton answer) {
    Then([answer](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        box->done(answer);
    });
}

bool ModalDriver::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && widget->isWindow() && widget->isModal()) {
            shown_.emplace_back(widget);
        }
    }
    return false;
}

void ModalDriver::TakeSteps() {
    while (!shown_.empty() && !steps_.empty()) {
        const QPointer<QWidget> modal = shown_.front();
        shown_.pop_front();
        if (modal.isNull() || !modal->isVisible()) {
            continue;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal.data())) {
            messages << box->text();
            captions << box->windowTitle();
        }
        const Step step = std::move(steps_.front());
        steps_.pop_front();
        step(modal.data());
    }
}

void ModalDriver::CloseWhenStuck() {
    auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (modal != stuck_) {
        stuck_ = modal;
        stuckFor_.start();
    } else if (modal != nullptr && stuckFor_.hasExpired(kStuckMs)) {
        ADD_FAILURE() << "unanswered " << modal->metaObject()->className();
        modal->reject();
    }
}

}  // namespace vantor::test
