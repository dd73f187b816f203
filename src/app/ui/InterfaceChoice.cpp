#include "app/ui/InterfaceChoice.h"

#include <stdexcept>

#include "engine/IpAddress.h"

namespace vantor::app {
namespace {

constexpr int kShownCharacters = 22;

QString RangeTip(const LocalSubnet& subnet) {
    const QString range = QStringLiteral("Fills the range with %1 to %2")
                              .arg(engine::IntToIP(subnet.first), engine::IntToIP(subnet.last));
    return subnet.Narrowed() ? range + QStringLiteral(" (") + subnet.NarrowingNote() + u')' : range;
}

}  // namespace

InterfaceChoice::InterfaceChoice(QWidget* parent) : QComboBox(parent) {
    // Room for "eth0 192.168.100.0/24"; a longer entry is cut short when
    // closed rather than widening the window, and shown whole when open.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(kShownCharacters);
    setPlaceholderText(QStringLiteral("No network interface"));
    setToolTip(QStringLiteral("Fill the range with the hosts of this interface's subnet"));
    connect(this, &QComboBox::activated, this, &InterfaceChoice::Chosen);
    Refresh();
}

void InterfaceChoice::Refresh() {
    const QString before = currentText();
    subnets_ = LocalSubnets();
    clear();
    for (const LocalSubnet& subnet : subnets_) {
        addItem(subnet.Label());
        setItemData(count() - 1, RangeTip(subnet), Qt::ToolTipRole);
    }
    const int kept = findText(before);
    setCurrentIndex(kept >= 0 ? kept : (subnets_.empty() ? -1 : 0));
}

void InterfaceChoice::SelectHolding(const QString& address) {
    int holding = subnets_.empty() ? -1 : 0;
    try {
        const std::uint32_t number = engine::IPToInt(address);
        for (size_t i = 0; i < subnets_.size(); ++i) {
            if (subnets_[i].Holds(number)) {
                holding = static_cast<int>(i);
                break;
            }
        }
    } catch (const std::invalid_argument&) {
    }
    setCurrentIndex(holding);
}

void InterfaceChoice::showPopup() {
    Refresh();
    QComboBox::showPopup();
}

void InterfaceChoice::Chosen(int index) {
    if (index < 0 || static_cast<size_t>(index) >= subnets_.size()) {
        return;
    }
    const LocalSubnet& subnet = subnets_[static_cast<size_t>(index)];
    emit rangeChosen(engine::IntToIP(subnet.first), engine::IntToIP(subnet.last));
}

}  // namespace vantor::app
