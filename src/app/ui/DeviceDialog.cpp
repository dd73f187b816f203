#include "app/ui/DeviceDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "app/DeviceLabels.h"

namespace vantor::app {
namespace {

// The most scans the presence line marks one by one; the count covers all.
constexpr std::size_t kPresenceMarks = 60;

QString Dotted(std::uint32_t address) {
    return QHostAddress(address).toString();
}

QString When(const QDateTime& time) {
    return time.isValid() ? QLocale().toString(time.toLocalTime(), QLocale::ShortFormat)
                          : QStringLiteral("not yet seen in a saved scan");
}

// Every address it answered at, and the last one, in address order.
QString AddressesSeen(const DeviceDetails& details) {
    std::set<std::uint32_t> addresses;
    for (const history::Sighting& sighting : details.presence) {
        if (sighting.answeredAt) {
            addresses.insert(*sighting.answeredAt);
        }
    }
    if (details.device.address) {
        addresses.insert(*details.device.address);
    }
    QStringList texts;
    for (const std::uint32_t address : addresses) {
        texts << Dotted(address);
    }
    return texts.isEmpty() ? QStringLiteral("none") : texts.join(QStringLiteral(", "));
}

QString KeyDetails(const history::Device& device) {
    const QString how = device.hwAddress.isEmpty()
                            ? QStringLiteral(
                                  "Known by its IP address: no hardware address "
                                  "identifies it.")
                            : QStringLiteral("Known by its hardware address, wherever it answers.");
    return device.details.isEmpty() ? how : how + QLatin1Char(' ') + device.details;
}

QLabel* ValueLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    // Host names and the user's text are shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

QString PresenceLine(const std::vector<history::Sighting>& presence) {
    if (presence.empty()) {
        return QStringLiteral("Not in any saved scan");
    }
    const auto answered = std::count_if(presence.begin(), presence.end(),
                                        [](const history::Sighting& s) { return s.answeredAt; });
    QString marks;
    const std::size_t first =
        presence.size() > kPresenceMarks ? presence.size() - kPresenceMarks : 0;
    for (std::size_t i = first; i < presence.size(); ++i) {
        marks += presence[i].answeredAt ? QChar(0x25CF) : QChar(0x25CB);
    }
    return QStringLiteral("Answered in %1 of %2 saved scans: %3%4")
        .arg(answered)
        .arg(presence.size())
        .arg(first > 0 ? QStringLiteral("… ") : QString(), marks);
}

DeviceDialog::DeviceDialog(DeviceLabels& labels, QString key, QWidget* parent)
    : QDialog(parent), labels_(labels), key_(std::move(key)) {
    setObjectName(QStringLiteral("DeviceDialog"));
    setWindowTitle(QStringLiteral("Device %1").arg(key_));
    eLabel_ = new QLineEdit(this);
    eLabel_->setObjectName(QStringLiteral("eLabel"));
    eNotes_ = new QPlainTextEdit(this);
    eNotes_->setObjectName(QStringLiteral("eNotes"));
    eNotes_->setTabChangesFocus(true);
    cbKnown_ = new QCheckBox(QStringLiteral("&Known"), this);
    cbKnown_->setObjectName(QStringLiteral("cbKnown"));
    lHardware_ = ValueLabel(this, "lHardware");
    lFirstSeen_ = ValueLabel(this, "lFirstSeen");
    lLastSeen_ = ValueLabel(this, "lLastSeen");
    lAddresses_ = ValueLabel(this, "lAddresses");
    lNames_ = ValueLabel(this, "lNames");
    lDetails_ = ValueLabel(this, "lDetails");
    lPresence_ = ValueLabel(this, "lPresence");
    lPresence_->setText(QStringLiteral("Reading the scan history…"));
    lKind_ = ValueLabel(this, "lKind");
    lKind_->setText(QStringLiteral("Not identified (Options: Identify device kinds)"));
    lEvidence_ = ValueLabel(this, "lEvidence");
    lServices_ = ValueLabel(this, "lServices");

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Label:"), eLabel_);
    form->addRow(QStringLiteral("&Notes:"), eNotes_);
    form->addRow(QString(), cbKnown_);
    form->addRow(QStringLiteral("Hardware address:"), lHardware_);
    form->addRow(QStringLiteral("First seen:"), lFirstSeen_);
    form->addRow(QStringLiteral("Last seen:"), lLastSeen_);
    form->addRow(QStringLiteral("Addresses seen:"), lAddresses_);
    form->addRow(QStringLiteral("Names seen:"), lNames_);
    form->addRow(QStringLiteral("Details:"), lDetails_);
    form->addRow(QStringLiteral("Presence:"), lPresence_);
    form->addRow(QStringLiteral("Kind:"), lKind_);
    form->addRow(QStringLiteral("Evidence:"), lEvidence_);
    form->addRow(QStringLiteral("Services:"), lServices_);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Nothing to store over until the history's values are in the fields.
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(false);
    connect(buttons_, &QDialogButtonBox::accepted, this, &DeviceDialog::Store);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* page = new QVBoxLayout(this);
    page->addLayout(form);
    page->addWidget(buttons_);

    connect(&labels_.Browser(), &HistoryBrowser::deviceRead, this,
            [this](const DeviceDetails& details) {
                if (details.device.key == key_ && !filled_) {
                    Fill(details);
                }
            });
    connect(&labels_.Browser(), &HistoryBrowser::failed, this,
            [this](const QString& message) { lPresence_->setText(message); });
    labels_.Browser().ReadDevice(key_);
}

void DeviceDialog::Fill(const DeviceDetails& details) {
    filled_ = true;
    const history::Device& device = details.device;
    eLabel_->setText(device.label);
    eNotes_->setPlainText(device.notes);
    cbKnown_->setChecked(device.known);
    lHardware_->setText(device.hwAddress.isEmpty() ? QStringLiteral("none") : device.hwAddress);
    lFirstSeen_->setText(When(device.firstSeen));
    lLastSeen_->setText(When(device.lastSeen));
    lAddresses_->setText(AddressesSeen(details));
    lNames_->setText(device.names.isEmpty() ? QStringLiteral("none")
                                            : device.names.join(QStringLiteral(", ")));
    lDetails_->setText(KeyDetails(device));
    lPresence_->setText(PresenceLine(details.presence));
    QStringList times;
    for (const history::Sighting& sighting : details.presence) {
        times << (sighting.answeredAt
                      ? QStringLiteral("%1: answered at %2")
                            .arg(When(sighting.startedAt), Dotted(*sighting.answeredAt))
                      : QStringLiteral("%1: no answer").arg(When(sighting.startedAt)));
    }
    lPresence_->setToolTip(times.mid(std::max<qsizetype>(0, times.size() - 20)).join(u'\n'));
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(true);
    emit filled();
}

void DeviceDialog::ShowIdentity(const hostinfo::Identification& found,
                                const QStringList& services) {
    const QString kind = hostinfo::KindText(found.kind);
    lKind_->setText(found.model.isEmpty() ? kind : kind + QStringLiteral(", ") + found.model);
    lEvidence_->setText(found.evidence.isEmpty() ? QStringLiteral("none")
                                                 : found.evidence.join(u'\n'));
    lServices_->setText(services.isEmpty() ? QStringLiteral("none")
                                           : services.join(QStringLiteral(", ")));
}

void DeviceDialog::Store() {
    history::DeviceEdit edit;
    edit.label = eLabel_->text();
    edit.notes = eNotes_->toPlainText();
    edit.known = cbKnown_->isChecked();
    labels_.Edit(key_, edit);
    accept();
}

}  // namespace vantor::app
