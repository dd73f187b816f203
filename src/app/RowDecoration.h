#pragma once

// What the result list shows over a row's own data (e.g. marks of what
// changed since the last scan), looked up by the row's address.

#include <QString>
#include <QVariant>

namespace vantor::app {

class RowDecoration {
public:
    virtual ~RowDecoration() = default;
    // The data of role for that cell; invalid for none.
    [[nodiscard]] virtual QVariant Decoration(const QString& address, int column,
                                              int role) const = 0;
};

}  // namespace vantor::app
