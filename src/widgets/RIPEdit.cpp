#include "widgets/RIPEdit.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

#include "widgets/OctetInput.h"

namespace vantor::widgets {

namespace {

constexpr int kFieldCount = kOctetFields;
constexpr int kOctetLength = kOctetDigits;
constexpr int kMaxOctet = kOctetMax;
constexpr int kPointSize = 9;

// The desktop's colours are dark: the control follows them rather than
// standing out as a white box.
bool IsDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Base).lightness() < palette.color(QPalette::Text).lightness();
}

bool CanTakeFocus(const QWidget* widget) {
    return widget->isVisible() && widget->isEnabled();
}

// The design's 9 points on the white box; on a dark desktop the control
// follows the desktop's font size as it follows its colours.
QFont FieldFont() {
    QFont font = QApplication::font();
    if (!IsDarkPalette(QGuiApplication::palette())) {
        font.setPointSize(kPointSize);
    }
    return font;
}

QFont DotFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(IsDarkPalette(QGuiApplication::palette()) ? QApplication::font().pointSize()
                                                                : kPointSize);
    return font;
}

// Runs a write with the per-edit change notification held back, so a
// property write reports one change however many fields it touched.
class WriteScope {
public:
    explicit WriteScope(int& depth) : depth_(depth) { ++depth_; }
    ~WriteScope() { --depth_; }
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

private:
    int& depth_;
};

}  // namespace

// ---------------------------------------------------------------- TIPMaskEdit

TIPMaskEdit::TIPMaskEdit(TRIPEdit* owner, int number)
    : QLineEdit(owner), owner_(owner), number_(number) {
    setObjectName(QStringLiteral("inRIP%1").arg(number));
    setMaxLength(kOctetLength);
    setFrame(false);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setText(QStringLiteral("0"));
    // Drops and input methods bypass the key rules; the validator keeps them
    // to digits as well.
    setAcceptDrops(false);
    setInputMethodHints(Qt::ImhDigitsOnly);
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(kOctetLength)), this));
}

void TIPMaskEdit::PasteChecked() {
    PasteFrom(QClipboard::Clipboard);
}

void TIPMaskEdit::PasteFrom(QClipboard::Mode mode) {
    if (isReadOnly()) {
        return;
    }
    const QString text = QGuiApplication::clipboard()->text(mode);
    if (text.isEmpty()) {
        return;
    }
    if (owner_->FillWholeAddress(text)) {
        return;
    }
    const QStringView head = QStringView(text).left(kOctetLength);
    if (!IsAsciiDigits(head) || head.toInt() > kMaxOctet) {
        return;
    }
    // Replaces the selection and keeps what fits into the three characters.
    insert(text);
}

void TIPMaskEdit::RunClipboardShortcut(const QKeyEvent& event) {
    if (event.modifiers() != Qt::ControlModifier) {
        return;
    }
    switch (event.key()) {
        case Qt::Key_C:
            copy();
            break;
        case Qt::Key_X:
            if (!isReadOnly()) {
                cut();
            }
            break;
        case Qt::Key_V:
            PasteChecked();
            break;
        default:
            break;
    }
}

bool TIPMaskEdit::RunEditingShortcut(const QKeyEvent& event) {
    if (event.matches(QKeySequence::SelectAll)) {
        selectAll();
        return true;
    }
    // Backspace with nothing left to erase goes on erasing in the octet before.
    if (event.key() == Qt::Key_Backspace && event.modifiers() == Qt::NoModifier &&
        text().isEmpty() && number_ > 1) {
        owner_->MoveFocusToEnd(owner_->Field(number_ - 1));
        return true;
    }
    // An input method or a typing tool may hand over a whole address at once.
    return event.text().size() > 1 && owner_->FillWholeAddress(event.text());
}

