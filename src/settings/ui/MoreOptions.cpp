#include "settings/ui/MoreOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>
#include <QVBoxLayout>

#include "settings/ui/SpinEdit.h"

namespace vantor::settings {
namespace {

// The same addresses the command line refuses: a password goes in a file, a
// web hook's secret in its path.
std::optional<QString> NotifyUrlRefusal(const QString& text) {
    if (QUrl(text).userInfo().isEmpty()) {
        return std::nullopt;
    }
    return QStringLiteral(
        "The address to post to may not hold a user or password: put a token in its path "
        "instead.");
}

std::optional<QString> MqttUrlRefusal(const QString& text) {
    if (QUrl(text).password().isEmpty()) {
        return std::nullopt;
    }
    return QStringLiteral(
        "The MQTT address may not hold a password: name a file holding it as the MQTT "
        "password file.");
}

// The server's address as the history takes it; its password comes from
// libpq's own files.
std::optional<QString> HistoryServerRefusal(const QString& text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("postgresql") &&
         url.scheme() != QLatin1String("postgres")) ||
        url.path().size() < 2) {
        return QStringLiteral(
            "The history server's address reads postgresql://[user@]host[:port]/dbname.");
    }
    if (url.userInfo().contains(QLatin1Char(':'))) {
        return QStringLiteral(
            "The history server's address may not hold a password: keep it in ~/.pgpass (or "
            "the file PGPASSFILE names).");
    }
    return std::nullopt;
}

// Where the history lives is told by its address alone (empty: this
// computer); the choice beside it empties the address on "this computer".
// Texts are stored before choices, so that the choice has the last word.
std::vector<MoreOption> HistoryPlace() {
    MoreOption place =
        Entry(MoreOption::Kind::Choice, "cbHistoryPlace", QStringLiteral("Scan &history:"),
              QStringLiteral("Where the scans are saved: this computer's own file, or a "
                             "PostgreSQL server that several sites share."));
    place.choices = {QStringLiteral("this computer"), QStringLiteral("a PostgreSQL server")};
    place.read = [](const TOptionsSetting& record) {
        return record.HistoryDatabase.trimmed().isEmpty() ? 0 : 1;
    };
    place.write = [](TOptionsSetting& record, int value) {
        if (value == 0) {
            record.HistoryDatabase.clear();
        }
    };
    MoreOption server = Text(
        "eHistoryServer", QStringLiteral("Ser&ver address:"),
        QStringLiteral("postgresql://[user@]host[:port]/dbname[?sslmode=require]. The password "
                       "comes from ~/.pgpass, PGPASSFILE or a PGSERVICE service file; an "
                       "address holding one is refused."),
        &TOptionsSetting::HistoryDatabase, HistoryServerRefusal);
    server.enabledBy = "cbKeepHistory";
    place.enabledBy = "cbKeepHistory";
    return {place, server};
}

