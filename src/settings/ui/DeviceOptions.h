#pragma once

// The options of the devices the scan history keeps, as one piece of the
// options dialog: "Mark devices not yet known". Kept apart so that it can sit
// on whichever page of the dialog suits it.

#include "settings/Global.h"

class QCheckBox;
class QWidget;

namespace vantor::settings {

class DeviceOptions {
public:
    // The controls are made as children of parent.
    explicit DeviceOptions(QWidget* parent);

    [[nodiscard]] QCheckBox* MarkUnknownBox() const { return cbMarkUnknownDevices_; }
    void Load(const TOptionsSetting& record);
    void Store(TOptionsSetting& record) const;
    void SetDefaults();

private:
    QCheckBox* cbMarkUnknownDevices_;
};

}  // namespace vantor::settings
