#include "settings/ui/DeviceOptions.h"

#include <QCheckBox>

namespace vantor::settings {

DeviceOptions::DeviceOptions(QWidget* parent)
    : cbMarkUnknownDevices_(new QCheckBox(QStringLiteral("Mark devices not yet known"), parent)) {
    cbMarkUnknownDevices_->setObjectName(QStringLiteral("cbMarkUnknownDevices"));
    cbMarkUnknownDevices_->setToolTip(
        QStringLiteral("Rows of devices you have not marked known are shown in bold"));
}

void DeviceOptions::Load(const TOptionsSetting& record) {
    cbMarkUnknownDevices_->setChecked(record.MarkUnknownDevices);
}

void DeviceOptions::Store(TOptionsSetting& record) const {
    record.MarkUnknownDevices = cbMarkUnknownDevices_->isChecked();
}

void DeviceOptions::SetDefaults() {
    cbMarkUnknownDevices_->setChecked(true);
}

}  // namespace vantor::settings