MoreOptionGroup TellingGroup() {
    return {
        QStringLiteral("When an auto-refresh finds changes"),
        {Text("eChangeCommand", QStringLiteral("Run &command:"),
              QStringLiteral("Runs this command (no shell; quote as in one) with the changes as "
                             "JSON on its input and their counts in VANTOR_NEW, VANTOR_GONE, "
                             "VANTOR_CHANGED and VANTOR_MOVED. Empty: none."),
              &TOptionsSetting::ChangeCommand),
         Text("eChangeNotifyUrl", QStringLiteral("&Post to URL:"),
              QStringLiteral("Posts the changes as JSON to this http:// or https:// address. "
                             "An address holding a user or password is refused. Empty: none."),
              &TOptionsSetting::ChangeNotifyUrl, NotifyUrlRefusal),
         Text("eChangeMqttUrl", QStringLiteral("Publish to M&QTT:"),
              QStringLiteral("mqtt://[user@]host[:port]/prefix: publishes the changes to "
                             "prefix/changes and who is present to prefix/device/... "
                             "Empty: none."),
              &TOptionsSetting::ChangeMqttUrl, MqttUrlRefusal),
         Text("eChangeMqttPasswordFile", QStringLiteral("MQTT pass&word file:"),
              QStringLiteral("A file whose first line is the MQTT password; the password "
                             "itself is never kept in the options. Empty: none."),
              &TOptionsSetting::ChangeMqttPasswordFile),
         Flags("fsChangeKinds", QStringLiteral("Tell of:"),
               QStringLiteral("The changes told these ways: hosts new to the history, gone since "
                              "the last scan, with a changed name or hardware address, moved to "
                              "another address, or back after being gone. The desktop notice "
                              "tells of every change."),
               &TOptionsSetting::ChangeAlertKinds, kChangeKindWords,
               {QStringLiteral("New"), QStringLiteral("Gone"), QStringLiteral("Changed"),
                QStringLiteral("Moved"), QStringLiteral("Back")}),
         Check("cbChangeUnknownOnly", QStringLiteral("Only devices not yet known"),
               QStringLiteral("Leaves out devices you have marked known (in the Device dialog, "
                              "or View, Mark All Shown as Known)."),
               &TOptionsSetting::ChangeUnknownOnly, false)}};
}

std::vector<MoreOptionGroup> BuildGroups() {
    MoreOption scansKept =
        Number("seHistoryScans", QStringLiteral("Scans &kept per target set:"),
               QStringLiteral("How many scans of each set of targets the history keeps; the oldest "
                              "go as new ones are saved."),
               &TOptionsSetting::HistoryScans, {1, kMaxHistoryScans, 1, kDefaultHistoryScans});
    scansKept.enabledBy = "cbKeepHistory";
    // The devices, and so their known marks, are the history's.
    MoreOption markUnknown =
        Check("cbMarkUnknownDevices", QStringLiteral("Mark devices not yet known"),
              QStringLiteral("Rows of devices you have not marked known (in the Device dialog, "
                             "or View, Mark All Shown as Known) are shown in bold."),
              &TOptionsSetting::MarkUnknownDevices, true);
    markUnknown.enabledBy = "cbKeepHistory";
    MoreOption site =
        Text("eSite", QStringLiteral("S&ite:"),
             QStringLiteral("The site every saved scan records, e.g. the office or network it "
                            "surveys; scans compare with earlier scans of the same site alone, "
                            "and each site has its own devices. Empty: this computer's name."),
             &TOptionsSetting::Site);
    site.enabledBy = "cbKeepHistory";
    std::vector<MoreOption> history = {
        Check("cbKeepHistory", QStringLiteral("Keep a scan history"),
              QStringLiteral("Saves every finished scan with its rows, to compare later scans "
                             "with and to open again (View, Scan History)."),
              &TOptionsSetting::KeepHistory, true),
        scansKept, site};
    for (MoreOption& option : HistoryPlace()) {
        history.push_back(std::move(option));
    }
    return {
        {QStringLiteral("Sweep"),
         {Number("seSweepInFlight", QStringLiteral("&Addresses in flight per thread:"),
                 QStringLiteral("Echo requests each scan thread keeps out at once. At 1 a thread "
                                "waits for each address's answer or time-out before the next; "
                                "more finish a silent range sooner."),
                 &TOptionsSetting::SweepInFlight,
                 {1, kMaxSweepInFlight, 1, kDefaultSweepInFlight})}},
        {QStringLiteral("Host information"),
         {Check("cbExtendedHostInfo", QStringLiteral("Identify hosts beyond NetBIOS"),
                QStringLiteral("Where NetBIOS tells none: the hardware address from the kernel's "
                               "neighbour table, its vendor, and a local host's DNS or mDNS "
                               "name; local hosts that drop ping but answer ARP are listed too."),
                &TOptionsSetting::ExtendedHostInfo, kDefaultExtendedHostInfo),
          Check("cbIdentifyKinds", QStringLiteral("Identify &device kinds"),
                QStringLiteral("Tells computers, printers, phones, TVs, NAS, routers, cameras and "
                               "smart-home devices apart by what they announce, shown in the Kind "
                               "and Model columns: DNS-SD services and the UPnP description of "
                               "local hosts (UDP 5353 and 1900, and the description's port on the "
                               "same host; with the option above), the web page titles and SSH "
                               "banner of ports the port scan found open, the vendor and NetBIOS "
                               "data. Off: no packet beyond these is sent."),
                &TOptionsSetting::IdentifyKinds, kDefaultIdentifyKinds)}},
        {QStringLiteral("Scan history"), history},
        {QStringLiteral("Changes"),
         {Check("cbMarkChanges", QStringLiteral("Mark changes since the last scan"),
                QStringLiteral("After a scan of the same targets as an earlier one: new hosts "
                               "green, gone hosts listed in red with their last known cells, a "
                               "changed name or MAC address marked on its cell."),
                &TOptionsSetting::MarkChanges, true)}},
        {QStringLiteral("Devices"), {markUnknown}},
        TellingGroup(),
    };
}

