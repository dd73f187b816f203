#pragma once

// The drop-down beside the range: the machine's interfaces that are up, not
// loopback and have an IPv4 address, each with its subnet. Choosing one asks
// for the range of its hosts. The list is read again each time it opens, so
// an interface that came up meanwhile is offered.

#include <QComboBox>
#include <vector>

#include "app/LocalSubnets.h"

namespace vantor::app {

class InterfaceChoice : public QComboBox {
    Q_OBJECT

public:
    explicit InterfaceChoice(QWidget* parent = nullptr);

    // Reads the interfaces again; the entry chosen before stays chosen
    // where it is still offered.
    void Refresh();
    // Chooses the entry whose scanned block holds the address, or the first.
    void SelectHolding(const QString& address);

    void showPopup() override;

signals:
    // The hosts of the chosen entry's subnet, dotted.
    void rangeChosen(const QString& first, const QString& last);

private:
    void Chosen(int index);

    std::vector<LocalSubnet> subnets_;
};

}  // namespace vantor::app
