#pragma once

// What a command-line run exits with. When more than one applies, the first
// in this order wins: 2 and 3 end the run before it scans; then 4 (results
// lost), 130/143 (stopped, partial results written), 5 (results written, scan
// not saved), 1, 0. The manual page's EXIT STATUS table lists the same.

namespace vantor::cli {

// At least one host answered and the results were written.
inline constexpr int kExitSuccess = 0;
// No host answered; the (empty) results were written.
inline constexpr int kExitNoneAnswered = 1;
// The command line, a target, a list, targets or settings file, or the output
// path is wrong.
inline constexpr int kExitBadInput = 2;
// The system refuses ICMP echo to this program.
inline constexpr int kExitIcmpRefused = 3;
// The results could not be written.
inline constexpr int kExitWriteFailed = 4;
// The results were written, but the scan that was to be saved is not in the
// history (it cannot be written, stays locked, ...).
inline constexpr int kExitNotSaved = 5;
// Stopped by SIGINT or SIGTERM, the results gathered so far written: 128 + the signal.
inline constexpr int kExitInterrupted = 130;
inline constexpr int kExitTerminated = 143;

}  // namespace vantor::cli