int ValueOf(const MoreOption& option, QWidget* control) {
    switch (option.kind) {
        case MoreOption::Kind::Check:
            return static_cast<QCheckBox*>(control)->isChecked() ? 1 : 0;
        case MoreOption::Kind::Number:
            return static_cast<QSpinBox*>(control)->value();
        case MoreOption::Kind::Choice:
            return static_cast<QComboBox*>(control)->currentIndex();
        case MoreOption::Kind::Text:
        case MoreOption::Kind::Flags:
            break;
    }
    return 0;
}

void SetValueOf(const MoreOption& option, QWidget* control, int value) {
    switch (option.kind) {
        case MoreOption::Kind::Check:
            static_cast<QCheckBox*>(control)->setChecked(value != 0);
            break;
        case MoreOption::Kind::Number:
            static_cast<QSpinBox*>(control)->setValue(value);
            break;
        case MoreOption::Kind::Choice:
            static_cast<QComboBox*>(control)->setCurrentIndex(value);
            break;
        case MoreOption::Kind::Text:
        case MoreOption::Kind::Flags:
            break;
    }
}

QWidget* MakeControl(const MoreOption& option, QWidget* parent) {
    switch (option.kind) {
        case MoreOption::Kind::Check:
            return new QCheckBox(option.caption, parent);
        case MoreOption::Kind::Number: {
            auto* field =
                new SpinEdit(option.minimum, option.maximum, option.step, option.design, parent);
            field->setFixedWidth(option.width);
            return field;
        }
        case MoreOption::Kind::Choice: {
            auto* box = new QComboBox(parent);
            box->addItems(option.choices);
            return box;
        }
        case MoreOption::Kind::Text: {
            auto* field = new QLineEdit(parent);
            field->setClearButtonEnabled(true);
            field->setMinimumWidth(260);
            return field;
        }
        case MoreOption::Kind::Flags: {
            auto* boxes = new QWidget(parent);
            auto* line = new QHBoxLayout(boxes);
            line->setContentsMargins(0, 0, 0, 0);
            for (const QString& caption : option.choices) {
                line->addWidget(new QCheckBox(caption, boxes));
            }
            return boxes;
        }
    }
    return nullptr;
}

}  // namespace

MoreOption Entry(MoreOption::Kind kind, const char* name, const QString& caption,
                 const QString& tooltip) {
    MoreOption option;
    option.kind = kind;
    option.name = name;
    option.caption = caption;
    option.tooltip = tooltip;
    return option;
}

