#pragma once

// The options beyond the scan page, on the options dialog's second tab. Each
// is one entry of MoreOptionGroups() (MoreOptions.cpp): the page builds its
// control from the entry, shows the record in it, stores it on OK and resets
// it to its default, so that a new option is one entry there besides its
// field in the settings record and its key in the settings file.

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "settings/Global.h"

class QLabel;

namespace vantor::settings {

struct MoreOption {
    enum class Kind { Check, Number, Choice, Text, Flags };
    Kind kind = Kind::Check;
    const char* name = "";  // the control's object name
    QString caption;        // with its mnemonic, if any
    QString tooltip;        // what the option does
    // Every value as an integer: 0 or 1 for a check box, the index of a
    // choice, the number itself.
    int design = 0;
    std::function<int(const TOptionsSetting&)> read;
    std::function<void(TOptionsSetting&, int)> write;
    // A number's range, step, unit and field width.
    int minimum = 0;
    int maximum = 0;
    int step = 1;
    QString unit;
    int width = 70;
    // A choice's captions, in the order of the field's values; the captions
    // of a row of flags' boxes.
    QStringList choices;
    // The words a row of flags stores, one for each box, as a comma list of
    // the boxes checked; design: all checked.
    QStringList words;
    // A text's field (empty by default), or a row of flags' field, and why a
    // text cannot be taken, if it cannot.
    std::function<QString(const TOptionsSetting&)> readText;
    std::function<void(TOptionsSetting&, const QString&)> writeText;
    std::function<std::optional<QString>(const QString&)> refusal;
    // The object name of a check box on the same page: the option means
    // something, and can be edited, only while that box is on.
    const char* enabledBy = nullptr;
};

struct MoreOptionGroup {
    QString title;
    std::vector<MoreOption> options;
};

// The second tab's groups, in the order shown.
const std::vector<MoreOptionGroup>& MoreOptionGroups();

// Entries of the table, each bound to its field of the record.
MoreOption Entry(MoreOption::Kind kind, const char* name, const QString& caption,
                 const QString& tooltip);
MoreOption Check(const char* name, const QString& caption, const QString& tooltip,
                 platform::AtomicValue<bool> TOptionsSetting::*field, bool design);
struct NumberRange {
    int minimum;
    int maximum;
    int step;
    int design;
};
MoreOption Number(const char* name, const QString& caption, const QString& tooltip,
                  platform::AtomicValue<int> TOptionsSetting::*field, NumberRange range);
// A line of text; refusal, if given, tells why a text cannot be stored.
MoreOption Text(const char* name, const QString& caption, const QString& tooltip,
                QString TOptionsSetting::*field,
                std::function<std::optional<QString>(const QString&)> refusal = {});
// A row of check boxes, one for each of `words`, captioned by `captions`; the
// field holds the words of the boxes checked, as a comma list in that order.
MoreOption Flags(const char* name, const QString& caption, const QString& tooltip,
                 QString TOptionsSetting::*field, const QStringList& words,
                 const QStringList& captions);
// A drop-down; `captions` follow the field's values from 0 (an enumeration's
// order).
template <typename T>
MoreOption Choice(const char* name, const QString& caption, const QString& tooltip,
                  platform::AtomicValue<T> TOptionsSetting::*field, const QStringList& captions,
                  T design) {
    MoreOption option = Entry(MoreOption::Kind::Choice, name, caption, tooltip);
    option.design = static_cast<int>(design);
    option.choices = captions;
    option.read = [field](const TOptionsSetting& record) {
        return static_cast<int>((record.*field).Load());
    };
    option.write = [field](TOptionsSetting& record, int value) {
        record.*field = static_cast<T>(value);
    };
    return option;
}

// The second tab: a titled group frame per group, a control per option.
class MoreOptionsPage : public QWidget {
public:
    // `groups` must outlive the page.
    explicit MoreOptionsPage(QWidget* parent,
                             const std::vector<MoreOptionGroup>& groups = MoreOptionGroups());

    void ShowRecord(const TOptionsSetting& record);
    void StoreRecord(TOptionsSetting& record) const;
    void ResetToDefaults();
    // Number fields still being typed in take their settled value.
    void SettleTyping();
    // The first text that cannot be stored, the page saying why; nothing
    // when every text can be.
    QWidget* RefusedText();
    // The focusable controls in the order of the layout.
    [[nodiscard]] QList<QWidget*> TabOrder() const;

private:
    struct Bound {
        const MoreOption* option;
        QWidget* control;
        QWidget* row;  // what the option's enabledBy box enables
    };

    void AddControl(const MoreOption& option, QWidget* frame);
    void ShowText(const Bound& bound, const QString& text) const;
    [[nodiscard]] QString TextOf(const Bound& bound) const;
    void FollowSwitches();

    std::vector<Bound> bound_;
    QLabel* refused_ = nullptr;
};

}  // namespace vantor::settings
