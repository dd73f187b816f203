#pragma once

// Synchronous hand-off of small steps from worker threads to the main thread.
//
// A worker that must touch the result list or the window calls
// RunOnMainThread and waits until the main thread has run the step. Steps of
// all workers share one queue and one wake-up of the main thread: when the
// main thread wakes, it runs every pending step before it sleeps again, so
// the cost per step stays a few hundred nanoseconds instead of one event per
// step.
//
// A worker that only reports (nothing it does next depends on the step) posts
// the step instead and goes on at once. Posted and waited-for steps share the
// one queue, so the main thread runs every worker's steps in the order that
// worker queued them.

#include <chrono>
#include <functional>

namespace vantor::platform {

// Runs step on the main thread and returns once it has run. Called on the
// main thread itself, it runs the step at once. Returns false without running
// the step when the main thread no longer takes steps (see CloseMainThread) or
// no application object exists. An exception thrown by the step is rethrown
// in the caller.
bool RunOnMainThread(const std::function<void()>& step);

// Queues step for the main thread and returns at once. Called on the main
// thread itself, it runs the step at once. Returns false, and drops the step,
// when the main thread no longer takes steps or no application object exists.
// A step still queued when CloseMainThread is called is dropped without
// running. An exception thrown by a posted step ends that step only.
bool PostToMainThread(std::function<void()> step);

// Main thread only: runs every step that is waiting now.
void DrainMainThreadSteps();

// Main thread only: waits until done() is true or the time-out passes,
// running pending steps meanwhile so that workers blocked on a hand-off can
// reach their end. Returns done().
bool WaitWhileDraining(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Main thread only: refuses all further steps and releases every waiting
// worker with false. Used when the application goes away.
void CloseMainThread();

// Main thread only: takes steps again after CloseMainThread (tests).
void ReopenMainThread();

// True on the thread that runs the application's event loop.
bool IsMainThread();

}  // namespace vantor::platform