MoreOption Check(const char* name, const QString& caption, const QString& tooltip,
                 platform::AtomicValue<bool> TOptionsSetting::*field, bool design) {
    MoreOption option = Entry(MoreOption::Kind::Check, name, caption, tooltip);
    option.design = design ? 1 : 0;
    option.read = [field](const TOptionsSetting& record) { return (record.*field).Load() ? 1 : 0; };
    option.write = [field](TOptionsSetting& record, int value) { record.*field = value != 0; };
    return option;
}

MoreOption Number(const char* name, const QString& caption, const QString& tooltip,
                  platform::AtomicValue<int> TOptionsSetting::*field, NumberRange range) {
    MoreOption option = Entry(MoreOption::Kind::Number, name, caption, tooltip);
    option.design = range.design;
    option.minimum = range.minimum;
    option.maximum = range.maximum;
    option.step = range.step;
    option.read = [field](const TOptionsSetting& record) { return (record.*field).Load(); };
    option.write = [field](TOptionsSetting& record, int value) { record.*field = value; };
    return option;
}

MoreOption Text(const char* name, const QString& caption, const QString& tooltip,
                QString TOptionsSetting::*field,
                std::function<std::optional<QString>(const QString&)> refusal) {
    MoreOption option = Entry(MoreOption::Kind::Text, name, caption, tooltip);
    option.readText = [field](const TOptionsSetting& record) { return record.*field; };
    option.writeText = [field](TOptionsSetting& record, const QString& text) {
        record.*field = text.trimmed();
    };
    option.refusal = std::move(refusal);
    return option;
}

MoreOption Flags(const char* name, const QString& caption, const QString& tooltip,
                 QString TOptionsSetting::*field, const QStringList& words,
                 const QStringList& captions) {
    MoreOption option = Entry(MoreOption::Kind::Flags, name, caption, tooltip);
    option.words = words;
    option.choices = captions;
    option.readText = [field](const TOptionsSetting& record) { return record.*field; };
    option.writeText = [field](TOptionsSetting& record, const QString& text) {
        record.*field = text;
    };
    return option;
}

const std::vector<MoreOptionGroup>& MoreOptionGroups() {
    static const std::vector<MoreOptionGroup> groups = BuildGroups();
    return groups;
}

MoreOptionsPage::MoreOptionsPage(QWidget* parent, const std::vector<MoreOptionGroup>& groups)
    : QWidget(parent) {
    auto* page = new QVBoxLayout(this);
    for (const MoreOptionGroup& group : groups) {
        auto* frame = new QGroupBox(group.title, this);
        new QVBoxLayout(frame);
        for (const MoreOption& option : group.options) {
            AddControl(option, frame);
        }
        page->addWidget(frame);
    }
    refused_ = new QLabel(this);
    refused_->setObjectName(QStringLiteral("lbOptionRefused"));
    refused_->setWordWrap(true);
    refused_->setStyleSheet(QStringLiteral("color: #b00020;"));
    refused_->hide();
    page->addWidget(refused_);
    page->addStretch();
    for (const Bound& bound : bound_) {
        if (bound.option->enabledBy != nullptr) {
            auto* box = findChild<QCheckBox*>(QString::fromLatin1(bound.option->enabledBy));
            connect(box, &QCheckBox::toggled, bound.row, &QWidget::setEnabled);
        }
    }
}

// A check box stands alone; a number or a choice follows its caption on one
// row, indented under the box that enables it.
void MoreOptionsPage::AddControl(const MoreOption& option, QWidget* frame) {
    auto* row = new QWidget(frame);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(option.enabledBy != nullptr ? 20 : 0, 0, 0, 0);
    QWidget* control = MakeControl(option, row);
    control->setObjectName(QString::fromLatin1(option.name));
    control->setToolTip(option.tooltip);
    if (option.kind != MoreOption::Kind::Check) {
        auto* label = new QLabel(option.caption, row);
        label->setBuddy(control);
        label->setToolTip(option.tooltip);
        line->addWidget(label);
    }
    line->addWidget(control);
    if (!option.unit.isEmpty()) {
        line->addWidget(new QLabel(option.unit, row));
    }
    line->addStretch();
    frame->layout()->addWidget(row);
    bound_.push_back({&option, control, row});
}

