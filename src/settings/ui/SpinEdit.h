#pragma once

// The options dialog's numeric field: digits, signs and the decimal separator
// go in, anything else is refused with a beep (Enter included, so it never
// reaches the dialog). A typed value outside the range, or text that is no
// integer, is settled when the field loses the focus: out of range to the
// nearest bound, no integer to the minimum.

#include <QSpinBox>

namespace vantor::settings {

class SpinEdit : public QSpinBox {
public:
    SpinEdit(int minimum, int maximum, int step, int design, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    int valueFromText(const QString& text) const override;

private:
    int Settle(const QString& text) const;
};

}  // namespace vantor::settings
