#pragma once

// A scan as node_exporter's textfile collector reads it: every answering
// host (and every host gone since the scan before) as vantor_host_up with its
// address, hardware address, label and vendor, and the scan's duration,
// counts and changes. Written to replace the collector's file in one step.

#include <QByteArray>

#include "cli/ScanRun.h"

namespace vantor::cli {

QByteArray RoundAsPrometheus(const RoundReport& report);

}  // namespace vantor::cli