void MoreOptionsPage::ShowRecord(const TOptionsSetting& record) {
    for (const Bound& bound : bound_) {
        if (bound.option->readText) {
            ShowText(bound, bound.option->readText(record));
        } else {
            SetValueOf(*bound.option, bound.control, bound.option->read(record));
        }
    }
    FollowSwitches();
}

void MoreOptionsPage::StoreRecord(TOptionsSetting& record) const {
    for (const Bound& bound : bound_) {
        if (bound.option->writeText) {
            bound.option->writeText(record, TextOf(bound));
        }
    }
    for (const Bound& bound : bound_) {
        if (!bound.option->writeText) {
            bound.option->write(record, ValueOf(*bound.option, bound.control));
        }
    }
}

void MoreOptionsPage::ResetToDefaults() {
    for (const Bound& bound : bound_) {
        if (bound.option->readText) {
            ShowText(bound, bound.option->words.join(QLatin1Char(',')));
        } else {
            SetValueOf(*bound.option, bound.control, bound.option->design);
        }
    }
    FollowSwitches();
}

// A row of flags checks the boxes whose words the text names, in any case.
void MoreOptionsPage::ShowText(const Bound& bound, const QString& text) const {
    if (bound.option->kind == MoreOption::Kind::Text) {
        static_cast<QLineEdit*>(bound.control)->setText(text);
        return;
    }
    QStringList named;
    for (const QString& word : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        named.append(word.trimmed().toLower());
    }
    const auto boxes = bound.control->findChildren<QCheckBox*>();
    for (int i = 0; i < boxes.size() && i < bound.option->words.size(); ++i) {
        boxes[i]->setChecked(named.contains(bound.option->words[i]));
    }
}

QString MoreOptionsPage::TextOf(const Bound& bound) const {
    if (bound.option->kind == MoreOption::Kind::Text) {
        return static_cast<QLineEdit*>(bound.control)->text();
    }
    QStringList checked;
    const auto boxes = bound.control->findChildren<QCheckBox*>();
    for (int i = 0; i < boxes.size() && i < bound.option->words.size(); ++i) {
        if (boxes[i]->isChecked()) {
            checked.append(bound.option->words[i]);
        }
    }
    return checked.join(QLatin1Char(','));
}

void MoreOptionsPage::SettleTyping() {
    for (QSpinBox* field : findChildren<QSpinBox*>()) {
        field->interpretText();
    }
}

QWidget* MoreOptionsPage::RefusedText() {
    for (const Bound& bound : bound_) {
        if (!bound.option->refusal) {
            continue;
        }
        auto* field = static_cast<QLineEdit*>(bound.control);
        if (const auto why = bound.option->refusal(field->text().trimmed())) {
            refused_->setText(*why);
            refused_->show();
            return field;
        }
    }
    refused_->hide();
    return nullptr;
}

QList<QWidget*> MoreOptionsPage::TabOrder() const {
    QList<QWidget*> order;
    for (const Bound& bound : bound_) {
        if (bound.option->kind == MoreOption::Kind::Flags) {
            for (QCheckBox* box : bound.control->findChildren<QCheckBox*>()) {
                order.append(box);
            }
        } else {
            order.append(bound.control);
        }
    }
    return order;
}

// The rows' enabled state where no toggle told it: after the record or the
// defaults were shown without changing a box.
void MoreOptionsPage::FollowSwitches() {
    for (const Bound& bound : bound_) {
        if (bound.option->enabledBy != nullptr) {
            auto* box = findChild<QCheckBox*>(QString::fromLatin1(bound.option->enabledBy));
            bound.row->setEnabled(box->isChecked());
        }
    }
}

}  // namespace vantor::settings
