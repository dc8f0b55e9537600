/*
 * Keeps the process-wide instance handle that dialogs and window classes are created with, and one
 * message loop object per thread ID.
 */
#include "ui/win32/UiModule.h"

namespace rigloft::ui {

int MessageLoop::Run() {
  MSG msg;
  // GetMessageW returns 0 for WM_QUIT, whose wParam carries the exit code.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

UiModule& UiModule::Instance() {
  static UiModule module;
  return module;
}

bool UiModule::Init(HINSTANCE instance) {
  if (!instance || instance_) return false;
  instance_ = instance;
  return true;
}

void UiModule::Term() {
  loops_.clear();
  instance_ = nullptr;
}

bool UiModule::AddMessageLoop(DWORD threadId) {
  // A second registration for the same thread keeps the first loop and returns false.
  return loops_.emplace(threadId, std::make_unique<MessageLoop>()).second;
}

void UiModule::RemoveMessageLoop(DWORD threadId) { loops_.erase(threadId); }

MessageLoop* UiModule::MessageLoopOf(DWORD threadId) const {
  const auto it = loops_.find(threadId);
  return it == loops_.end() ? nullptr : it->second.get();
}

HINSTANCE UiModule::ResourceInstance() const { return instance_ ? instance_ : GetModuleHandleW(nullptr); }

}  // namespace rigloft::ui
