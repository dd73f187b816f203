#pragma once

// The open-file limit of the process. Every sweep worker holds an echo
// socket, so a few hundred workers need more descriptors than the usual soft
// limit of 1024 allows, while the hard limit is mostly far higher.

namespace vantor::platform {

// Raises the soft RLIMIT_NOFILE to the hard limit (or to the kernel's
// fs.nr_open when the hard limit is unlimited). Returns the soft limit in
// force afterwards, or -1 when it cannot be read.
long RaiseOpenFileLimit();

}  // namespace vantor::platform
