/*
 * Holds one process-wide KeyboardState behind a mutex, plus an optional per-thread copy.
 * GetKeyboardState prefers the thread's copy and reads it without the lock.
 */
#include "platform/input/keyboard.h"

#include <mutex>

namespace ss {
namespace {

std::mutex& StateMutex() {
  static std::mutex mu;
  return mu;
}

KeyboardState& State() {
  static KeyboardState state;
  return state;
}

thread_local bool threadHasState = false;
thread_local KeyboardState threadState;

}  // namespace

KeyboardState GetKeyboardState() {
  if (threadHasState) return threadState;
  std::lock_guard<std::mutex> lock(StateMutex());
  return State();
}

void SetThreadKeyboardState(const KeyboardState& state) {
  threadState = state;
  threadHasState = true;
}

void ClearThreadKeyboardState() {
  threadHasState = false;
  threadState = KeyboardState{};
}

void SetKeyboardState(const KeyboardState& state) {
  std::lock_guard<std::mutex> lock(StateMutex());
  State() = state;
}

std::int16_t GetAsyncKeyState(int vk) {
  std::lock_guard<std::mutex> lock(StateMutex());
  // Always reads the process state, even on a thread that has a state of its own.
  return State().Held(vk) ? static_cast<std::int16_t>(0x8000) : 0;
}

}  // namespace ss