void TIPMaskEdit::keyPressEvent(QKeyEvent* event) {
    event->accept();
    if (RunEditingShortcut(*event)) {
        (void)owner_->TakeAutoMove(this);
        return;
    }
    if (!IsModifierKey(event->key()) && owner_->TakeAutoMove(this) && IsDotKey(*event)) {
        // "127" has already moved on; the "." the user types next is the one
        // that would have moved, so it is spent here.
        return;
    }
    switch (ClassifyKey(*event)) {
        case KeyKind::Refuse:
            owner_->Beep();
            RunClipboardShortcut(*event);
            return;
        case KeyKind::Next:
        case KeyKind::Previous: {
            const bool next = ClassifyKey(*event) == KeyKind::Next;
            if (owner_->OnKeyStep(this, next ? TRIPEdit::Step::Next : TRIPEdit::Step::Previous)) {
                return;
            }
            // The focus stayed: the key moves the caret as Right or Left would.
            if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Left) {
                QLineEdit::keyPressEvent(event);
            } else {
                cursorForward(false);
            }
            return;
        }
        case KeyKind::Pass:
            break;
    }
    if (event->matches(QKeySequence::Paste)) {
        PasteChecked();
        return;
    }
    if (IsDroppedText(event->text())) {
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TIPMaskEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // A focus set by the program, or by a window opening onto this field,
    // selects the octet like a Tab does, so that typing replaces it. A mouse
    // click keeps the caret where it landed, and a window coming back keeps
    // the selection its user left.
    const Qt::FocusReason reason = event->reason();
    const bool windowCameBack = reason == Qt::ActiveWindowFocusReason && suspended_;
    if ((reason == Qt::OtherFocusReason || reason == Qt::ActiveWindowFocusReason) &&
        !windowCameBack) {
        selectAll();
    }
    suspended_ = false;
}

void TIPMaskEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    (void)owner_->TakeAutoMove(this);
    // Another window taking over, or this field's own context menu, is no exit.
    const Qt::FocusReason reason = event->reason();
    suspended_ = reason == Qt::ActiveWindowFocusReason;
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
        owner_->OnExit(this);
    }
    update();
}

void TIPMaskEdit::paintEvent(QPaintEvent* event) {
    if (hasFocus()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.setFont(font());
    const QFontMetrics metrics(font());
    // Integer division truncates toward zero: a text wider than the field
    // starts left of its edge rather than being pushed right.
    const int x = (width() - metrics.horizontalAdvance(text())) / 2;
    painter.drawText(x, metrics.ascent(), text());
}

void TIPMaskEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The standard Paste entry is the one wired to the unguarded paste.
    for (QAction* action : menu->actions()) {
        const bool typed = disconnect(action, &QAction::triggered, this, &QLineEdit::paste);
        const bool named = disconnect(action, SIGNAL(triggered()), this, SLOT(paste()));
        if (typed || named) {
            action->setObjectName(QStringLiteral("edit-paste"));
            connect(action, &QAction::triggered, this, &TIPMaskEdit::PasteChecked);
        }
    }
    menu->popup(event->globalPos());
}

void TIPMaskEdit::inputMethodEvent(QInputMethodEvent* event) {
    if (owner_->FillWholeAddress(event->commitString())) {
        event->accept();
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

void TIPMaskEdit::mousePressEvent(QMouseEvent* event) {
    (void)owner_->TakeAutoMove(this);
    QLineEdit::mousePressEvent(event);
    // A click takes the whole octet, as address controls do everywhere, so
    // that typing replaces it instead of running on behind its digits.
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier) {
        selectAll();
    }
}

void TIPMaskEdit::mouseReleaseEvent(QMouseEvent* event) {
    // The middle-button paste of the selection clipboard is a paste too.
    if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        if (rect().contains(event->position().toPoint())) {
            PasteFrom(QClipboard::Selection);
        }
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

// ------------------------------------------------------------------- TRIPEdit

TRIPEdit::TRIPEdit(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    setAutoFillBackground(true);

    // Created in order 1..4, so Tab walks them left to right and then leaves.
    for (int n = 1; n <= kFieldCount; ++n) {
        fields_[n - 1] = new TIPMaskEdit(this, n);
    }
    for (QLabel*& dot : dots_) {
        dot = new QLabel(QStringLiteral("."), this);
        dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    ApplyDesktopLook();
    QCoreApplication::instance()->installEventFilter(this);
    setFocusProxy(Field(1));

    for (TIPMaskEdit* field : fields_) {
        connect(field, &QLineEdit::textChanged, this, [this, field] { OnTextChanged(field); });
    }
}

void TRIPEdit::ApplyDesktopLook() {
    ApplyColours();
    for (TIPMaskEdit* field : fields_) {
        field->setFont(FieldFont());
    }
    for (QLabel* dot : dots_) {
        dot->setFont(DotFont());
    }
    LayOutChildren();
    updateGeometry();
}

void TRIPEdit::ApplyColours() {
    const QPalette desktop = QGuiApplication::palette();
    QPalette colours = desktop;
    if (!IsDarkPalette(desktop)) {
        const QColor greyText = desktop.color(QPalette::Disabled, QPalette::Text);
        for (const QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            colours.setColor(group, QPalette::Window, Qt::white);
            colours.setColor(group, QPalette::Base, Qt::white);
            const QColor ink = group == QPalette::Disabled ? greyText : QColor(Qt::black);
            colours.setColor(group, QPalette::Text, ink);
            colours.setColor(group, QPalette::WindowText, ink);
        }
    } else {
        for (const QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            colours.setColor(group, QPalette::Window, desktop.color(group, QPalette::Base));
            colours.setColor(group, QPalette::WindowText, desktop.color(group, QPalette::Text));
        }
    }
    setPalette(colours);
}

void TRIPEdit::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::ApplicationFontChange) {
        ApplyDesktopLook();
    }
}

bool TRIPEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() &&
        event->type() == QEvent::ApplicationPaletteChange) {
        ApplyDesktopLook();
    }
    return QFrame::eventFilter(watched, event);
}

