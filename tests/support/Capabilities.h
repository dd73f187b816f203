#pragma once

// Tests run as root with every capability. A test that checks what happens
// without one drops it from the effective set of the calling thread only
// (threads it starts afterwards inherit that); the permitted set keeps it, so
// it can be raised again, and programs the thread starts get it back.

namespace vantor::test {

// capability: a CAP_* number. False when the kernel refuses the change.
bool SetEffectiveCapability(int capability, bool on);

}  // namespace vantor::test
