#pragma once

// The port list of a port scan, as the user writes it: single ports and
// ranges ("21, 22, 80-85"), turned into the texts of the ports to probe.

#include <QString>
#include <QStringList>

namespace vantor::engine {

// One entry for every port number: any 65,536 consecutive values already
// probe each port once (a probe uses the low 16 bits of the value), so a
// longer list only repeats probes. The list stops growing here.
inline constexpr int kMaxPortListEntries = 65536;

// Reads digit runs from text. A run ends as a single port at any character
// other than a digit or "-"; a run followed by "-" starts a range that the
// next run ends (80-85, 85-80 alike). A "-" without a run right before it, a
// range without an end, and every other character are skipped; a range start
// followed by another "-" is replaced by the newer run (80-90-100 is 90-100).
//
// Entries keep the order they were found in. A single port is left out when an
// entry with the same text exists (080 and 80 are both kept); a range member
// is left out when an entry with the same value exists.
//
// Bounds: a run whose value does not fit a 32-bit signed integer is dropped,
// and a range with such a bound is dropped whole. The list holds at most
// kMaxPortListEntries entries; what comes later is ignored, and a range that
// would pass the limit stops at the entry that fills the list. Work and memory
// stay linear in the length of text.
QStringList ParsePortList(const QString& text);

}  // namespace vantor::engine