void TRIPEdit::LayOutChildren() {
    // The design is 120 x 20 with 25-pixel fields on a 30-pixel pitch; a font
    // that needs more room widens the fields so three digits never scroll.
    const QFontMetrics metrics(Field(1)->font());
    constexpr int kInnerMargins = 2 * 2 + 1;  // the line edit's side margins and caret
    const int fieldWidth =
        std::max(25, metrics.horizontalAdvance(QStringLiteral("000")) + kInnerMargins);
    const int fieldHeight = std::max(16, metrics.height());
    const int pitch = fieldWidth + 5;
    constexpr int kFieldTop = 2;
    size_ = QSize(kFieldCount * pitch, fieldHeight + 4);
    resize(size_);

    for (int i = 0; i < kFieldCount; ++i) {
        fields_[i]->setGeometry(pitch * i + 3, kFieldTop, fieldWidth, fieldHeight);
    }
    // Each dot sits centred in the gap between two fields, on their baseline.
    for (int j = 0; j < kFieldCount - 1; ++j) {
        QLabel* dot = dots_[j];
        dot->adjustSize();
        const int gapLeft = pitch * j + 3 + fieldWidth;
        const int gapWidth = pitch - fieldWidth;
        const int baseline = kFieldTop + metrics.ascent();
        dot->move(gapLeft + (gapWidth - dot->width()) / 2,
                  baseline - QFontMetrics(dot->font()).ascent());
    }
}

QSize TRIPEdit::sizeHint() const {
    return size_;
}

bool TRIPEdit::PassesRangeCheck(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return true;
    }
    const std::optional<int> value = ParseInteger(trimmed);
    return value && *value <= kMaxOctet;
}

void TRIPEdit::Beep() {
    emit beeped();
    QApplication::beep();
}

QString TRIPEdit::IPString() const {
    QStringList texts;
    for (const TIPMaskEdit* field : fields_) {
        texts << field->text();
    }
    return texts.join(u'.');
}

void TRIPEdit::setIPString(const QString& text) {
    std::array<int, kFieldCount> octets{};
    QStringView remaining(text);
    for (int taken = 0; !remaining.isEmpty() && taken < kFieldCount; ++taken) {
        const qsizetype dot = remaining.indexOf(u'.');
        const QStringView part = dot < 0 ? remaining : remaining.left(dot);
        const std::optional<int> value = ParseInteger(part);
        if (!value) {
            throw std::invalid_argument("'" + part.toString().toStdString() +
                                        "' is not a valid integer value");
        }
        octets[taken] = *value;
        remaining = dot < 0 ? QStringView() : remaining.mid(dot + 1);
    }

    const QString before = IPString();
    {
        WriteScope scope(writeDepth_);
        for (int n = 1; n <= kFieldCount; ++n) {
            setIPSec(n, octets[n - 1]);
        }
    }
    if (writeDepth_ == 0 && IPString() != before) {
        emit IPStringChanged(IPString());
    }
}

int TRIPEdit::IPSec(int n) const {
    const QString text = Field(n)->text();
    const std::optional<int> value = ParseInteger(text);
    if (!value) {
        throw std::invalid_argument("'" + text.toStdString() + "' is not a valid integer value");
    }
    return *value;
}

