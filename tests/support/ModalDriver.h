#pragma once

// Answers the modal dialogs and message boxes that come up while a test runs,
// one step per showing, in order, as a user would; notes the text of every
// message box it answers. A modal window that no step answers fails the test
// after a while instead of hanging it.

#include <QElapsedTimer>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>

class QDialog;
class QWidget;

namespace vantor::test {

class ModalDriver : public QObject {
public:
    using Step = std::function<void(QWidget*)>;

    ModalDriver();
    ~ModalDriver() override;
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    void Then(Step step);
    // The file dialog gets path typed as its file name and is accepted.
    void ThenChooseFile(const QString& path);
    // The message box is closed with this answer.
    void ThenAnswer(QMessageBox::StandardButton answer);

    // Every step has been taken.
    [[nodiscard]] bool Done() const { return steps_.empty(); }

    QStringList messages;
    QStringList captions;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TakeSteps();
    void CloseWhenStuck();

    QTimer timer_;
    QPointer<QDialog> stuck_;
    QElapsedTimer stuckFor_;
    std::deque<Step> steps_;
    std::deque<QPointer<QWidget>> shown_;
};

}  // namespace vantor::test
