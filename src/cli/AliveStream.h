#pragma once

// The list form: each answering address on a line of its own, written as
// soon as the result list learns that it answered.

#include <QObject>
#include <QSet>
#include <functional>

#include "app/ResultModel.h"

namespace vantor::cli {

class AliveStream : public QObject {
public:
    using LineSink = std::function<void(const QByteArray& line)>;

    AliveStream(app::ResultModel& rows, LineSink sink);

    // Writes every answering row not written yet (rows the list has not
    // announced when a scan stops).
    void CatchUp();

private:
    void Check(int first, int last);

    app::ResultModel& rows_;
    LineSink sink_;
    QSet<QString> written_;
};

}  // namespace vantor::cli
