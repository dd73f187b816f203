#include "settings/ui/SpinEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <algorithm>

namespace vantor::settings {
namespace {

bool IsTypable(QChar c) {
    return c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-') ||
           QLocale().decimalPoint() == QString(c);
}

}  // namespace

SpinEdit::SpinEdit(int minimum, int maximum, int step, int design, QWidget* parent)
    : QSpinBox(parent) {
    setRange(minimum, maximum);
    setSingleStep(step);
    setValue(design);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

void SpinEdit::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const QString text = event->text();
    const bool printable = !text.isEmpty() && !text.at(0).isNull() && text.at(0).isPrint();
    if (enter || (printable && !std::all_of(text.begin(), text.end(), IsTypable))) {
        QApplication::beep();
        event->accept();
        return;
    }
    QSpinBox::keyPressEvent(event);
}

QValidator::State SpinEdit::validate(QString& input, int& /*pos*/) const {
    if (!std::all_of(input.begin(), input.end(), IsTypable)) {
        return QValidator::Invalid;
    }
    bool isNumber = false;
    const int value = input.toInt(&isNumber);
    return isNumber && value >= minimum() && value <= maximum() ? QValidator::Acceptable
                                                                : QValidator::Intermediate;
}

void SpinEdit::fixup(QString& input) const {
    input = QString::number(Settle(input));
}

int SpinEdit::valueFromText(const QString& text) const {
    return Settle(text);
}

int SpinEdit::Settle(const QString& text) const {
    bool isNumber = false;
    const int value = text.toInt(&isNumber);
    return isNumber ? std::clamp(value, minimum(), maximum()) : minimum();
}

}  // namespace vantor::settings