void TRIPEdit::setIPSec(int n, int value) {
    const QString before = IPString();
    {
        WriteScope scope(writeDepth_);
        Field(n)->setText(QString::number(std::clamp(value, 0, kMaxOctet)));
    }
    if (writeDepth_ == 0 && IPString() != before) {
        emit IPStringChanged(IPString());
    }
}

void TRIPEdit::NameForScreenReaders(const QString& name) {
    setAccessibleName(name);
    for (TIPMaskEdit* field : fields_) {
        field->setAccessibleName(QStringLiteral("%1, octet %2").arg(name).arg(field->Number()));
    }
}

bool TRIPEdit::WholeEnabled() const {
    return !testAttribute(Qt::WA_ForceDisabled);
}

void TRIPEdit::setWholeEnabled(bool enabled) {
    const bool before = WholeEnabled();
    for (TIPMaskEdit* field : fields_) {
        field->setEnabled(enabled);
    }
    setEnabled(enabled);
    if (WholeEnabled() != before) {
        emit WholeEnabledChanged(enabled);
    }
}

bool TRIPEdit::OnKeyStep(TIPMaskEdit* field, Step step) {
    const int n = field->Number();
    const bool forward = step == Step::Next;
    if (PassesRangeCheck(field->text())) {
        TIPMaskEdit* target = Field(forward ? n % kFieldCount + 1 : (n + 2) % kFieldCount + 1);
        if (!CanTakeFocus(target)) {
            return false;
        }
        target->setFocus(Qt::OtherFocusReason);
        return true;
    }
    // Leaving the control's last octet forward, or its first backward, is not
    // guarded: the octet stays as it is for the exit rule to mend.
    const bool wraps = forward ? n == kFieldCount : n == 1;
    if (wraps) {
        return false;
    }
    field->selectAll();
    Beep();
    return true;
}

void TRIPEdit::OnTextChanged(TIPMaskEdit* field) {
    if (field->text().size() == kOctetLength) {
        const int n = field->Number();
        if (PassesRangeCheck(field->text())) {
            TIPMaskEdit* next = Field(n % kFieldCount + 1);
            MoveFocusTo(next);
            // Only the user's own typing is followed by a habitual ".".
            if (writeDepth_ == 0 && next->hasFocus()) {
                autoMovedTo_ = next;
            }
        } else {
            field->selectAll();
            if (n != kFieldCount) {
                Beep();
            }
        }
    }
    if (writeDepth_ == 0) {
        emit IPStringChanged(IPString());
    }
}

void TRIPEdit::OnExit(TIPMaskEdit* field) {
    // The user has already chosen where the focus goes; mending the octet must
    // not pull it back into this control.
    const bool wasExiting = exiting_;
    exiting_ = true;
    if (!PassesRangeCheck(field->text())) {
        setIPSec(field->Number(), kMaxOctet);
    }
    if (field->text().trimmed().isEmpty()) {
        field->setText(QStringLiteral("0"));
    }
    exiting_ = wasExiting;
}

bool TRIPEdit::TakeAutoMove(const TIPMaskEdit* field) {
    const bool arrived = autoMovedTo_ == field;
    autoMovedTo_ = nullptr;
    return arrived;
}

bool TRIPEdit::FillWholeAddress(const QString& text) {
    const auto octets = WholeAddress(text);
    if (!octets || Field(1)->isReadOnly()) {
        return false;
    }
    const QString before = IPString();
    {
        // The octets arrive together: the focus must not walk along them.
        WriteScope scope(writeDepth_);
        const bool wasExiting = std::exchange(exiting_, true);
        for (int n = 1; n <= kFieldCount; ++n) {
            setIPSec(n, (*octets)[n - 1]);
        }
        exiting_ = wasExiting;
    }
    MoveFocusToEnd(Field(kFieldCount));
    if (IPString() != before) {
        emit IPStringChanged(IPString());
    }
    return true;
}

void TRIPEdit::MoveFocusToEnd(TIPMaskEdit* target) {
    if (!CanTakeFocus(target)) {
        return;
    }
    target->setFocus(Qt::OtherFocusReason);
    target->deselect();
    target->end(false);
}

void TRIPEdit::MoveFocusTo(TIPMaskEdit* target) {
    if (!exiting_ && CanTakeFocus(target)) {
        target->setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace vantor::widgets
